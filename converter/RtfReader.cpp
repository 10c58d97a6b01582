// SPDX-License-Identifier: MIT
#include "converter/RtfReader.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "converter/TextEncoding.h"
#include "converter/TextLayout.h"

namespace pkw::converter {
namespace {

// Groups deeper than this share the state of the deepest kept one; their braces still count.
constexpr size_t kMaxGroupDepth = 1024;
// Holds until the document names a page of its own, and also decodes the symbol-font bytes that
// are not the bullet.
constexpr int kDefaultCodePage = 1252;
// Symbol fonts (\fcharset2) put their own glyphs on the bytes; this reads their bullet as one.
constexpr int kSymbolCodePage = 42;

enum class Destination : unsigned char {
    Body,       // text that is shown
    FontTable,  // \fonttbl: font numbers and their character sets, no text
    Ignored,    // everything else that holds no body text
};

// What a pair of braces scopes. openGroup() copies the enclosing state and closeGroup() drops the
// copy, so a change of font, hiding or destination ends at the closing brace by itself. Settings
// that must outlast their group, such as the font and document code pages, are members of the
// reader instead.
struct GroupState {
    Destination destination = Destination::Body;
    bool hidden = false;  // \v
    int unicodeSkip = 1;  // \ucN
    int font = -1;        // \fN; -1 before any
};

// What a control word does.
enum class Action : unsigned char {
    Ignore,
    SkipDestination,  // the group holds no body text
    KeepDestination,  // a destination whose text is wanted even inside a skipped one
    FontTable,
    Newline,
    Tab,
    Cell,
    Row,
    Character,  // a named character
    Unicode,    // \uN
    UnicodeSkip,
    Font,
    FontCharset,
    FontCodePage,
    DefaultFont,
    DocumentCodePage,  // \ansicpgN
    Ansi,
    Mac,
    Pc,
    Pca,
    Hidden,
    Plain,
    Binary,
    Attachment,  // \NeXTGraphic: a picture, with its placeholder character just outside
};

// The character is read only for Action::Character; for the other actions it stays 0.
struct WordAction {
    Action action;
    char32_t character = 0;
};

// Built on the first call and shared by all readers after that. The keys are views of string
// literals, so they stay valid; a key taken from a temporary string would dangle. Lookup is exact
// and case-sensitive. A field's \fldrslt needs no entry, because an unknown word without \* leaves
// the text after it as it was.
const std::unordered_map<std::string_view, WordAction> &controlWords()
{
    static const std::unordered_map<std::string_view, WordAction> kWords = [] {
        std::unordered_map<std::string_view, WordAction> words = {
            {"par", {Action::Newline}},
            {"line", {Action::Newline}},
            {"sect", {Action::Newline}},
            {"page", {Action::Newline}},
            {"column", {Action::Newline}},
            {"tab", {Action::Tab}},
            {"cell", {Action::Cell}},
            {"nestcell", {Action::Cell}},
            {"row", {Action::Row}},
            {"nestrow", {Action::Row}},
            {"emdash", {Action::Character, 0x2014}},
            {"endash", {Action::Character, 0x2013}},
            {"lquote", {Action::Character, 0x2018}},
            {"rquote", {Action::Character, 0x2019}},
            {"ldblquote", {Action::Character, 0x201C}},
            {"rdblquote", {Action::Character, 0x201D}},
            {"bullet", {Action::Character, 0x2022}},
            {"emspace", {Action::Character, 0x2003}},
            {"enspace", {Action::Character, 0x2002}},
            {"qmspace", {Action::Character, 0x2005}},
            {"zwj", {Action::Character, 0x200D}},
            {"zwnj", {Action::Character, 0x200C}},
            {"zwbo", {Action::Character, 0x200B}},
            {"u", {Action::Unicode}},
            {"uc", {Action::UnicodeSkip}},
            {"f", {Action::Font}},
            {"fcharset", {Action::FontCharset}},
            {"cpg", {Action::FontCodePage}},
            {"deff", {Action::DefaultFont}},
            {"ansicpg", {Action::DocumentCodePage}},
            {"ansi", {Action::Ansi}},
            {"mac", {Action::Mac}},
            {"pc", {Action::Pc}},
            {"pca", {Action::Pca}},
            {"v", {Action::Hidden}},
            {"plain", {Action::Plain}},
            {"bin", {Action::Binary}},
            {"NeXTGraphic", {Action::Attachment}},
            {"fonttbl", {Action::FontTable}},
            {"ud", {Action::KeepDestination}},
            {"result", {Action::KeepDestination}},
        };
        // Without \* an unknown word does not change the destination, so these must be listed or
        // their text would show. Listing the outer word is enough, because inner groups copy its
        // state: in {\info{\title X}} the word \title is unknown, yet X is dropped since \info has
        // already made the group Ignored.
        for (std::string_view skipped : {"colortbl",
                                         "stylesheet",
                                         "info",
                                         "pict",
                                         "object",
                                         "header",
                                         "headerl",
                                         "headerr",
                                         "headerf",
                                         "footer",
                                         "footerl",
                                         "footerr",
                                         "footerf",
                                         "footnote",
                                         "annotation",
                                         "fldinst",
                                         "xe",
                                         "tc",
                                         "txe",
                                         "rxe",
                                         "template",
                                         "themedata",
                                         "colorschememapping",
                                         "datastore",
                                         "latentstyles",
                                         "listtable",
                                         "listoverridetable",
                                         "revtbl",
                                         "rsidtbl",
                                         "generator",
                                         "filetbl",
                                         "pgdsctbl",
                                         "xmlnstbl",
                                         "mmathPr",
                                         "userprops",
                                         "docvar",
                                         "pn",
                                         "pntxta",
                                         "pntxtb",
                                         "ftnsep",
                                         "ftnsepc",
                                         "ftncn",
                                         "aftnsep",
                                         "aftnsepc",
                                         "aftncn",
                                         "shpinst",
                                         "shppict",
                                         "nonshppict",
                                         "do",
                                         "fchars",
                                         "lchars",
                                         "comment",
                                         "falt",
                                         "panose",
                                         "objdata",
                                         "objclass",
                                         "leveltext",
                                         "levelnumbers",
                                         "listname",
                                         "upr",
                                         "bkmkstart",
                                         "bkmkend",
                                         "atnid",
                                         "atnauthor",
                                         "atnref",
                                         "atrfstart",
                                         "atrfend",
                                         "atndate",
                                         "private",
                                         "protusertbl",
                                         "wgrffmtfilter",
                                         "passwordhash",
                                         "blipuid",
                                         "sp",
                                         "sn",
                                         "sv",
                                         "datafield",
                                         "formfield",
                                         "ffname",
                                         "ffdeftext",
                                         "ffhelptext",
                                         "ffstattext",
                                         "ffentrymcr",
                                         "ffexitmcr",
                                         "hlinkbase",
                                         "pgptbl",
                                         "mhtmltag",
                                         "htmltag",
                                         "expandedcolortbl"}) {
            words.emplace(skipped, WordAction{Action::SkipDestination});
        }
        return words;
    }();
    return kWords;
}

bool isLetter(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

int hexValue(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Makes a single forward pass. A byte run and a high surrogate can wait between calls, but not
// both at once: emitByte() settles the surrogate before it adds a byte, and emitUTF16Unit()
// flushes the run before it stores a surrogate. That keeps the output in document order. An object
// serves for one read(), which moves the text out.
class RTFReader {
public:
    // Keeps a view only, so the bytes must outlive the reader.
    explicit RTFReader(std::string_view bytes) : _in(bytes) {}

    // Every branch moves _pos past the byte it looked at before it calls anything, so the loop
    // ends on any input, a lone backslash at the end included.
    std::string read()
    {
        _groups.reserve(64);
        // Room for all of the text at once (it is seldom longer than the document): growing
        // step by step would copy it again at each step. Room never written to costs nothing.
        _out.reserve(std::min(_in.size(), kMaxTextBytes));
        // Past the budget the rest of the document could not be shown anyway.
        while (_pos < _in.size() && _out.size() + _run.size() < kMaxTextBytes) {
            unsigned char c = static_cast<unsigned char>(_in[_pos]);
            if (c == '{') {
                ++_pos;
                openGroup();
            } else if (c == '}') {
                ++_pos;
                if (!closeGroup())
                    break;  // the document's own group has closed
            } else if (c == '\\') {
                ++_pos;
                controlSequence();
            } else if (c == '\r' || c == '\n') {
                // Raw line breaks only lay out the source. They neither use up a fallback
                // character nor end the byte run, so a double-byte character split over two lines
                // still decodes.
                ++_pos;
            } else {
                ++_pos;
                // Asked before the byte is judged, so a control byte that would print nothing
                // still uses up one fallback character.
                if (consumeSkippedCharacter())
                    continue;
                // Of the bytes below 0x20 only the tab is kept. From 0x20 up, 0x80 and above
                // included, a byte joins the run, as its meaning depends on the code page.
                if (c == '\t') {
                    emitCodePoint('\t');
                } else if (c >= 0x20) {
                    emitByte(c);
                }
            }
        }
        // When the input or the budget runs out, the last run may still be waiting; it has to
        // reach _out before the text is cut and finished.
        flushBytes();
        cutText(_out);
        finishText(_out);
        return std::move(_out);
    }

private:
    // The input begins with '{', so _topLevel serves as the state that the first group copies. The
    // reference may point into _groups and must not be held across openGroup(), whose push_back()
    // can move the storage.
    GroupState &state() { return _groups.empty() ? _topLevel : _groups.back(); }
    const GroupState &state() const { return _groups.empty() ? _topLevel : _groups.back(); }

    bool showing() const { return state().destination == Destination::Body && !state().hidden; }

    void openGroup()
    {
        // A brace ends what was pending: a lead byte before it does not pair with a byte after it,
        // fallback characters not yet met are forgotten, and a \* still without its word loses its
        // effect.
        flushBytes();
        _skipRemaining = 0;
        _starPending = false;
        // With 1030 braces open, 1024 states are kept and _overflowDepth is 6; the next six
        // closing braces only count down, and the seventh pops a state.
        if (_groups.size() >= kMaxGroupDepth) {
            ++_overflowDepth;
            return;
        }
        GroupState copy = state();
        _groups.push_back(copy);
    }

    // Answers false once the outermost group has closed.
    bool closeGroup()
    {
        flushBytes();
        _skipRemaining = 0;
        _starPending = false;
        // Groups that were only counted are the innermost, so they close first. Popping a state
        // here would take it from a group that is still open.
        if (_overflowDepth > 0) {
            --_overflowDepth;
            return true;
        }
        if (_groups.empty())
            return false;
        _groups.pop_back();
        return !_groups.empty();
    }

    // A \uN fallback character being passed over: answers true when it took one.
    bool consumeSkippedCharacter()
    {
        if (_skipRemaining == 0)
            return false;
        --_skipRemaining;
        return true;
    }

    // Starts with _pos just after the backslash. A non-letter makes a one-character symbol;
    // letters make a word with an optional signed number and at most one space. All of it is
    // consumed before controlWord() runs, and \bin relies on that: its data begins at _pos.
    void controlSequence()
    {
        if (_pos >= _in.size())
            return;
        unsigned char c = static_cast<unsigned char>(_in[_pos]);
        if (!isLetter(c)) {
            ++_pos;
            controlSymbol(c);
            return;
        }
        size_t start = _pos;
        while (_pos < _in.size() && isLetter(static_cast<unsigned char>(_in[_pos]))) ++_pos;
        // Only the lookup key is cut; _pos has passed the whole word. The longest word in the
        // table has 18 letters, so a cut key matches none.
        std::string_view word = _in.substr(start, std::min<size_t>(_pos - start, 32));
        bool hasParameter = false;
        bool negative = false;
        long long parameter = 0;
        // A hyphen belongs to the number only if a digit follows: \tab-5 has the parameter -5,
        // while in \tab-x the hyphen stays behind as text.
        if (_pos < _in.size() && _in[_pos] == '-' && _pos + 1 < _in.size() &&
            _in[_pos + 1] >= '0' && _in[_pos + 1] <= '9') {
            negative = true;
            ++_pos;
        }
        while (_pos < _in.size() && _in[_pos] >= '0' && _in[_pos] <= '9') {
            hasParameter = true;
            // Later digits are passed over once the value is this large, so the product cannot
            // overflow. Fourteen nines stop growing at 999999999999, which the clamp below turns
            // into 2147483647.
            if (parameter < 100000000000LL)
                parameter = parameter * 10 + (_in[_pos] - '0');
            ++_pos;
        }
        if (_pos < _in.size() && _in[_pos] == ' ')
            ++_pos;  // the delimiter belongs to the word
        long long value = negative ? -parameter : parameter;
        int clamped = static_cast<int>(std::clamp<long long>(value, -2147483647LL, 2147483647LL));
        controlWord(word, hasParameter, clamped);
    }

    void controlSymbol(unsigned char c)
    {
        // The star does nothing by itself: the flag waits for the next control word, and the star
        // is not counted as a fallback character.
        if (c == '*') {
            _starPending = true;
            return;
        }
        if (c == '\'') {
            // _pos moves on only when both digits are valid. For \'e9 the byte is 14 * 16 + 9 =
            // 233; after a malformed \'zz the two letters are still in the input and are read as
            // text.
            int high = _pos < _in.size() ? hexValue(static_cast<unsigned char>(_in[_pos])) : -1;
            int low =
                _pos + 1 < _in.size() ? hexValue(static_cast<unsigned char>(_in[_pos + 1])) : -1;
            if (high < 0 || low < 0)
                return;  // malformed: dropped
            _pos += 2;
            if (consumeSkippedCharacter())
                return;
            emitByte(static_cast<unsigned char>(high * 16 + low));
            return;
        }
        if (consumeSkippedCharacter())
            return;
        switch (c) {
            case '\\':
            case '{':
            case '}': emitByte(c); break;
            case '~': emitCodePoint(0x00A0); break;
            case '_': emitCodePoint(0x2011); break;
            // With CR LF the CR emits the line feed here and read() then passes over the LF, so
            // one break results.
            case '\n':
            case '\r': emitCodePoint('\n'); break;
            case '\t': emitCodePoint('\t'); break;
            default: break;  // \- optional hyphen, \: index subentry, \| formula
        }
    }

    // The order of the tests matters: \bin and the kept destinations must be dealt with before the
    // star and the fallback count can turn them away. The star is cleared at once, so that it
    // bears on this word alone.
    void controlWord(std::string_view word, bool hasParameter, int parameter)
    {
        const auto &words = controlWords();
        auto found = words.find(word);
        bool star = _starPending;
        _starPending = false;
        if (found == words.end()) {
            // After a star, a word not in the table opens a destination the reader cannot
            // interpret, so its text is dropped. Without one, a word such as \rtf or \b merely
            // uses up a fallback character if any is due.
            if (star)
                state().destination = Destination::Ignored;
            consumeSkippedCharacter();
            return;
        }
        const WordAction &entry = found->second;
        // \bin's data is never text, even when it stands for a skipped fallback character.
        if (entry.action == Action::Binary) {
            consumeSkippedCharacter();
            // A missing, zero or negative length skips nothing, and one past the end stops at the
            // end. The jump is made in skipped groups too, since raw data may hold braces that
            // would upset the group count.
            size_t length = hasParameter && parameter > 0 ? static_cast<size_t>(parameter) : 0;
            _pos += std::min(length, _in.size() - _pos);
            return;
        }
        if (entry.action == Action::KeepDestination) {
            if (state().destination == Destination::Ignored)
                state().destination = Destination::Body;
            return;
        }
        // A starred \fonttbl is still read, because decoding needs the character sets in it.
        if (star && entry.action != Action::FontTable) {
            state().destination = Destination::Ignored;
            return;
        }
        // A control word within the fallback counts as one character and is not carried out.
        if (consumeSkippedCharacter())
            return;
        GroupState &group = state();
        switch (entry.action) {
            case Action::Ignore:
            case Action::Binary:
            case Action::KeepDestination: break;
            case Action::SkipDestination: group.destination = Destination::Ignored; break;
            case Action::Attachment:
                // Written as {{\NeXTGraphic name \width..}<placeholder>}: the outer group holds
                // only the placeholder.
                group.destination = Destination::Ignored;
                // The placeholder comes after this group has closed and its state is gone, so the
                // parent must be silenced as well. With overflow groups open the parent is not the
                // second state from the top; it shares the state set just above.
                if (_groups.size() >= 2 && _overflowDepth == 0) {
                    _groups[_groups.size() - 2].destination = Destination::Ignored;
                }
                break;
            case Action::FontTable:
                // Entered from Body only, so a font table inside a skipped group cannot change the
                // code pages of the document's fonts. The inner group of each font copies this
                // destination.
                if (group.destination == Destination::Body)
                    group.destination = Destination::FontTable;
                break;
            case Action::Newline: emitCodePoint('\n'); break;
            // A cell ends as a tab does; a row's last tab becomes its newline below.
            case Action::Tab:
            case Action::Cell: emitCodePoint('\t'); break;
            case Action::Row:
                // Works on _out directly, so it must ask showing() and flush the run itself before
                // it looks at the last character. Cells a and b give "a\tb\t", which becomes
                // "a\tb\n". One tab goes at most, so an empty last cell keeps its place.
                if (showing()) {
                    flushBytes();
                    if (!_out.empty() && _out.back() == '\t')
                        _out.pop_back();
                    _out.push_back('\n');
                }
                break;
            case Action::Character: emitCodePoint(entry.character); break;
            case Action::Unicode: {
                int value = parameter < 0 ? parameter + 65536 : parameter;
                if (value >= 0 && value <= 0xFFFF)
                    emitUTF16Unit(static_cast<char32_t>(value));
                _skipRemaining = static_cast<size_t>(std::max(group.unicodeSkip, 0));
                break;
            }
            case Action::UnicodeSkip:
                group.unicodeSkip = hasParameter ? std::clamp(parameter, 0, 16) : 1;
                break;
            case Action::Font:
                if (!hasParameter)
                    break;
                // Inside the font table \fN names the font being described, to which the next
                // \fcharset or \cpg applies; elsewhere it selects the font of the group's text.
                if (group.destination == Destination::FontTable) {
                    _definingFont = parameter;
                } else {
                    group.font = parameter;
                }
                break;
            case Action::FontCharset:
                if (group.destination == Destination::FontTable && hasParameter) {
                    // A page of 0 stores nothing, so the font goes on following the document's
                    // code page. With \f1\fcharset204 font 1 gets 1251, and in text set in that
                    // font \'cf reads as U+041F.
                    int codePage =
                        parameter == 2 ? kSymbolCodePage : codePageForFontCharset(parameter);
                    if (codePage != 0)
                        _fontCodePages[_definingFont] = codePage;
                }
                break;
            case Action::FontCodePage:
                // An unsupported page is passed over, so what \fcharset stored for the font stays;
                // a supported one replaces it.
                if (group.destination == Destination::FontTable && hasParameter &&
                    charsetForCodePage(parameter) != nullptr) {
                    _fontCodePages[_definingFont] = parameter;
                }
                break;
            case Action::DefaultFont:
                if (hasParameter)
                    _defaultFont = parameter;
                break;
            case Action::DocumentCodePage:
                // The last word wins: \ansi\ansicpg1251 ends at 1251, the reverse order at 1252.
                // An unsupported page leaves the earlier setting.
                if (hasParameter && charsetForCodePage(parameter) != nullptr) {
                    _documentCodePage = parameter;
                }
                break;
            case Action::Ansi: _documentCodePage = 1252; break;
            case Action::Mac: _documentCodePage = 10000; break;
            case Action::Pc: _documentCodePage = 437; break;
            case Action::Pca: _documentCodePage = 850; break;
            case Action::Hidden: group.hidden = !hasParameter || parameter != 0; break;
            case Action::Plain:
                group.hidden = false;
                group.font = _defaultFont;
                break;
        }
    }

    // Takes the group's font, or the \deff font if none is set, then that font's page, or the
    // document's if the font table gave none. It is asked for each shown byte, so a \fN in the
    // middle of text takes effect at once.
    int currentCodePage() const
    {
        int font = state().font >= 0 ? state().font : _defaultFont;
        auto found = _fontCodePages.find(font);
        return found != _fontCodePages.end() ? found->second : _documentCodePage;
    }

    // Bytes in the current code page gather in a run, so that double-byte characters written
    // as two \'hh (or a \'hh lead byte and a literal trail byte) decode together.
    void emitByte(unsigned char byte)
    {
        if (!showing())
            return;
        flushHighSurrogate();
        int codePage = currentCodePage();
        // The old run must go out before _runCodePage changes, because flushBytes() decodes with
        // that field.
        if (codePage != _runCodePage) {
            flushBytes();
            _runCodePage = codePage;
        }
        _run.push_back(static_cast<char>(byte));
        if (byte >= 0x80)
            _runIsASCII = false;
    }

    void flushBytes()
    {
        if (_run.empty())
            return;
        // Bytes below 0x80 are copied as they stand, in symbol fonts too, so letters in such a
        // font come out as plain letters.
        if (_runIsASCII) {
            _out.append(_run);
        } else if (_runCodePage == kSymbolCodePage) {
            for (unsigned char byte : _run) {
                if (byte == 0xB7) {
                    appendUTF8(_out, 0x2022);  // the Symbol font's bullet
                } else {
                    decoderFor(kDefaultCodePage)
                        .decode(std::string_view(reinterpret_cast<const char *>(&byte), 1), _out,
                                /*strict=*/false);
                }
            }
        } else {
            decoderFor(_runCodePage).decode(_run, _out, /*strict=*/false);
        }
        _run.clear();
        _runIsASCII = true;
    }

    // Decoders are kept because a document can have very many runs, and can be reused because
    // decode() resets the conversion state first. A page without a charset, or one this platform's
    // iconv does not offer, gets a CP1252 decoder stored under the page asked for, so the failed
    // attempt is not repeated.
    CharsetDecoder &decoderFor(int codePage)
    {
        auto &slot = _decoders[codePage];
        if (!slot) {
            const char *charset = charsetForCodePage(codePage);
            slot = std::make_unique<CharsetDecoder>(charset != nullptr ? charset : "CP1252");
            if (!slot->valid())
                slot = std::make_unique<CharsetDecoder>("CP1252");
        }
        return *slot;
    }

    // For characters already known as Unicode. Whatever is pending goes out first, so the
    // character lands behind the text that precedes it.
    void emitCodePoint(char32_t codePoint)
    {
        if (!showing())
            return;
        flushBytes();
        flushHighSurrogate();
        appendUTF8(_out, codePoint);
    }

    void emitUTF16Unit(char32_t unit)
    {
        if (!showing())
            return;
        flushBytes();
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            flushHighSurrogate();
            _highSurrogate = unit;
            return;
        }
        if (unit >= 0xDC00 && unit <= 0xDFFF && _highSurrogate != 0) {
            // For 0xD83D and 0xDE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            appendUTF8(_out, 0x10000 + ((_highSurrogate - 0xD800) << 10) + (unit - 0xDC00));
            _highSurrogate = 0;
            return;
        }
        // An ordinary unit ends the wait. A second half without a first also comes here, and
        // appendUTF8() writes U+FFFD for it.
        flushHighSurrogate();
        appendUTF8(_out, unit);
    }

    void flushHighSurrogate()
    {
        if (_highSurrogate == 0)
            return;
        appendUTF8(_out, 0xFFFD);
        _highSurrogate = 0;
    }

    std::string_view _in;
    size_t _pos = 0;
    std::string _out;

    GroupState _topLevel;
    std::vector<GroupState> _groups;
    // Open groups beyond kMaxGroupDepth; above 0 only while _groups is full.
    size_t _overflowDepth = 0;
    bool _starPending = false;
    size_t _skipRemaining = 0;

    int _documentCodePage = kDefaultCodePage;
    int _defaultFont = -1;
    // The font number last given inside the font table.
    int _definingFont = -1;
    std::map<int, int> _fontCodePages;

    // Bytes not yet decoded, all of them in _runCodePage.
    std::string _run;
    bool _runIsASCII = true;
    int _runCodePage = kDefaultCodePage;
    std::map<int, std::unique_ptr<CharsetDecoder>> _decoders;
    // 0 while none waits; a real one lies in 0xD800..0xDBFF.
    char32_t _highSurrogate = 0;
};

// One byte order mark goes first, then white space. A mark that follows white space stays, and the
// test for {\rtf then fails.
std::string_view withoutLeadingSpace(std::string_view bytes)
{
    if (bytes.starts_with("\xEF\xBB\xBF"))
        bytes.remove_prefix(3);
    while (!bytes.empty() && (bytes.front() == ' ' || bytes.front() == '\t' ||
                              bytes.front() == '\r' || bytes.front() == '\n')) {
        bytes.remove_prefix(1);
    }
    return bytes;
}

}  // namespace

bool looksLikeRTF(std::string_view bytes)
{
    // The same test as in convertRTFToText(), so the two agree on any input.
    return withoutLeadingSpace(bytes).starts_with("{\\rtf");
}

std::optional<std::string> convertRTFToText(std::string_view bytes)
{
    bytes = withoutLeadingSpace(bytes);
    if (!bytes.starts_with("{\\rtf"))
        return std::nullopt;
    // From here on there is always an answer, though it may be an empty string when the document
    // has no body text.
    RTFReader reader(bytes);
    return reader.read();
}

}  // namespace pkw::converter
