// SPDX-License-Identifier: MIT
#include "converter/HtmlReader.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "converter/Converter.h"
#include "converter/PageSource.h"
#include "converter/TextEncoding.h"
#include "converter/TextLayout.h"

namespace pkw::converter {
namespace {

// How an element shapes the text.
enum class Role {
    Inline,
    Skip,       // nothing inside is shown (script, style, head…)
    Block,      // on its own lines
    Paragraph,  // on its own lines, a blank line before and after
    Break,      // <br>
    List,       // <ul>, <menu>, <dir>
    OrderedList,
    ListItem,
    Table,
    Row,
    Cell,
    Preformatted,
};

Role roleForElement(const char *name)
{
    static const std::unordered_map<std::string_view, Role> kRoles = {
        {"script", Role::Skip},
        {"style", Role::Skip},
        {"head", Role::Skip},
        {"title", Role::Skip},
        {"noscript", Role::Skip},
        {"template", Role::Skip},
        {"iframe", Role::Skip},
        {"svg", Role::Skip},
        {"object", Role::Inline},
        {"input", Role::Skip},
        {"datalist", Role::Skip},
        {"noembed", Role::Skip},
        {"noframes", Role::Skip},

        {"p", Role::Paragraph},
        {"h1", Role::Paragraph},
        {"h2", Role::Paragraph},
        {"h3", Role::Paragraph},
        {"h4", Role::Paragraph},
        {"h5", Role::Paragraph},
        {"h6", Role::Paragraph},
        {"blockquote", Role::Paragraph},
        {"dl", Role::Paragraph},
        {"figure", Role::Paragraph},
        {"hr", Role::Paragraph},
        {"address", Role::Paragraph},
        {"fieldset", Role::Paragraph},

        {"div", Role::Block},
        {"section", Role::Block},
        {"article", Role::Block},
        {"header", Role::Block},
        {"footer", Role::Block},
        {"nav", Role::Block},
        {"main", Role::Block},
        {"aside", Role::Block},
        {"form", Role::Block},
        {"center", Role::Block},
        {"caption", Role::Block},
        {"dt", Role::Block},
        {"dd", Role::Block},
        {"figcaption", Role::Block},
        {"legend", Role::Block},
        {"details", Role::Block},
        {"summary", Role::Block},
        {"body", Role::Block},
        {"html", Role::Block},
        {"option", Role::Block},
        {"frameset", Role::Block},
        {"tbody", Role::Block},
        {"thead", Role::Block},
        {"tfoot", Role::Block},

        {"br", Role::Break},
        {"ul", Role::List},
        {"menu", Role::List},
        {"dir", Role::List},
        {"ol", Role::OrderedList},
        {"li", Role::ListItem},
        {"table", Role::Table},
        {"tr", Role::Row},
        {"td", Role::Cell},
        {"th", Role::Cell},
        {"pre", Role::Preformatted},
        {"listing", Role::Preformatted},
        {"xmp", Role::Preformatted},
        {"plaintext", Role::Preformatted},
        {"textarea", Role::Preformatted},
    };
    auto found = kRoles.find(name);
    return found == kRoles.end() ? Role::Inline : found->second;
}

bool isHTMLSpace(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Builds the text as a browser would show it, white space collapsed.
class PageLayout {
public:
    void text(std::string_view s)
    {
        if (_preformatted > 0) {
            preformattedText(s);
            return;
        }
        for (unsigned char c : s) {
            if (isHTMLSpace(c)) {
                _pendingSpace = true;
                continue;
            }
            startWriting();
            if (_pendingSpace && !_atLineStart)
                _out.push_back(' ');
            _pendingSpace = false;
            _out.push_back(static_cast<char>(c));
            _atLineStart = false;
        }
    }

    // At least `count` line feeds before whatever comes next (none at the very start).
    void boundary(int count)
    {
        _pendingLines = std::max(_pendingLines, count);
        _pendingSpace = false;
    }

    void lineBreak()
    {
        startWriting();
        _out.push_back('\n');
        _atLineStart = true;
        _pendingSpace = false;
    }

    // Text that begins a line of its own, such as a list bullet: what follows starts fresh.
    void marker(std::string_view s)
    {
        startWriting();
        _out.append(s);
        _atLineStart = true;
        _pendingSpace = false;
    }

    // The end of a run of text (an element or comment begins or ends): a carriage return at
    // the end of one run and a line feed at the start of the next are two line ends.
    void textBreak() { _afterCarriageReturn = false; }

    size_t size() const { return _out.size(); }

    void enterPreformatted() { ++_preformatted; }
    void leavePreformatted() { --_preformatted; }

    std::string take()
    {
        cutText(_out);
        finishText(_out);
        return std::move(_out);
    }

private:
    void startWriting()
    {
        if (_pendingLines == 0)
            return;
        if (!_out.empty()) {
            int have = 0;
            for (auto it = _out.rbegin(); it != _out.rend() && *it == '\n' && have < _pendingLines;
                 ++it) {
                ++have;
            }
            _out.append(static_cast<size_t>(_pendingLines - have), '\n');
            _atLineStart = true;
        }
        _pendingLines = 0;
        _pendingSpace = false;
    }

    // A run of text may come in several pieces: a CR LF pair split between two is still one
    // line end.
    void preformattedText(std::string_view s)
    {
        startWriting();
        for (char c : s) {
            const bool pairEnd = c == '\n' && _afterCarriageReturn;
            _afterCarriageReturn = c == '\r';
            if (pairEnd)
                continue;
            _out.push_back(c == '\r' ? '\n' : c);
        }
        if (!s.empty())
            _atLineStart = _out.back() == '\n';
        _pendingSpace = false;
    }

    std::string _out;
    int _pendingLines = 0;
    bool _pendingSpace = false;
    bool _atLineStart = true;
    int _preformatted = 0;
    bool _afterCarriageReturn = false;
};

// Lays out the parser's events as they come (SAX): no document tree is built, which for a
// large page took about ten times the page. The events are the ones the parser's own tree
// builder gets, so the text is what a walk of that tree makes.
class PageWalker {
public:
    explicit PageWalker(PageLayout &layout) : _layout(layout) {}

    // True once the rest of the page is not read: the text budget is spent, or an element
    // came nested too deep.
    bool stopped() const { return _tooDeep || _layout.size() >= kMaxTextBytes; }

    void startElement(const char *name, const char **attributes)
    {
        _layout.textBreak();
        // The parser's own tree builder halts the whole page at an element that would nest
        // deeper than libxml2's bound (xmlParserMaxDepth, 256): nothing from there on is in
        // the tree, so nothing is laid out here either.
        if (_open.size() > xmlParserMaxDepth) {
            _tooDeep = true;
            return;
        }
        // An element is read when its parent's content is; nothing inside a skipped one is.
        const bool read = _open.empty() || _open.back().contentRead;
        Role role = read ? roleForElement(name) : Role::Skip;
        _open.push_back({role, read, read && role != Role::Skip && role != Role::Break});
        if (read)
            enter(role, attributes);
    }

    void endElement()
    {
        _layout.textBreak();
        if (_open.empty())
            return;
        OpenElement element = _open.back();
        _open.pop_back();
        if (element.read)
            leave(element.role);
    }

    void characters(std::string_view text)
    {
        // Text outside any element has no place in the tree either.
        if (!_open.empty() && _open.back().contentRead)
            _layout.text(text);
    }

    // A comment or processing instruction: not text, but it ends a run of text.
    void other() { _layout.textBreak(); }

private:
    struct OpenElement {
        Role role;
        bool read;         // the element itself shapes the text
        bool contentRead;  // so do its children
    };

    struct ListLevel {
        bool ordered;
        long next;
    };

    void enter(Role role, const char **attributes)
    {
        switch (role) {
            case Role::Skip:
            case Role::Inline: return;
            case Role::Break: _layout.lineBreak(); return;
            case Role::Block: _layout.boundary(1); return;
            case Role::Paragraph: _layout.boundary(2); return;
            case Role::Preformatted:
                _layout.boundary(2);
                _layout.enterPreformatted();
                return;
            case Role::List:
            case Role::OrderedList:
                // A list inside a list item hangs under it; a list of its own stands apart.
                _layout.boundary(_lists.empty() ? 2 : 1);
                _lists.push_back({role == Role::OrderedList, startNumber(attributes)});
                return;
            case Role::ListItem: listItem(); return;
            case Role::Table:
                _layout.boundary(2);
                _cellsInRow.push_back(0);
                return;
            case Role::Row:
                _layout.boundary(1);
                if (!_cellsInRow.empty())
                    _cellsInRow.back() = 0;
                return;
            case Role::Cell:
                if (!_cellsInRow.empty() && _cellsInRow.back()++ > 0)
                    _layout.marker("\t");
                return;
        }
    }

    void leave(Role role)
    {
        switch (role) {
            case Role::Skip:
            case Role::Inline:
            case Role::Break:
            case Role::Cell: return;
            case Role::Block:
            case Role::Row:
            case Role::ListItem: _layout.boundary(1); return;
            case Role::Paragraph: _layout.boundary(2); return;
            case Role::Preformatted:
                _layout.leavePreformatted();
                _layout.boundary(2);
                return;
            case Role::List:
            case Role::OrderedList:
                if (!_lists.empty())
                    _lists.pop_back();
                _layout.boundary(_lists.empty() ? 2 : 1);
                return;
            case Role::Table:
                if (!_cellsInRow.empty())
                    _cellsInRow.pop_back();
                _layout.boundary(2);
                return;
        }
    }

    void listItem()
    {
        _layout.boundary(1);
        std::string marker(_lists.size() > 1 ? (_lists.size() - 1) * 4 : 0, ' ');
        if (!_lists.empty() && _lists.back().ordered) {
            marker += std::to_string(_lists.back().next++) + ". ";
        } else {
            marker += "\xE2\x80\xA2 ";  // •
        }
        _layout.marker(marker);
    }

    // The list's start attribute (the first of that name: the parser drops repeats); an
    // attribute without a value reads as empty.
    static long startNumber(const char **attributes)
    {
        const char *start = nullptr;
        for (const char **a = attributes; a != nullptr && a[0] != nullptr; a += 2) {
            if (std::strcmp(a[0], "start") == 0) {
                start = a[1] != nullptr ? a[1] : "";
                break;
            }
        }
        if (start == nullptr)
            return 1;
        char *end = nullptr;
        long value = std::strtol(start, &end, 10);
        return (end == start || value < -1000000000 || value > 1000000000) ? 1 : value;
    }

    PageLayout &_layout;
    std::vector<OpenElement> _open;
    bool _tooDeep = false;
    std::vector<ListLevel> _lists;
    std::vector<int> _cellsInRow;
};

void ignoreParserMessage(void *, const char *, ...) {}
void ignoreStructuredError(void *, xmlErrorPtr) {}

// Finds charset=VALUE inside one tag's text (lower-cased), as <meta charset> and the
// http-equiv content attribute both carry it.
std::string_view charsetInTag(std::string_view tag)
{
    size_t at = tag.find("charset");
    while (at != std::string_view::npos) {
        size_t i = at + 7;
        while (i < tag.size() && isHTMLSpace(tag[i])) ++i;
        if (i < tag.size() && tag[i] == '=') {
            ++i;
            while (i < tag.size() && (isHTMLSpace(tag[i]) || tag[i] == '"' || tag[i] == '\'')) ++i;
            size_t end = i;
            while (end < tag.size() && !isHTMLSpace(tag[end]) && tag[end] != '"' &&
                   tag[end] != '\'' && tag[end] != ';' && tag[end] != '>' && tag[end] != '/') {
                ++end;
            }
            if (end > i)
                return tag.substr(i, end - i);
        }
        at = tag.find("charset", at + 7);
    }
    return {};
}

const char *charsetFromMeta(std::string_view bytes)
{
    std::string head(bytes.substr(0, 8192));
    std::transform(head.begin(), head.end(), head.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::string_view view(head);
    size_t at = view.find("<meta");
    while (at != std::string_view::npos) {
        size_t end = view.find('>', at);
        std::string_view tag =
            view.substr(at, end == std::string_view::npos ? view.npos : end - at);
        std::string_view label = charsetInTag(tag);
        if (!label.empty()) {
            const char *charset = charsetForLabel(label);
            // A page cannot declare itself UTF-16 in ASCII; browsers read it as UTF-8 then.
            if (charset != nullptr && std::strncmp(charset, "UTF-16", 6) == 0)
                return "UTF-8";
            if (charset != nullptr)
                return charset;
        }
        if (end == std::string_view::npos)
            break;
        at = view.find("<meta", end);
    }
    return nullptr;
}

// The parser's callbacks, handing its events to the PageWalker in the context's _private. Once
// the walker reads no more, the parser stops; the events it still sends as it winds down (the
// ends of the elements left open) change nothing.
PageWalker *walkerOf(void *context)
{
    auto *walker = static_cast<PageWalker *>(static_cast<htmlParserCtxtPtr>(context)->_private);
    return walker->stopped() ? nullptr : walker;
}

void stopIfDone(void *context, const PageWalker &walker)
{
    if (walker.stopped())
        xmlStopParser(static_cast<htmlParserCtxtPtr>(context));
}

void pageStartElement(void *context, const xmlChar *name, const xmlChar **attributes)
{
    if (PageWalker *walker = walkerOf(context)) {
        walker->startElement(reinterpret_cast<const char *>(name),
                             reinterpret_cast<const char **>(attributes));
        stopIfDone(context, *walker);
    }
}

void pageEndElement(void *context, const xmlChar *)
{
    if (PageWalker *walker = walkerOf(context))
        walker->endElement();
}

void pageCharacters(void *context, const xmlChar *text, int length)
{
    if (PageWalker *walker = walkerOf(context)) {
        walker->characters(
            std::string_view(reinterpret_cast<const char *>(text), static_cast<size_t>(length)));
        stopIfDone(context, *walker);
    }
}

void pageOther(void *context)
{
    if (PageWalker *walker = walkerOf(context))
        walker->other();
}

void pageCData(void *context, const xmlChar *, int)
{
    pageOther(context);
}

void pageComment(void *context, const xmlChar *)
{
    pageOther(context);
}

void pageProcessingInstruction(void *context, const xmlChar *, const xmlChar *)
{
    pageOther(context);
}

// How much of a page is read: all of it up to kMaxPageBytes, else that many bytes less
// the start of a UTF-8 character cut there.
std::string_view pagePrefix(std::string_view bytes)
{
    if (bytes.size() <= kMaxPageBytes)
        return bytes;
    size_t end = kMaxPageBytes;
    size_t lead = end;
    while (lead > end - 4 && (static_cast<unsigned char>(bytes[lead - 1]) & 0xC0) == 0x80) --lead;
    if (lead > end - 4 && lead > 0) {
        const auto c = static_cast<unsigned char>(bytes[lead - 1]);
        const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (length > end - (lead - 1))
            end = lead - 1;
    }
    return bytes.substr(0, end);
}

void startParsing()
{
    xmlInitParser();
    xmlSetGenericErrorFunc(nullptr, ignoreParserMessage);
    xmlSetStructuredErrorFunc(nullptr, ignoreStructuredError);
}

// The parse of a page that is UTF-8 already, pushed to the parser a piece at a time: the
// parser keeps only what it has not read yet, never a copy of the whole page.
class PageParser {
public:
    PageParser()
        : _parser(htmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, nullptr,
                                           XML_CHAR_ENCODING_UTF8),
                  htmlFreeParserCtxt)
    {
        if (!valid())
            return;
        // The text is UTF-8 already: the parser must not switch on the page's own <meta> again.
        constexpr int kOptions = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                 HTML_PARSE_NONET | HTML_PARSE_COMPACT | HTML_PARSE_IGNORE_ENC;
        htmlCtxtUseOptions(_parser.get(), kOptions);
        if (xmlCharEncodingHandlerPtr utf8Handler = xmlFindCharEncodingHandler("UTF-8")) {
            xmlSwitchToEncoding(_parser.get(), utf8Handler);
        }
        _parser->_private = &_walker;
        // The document and its DTD are still made (the parser consults the DTD); the elements
        // and the text come here instead of into a tree.
        htmlSAXHandler *sax = _parser->sax;
        sax->startElement = pageStartElement;
        sax->endElement = pageEndElement;
        sax->characters = pageCharacters;
        sax->ignorableWhitespace = nullptr;  // as the tree builder, which drops it
        sax->cdataBlock = pageCData;         // script and style content: never shown
        sax->comment = pageComment;
        sax->processingInstruction = pageProcessingInstruction;
    }
    // A parse dropped before its end still has a document, which the parser does not free.
    ~PageParser()
    {
        if (_parser && _parser->myDoc != nullptr)
            xmlFreeDoc(_parser->myDoc);
    }
    // The walker's address is in the parser.
    PageParser(const PageParser &) = delete;
    PageParser &operator=(const PageParser &) = delete;

    bool valid() const { return _parser && _parser->sax != nullptr; }
    // True once the rest of the page changes nothing (PageWalker::stopped).
    bool stopped() const { return _walker.stopped(); }

    void push(std::string_view piece)
    {
        htmlParseChunk(_parser.get(), piece.data(), static_cast<int>(piece.size()),
                       /*terminate=*/0);
    }

    // The text. `blank` tells whether what was pushed is nothing but white space and NULs: the
    // parser builds no document from such a page, which is then empty rather than unreadable.
    std::optional<std::string> finish(bool blank)
    {
        htmlParseChunk(_parser.get(), nullptr, 0, /*terminate=*/1);
        std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(_parser->myDoc, xmlFreeDoc);
        _parser->myDoc = nullptr;
        if (!doc) {
            if (blank)
                return std::string();
            return std::nullopt;
        }
        return _layout.take();
    }

private:
    std::unique_ptr<htmlParserCtxt, decltype(&htmlFreeParserCtxt)> _parser;
    PageLayout _layout;
    PageWalker _walker{_layout};
};

// The size of the pieces pushed to the parser. A page read from memory and one read a piece at a
// time are cut at the same places, so the parser sees the same calls either way.
constexpr size_t kPiece = size_t{64} << 10;

bool isBlank(std::string_view bytes)
{
    return std::all_of(bytes.begin(), bytes.end(),
                       [](unsigned char c) { return isHTMLSpace(c) || c == 0; });
}

// The charset a page declares: by a byte order mark, else by <meta> in its first 8 KiB;
// nullptr when it declares none.
const char *declaredCharset(std::string_view bytes)
{
    if (bytes.starts_with("\xEF\xBB\xBF"))
        return "UTF-8";
    if (bytes.starts_with("\xFF\xFE"))
        return "UTF-16LE";
    if (bytes.starts_with("\xFE\xFF"))
        return "UTF-16BE";
    return charsetFromMeta(bytes);
}

// detectHTMLCharset, telling also whether it found the bytes valid UTF-8 (so that the check is
// not made twice over a large page).
const char *detectCharset(std::string_view bytes, bool &validUTF8)
{
    validUTF8 = false;
    if (const char *declared = declaredCharset(bytes))
        return declared;
    if (isValidUTF8(bytes)) {
        validUTF8 = true;
        return "UTF-8";
    }
    if (const char *japanese = guessJapaneseCharset(bytes))
        return japanese;
    return "CP1252";
}

// The bytes of a page pulled from its source so far, at most kMaxPageBytes + 1 of them (one
// more than is read tells that the page goes on). All are kept: a page found not to be UTF-8
// after all is read again from memory, as a whole.
class PageBytes {
public:
    explicit PageBytes(const PageSource &source) : _source(source)
    {
        // Address space only: the pages of the room are touched as the page fills them, and a
        // room that never has to move is never copied.
        _bytes.reserve(kMaxPageBytes + 1);
        _bytes.assign(source.head.substr(0, kMaxPageBytes + 1));
        _ended = source.read == nullptr || _bytes.size() > kMaxPageBytes;
    }

    // Pulls from the source until at least `size` bytes are held, the page has ended or the
    // bound is reached. False when the source failed.
    [[nodiscard]] bool fill(size_t size)
    {
        size = std::min(size, kMaxPageBytes + 1);
        while (!_ended && _bytes.size() < size) {
            // A piece at a time: the room is made valid (and so zero-filled) only as far as
            // the page fills it.
            const size_t held = _bytes.size();
            const size_t want = std::min(size - held, kReadPiece);
            _bytes.resize(held + want);
            const long n = _source.read(_source.context, _bytes.data() + held, want);
            _bytes.resize(held +
                          static_cast<size_t>(std::clamp<long>(n, 0, static_cast<long>(want))));
            if (n < 0)
                return false;
            _ended = n == 0 || _bytes.size() > kMaxPageBytes;
        }
        return true;
    }

    std::string_view bytes() const { return _bytes; }

private:
    static constexpr size_t kReadPiece = size_t{64} << 10;

    const PageSource &_source;
    std::string _bytes;
    bool _ended = false;
};

}  // namespace

const char *detectHTMLCharset(std::string_view bytes)
{
    bool validUTF8 = false;
    return detectCharset(bytes, validUTF8);
}

std::optional<std::string> convertHTMLToText(std::string_view bytes, const char *charset)
{
    bytes = pagePrefix(bytes);
    bool validUTF8 = false;
    if (charset == nullptr)
        charset = detectCharset(bytes, validUTF8);
    // The byte order mark has done its work.
    if (bytes.starts_with("\xEF\xBB\xBF") && std::strcmp(charset, "UTF-8") == 0) {
        bytes.remove_prefix(3);
    } else if ((bytes.starts_with("\xFF\xFE") && std::strcmp(charset, "UTF-16LE") == 0) ||
               (bytes.starts_with("\xFE\xFF") && std::strcmp(charset, "UTF-16BE") == 0)) {
        bytes.remove_prefix(2);
    }
    if (std::strcmp(charset, "UTF-8") == 0 && (validUTF8 || isValidUTF8(bytes))) {
        return convertUTF8HTMLToText(bytes);
    }
    auto utf8 = convertToUTF8(bytes, charset, /*strict=*/false);
    if (!utf8)
        utf8 = convertToUTF8(bytes, "CP1252", /*strict=*/false);
    if (!utf8)
        return std::nullopt;
    return convertUTF8HTMLToText(*utf8);
}

std::optional<std::string> convertUTF8HTMLToText(std::string_view utf8)
{
    utf8 = pagePrefix(utf8);
    startParsing();
    PageParser parser;
    if (!parser.valid()) {
        if (isBlank(utf8))
            return std::string();
        return std::nullopt;
    }
    for (size_t at = 0; at < utf8.size() && !parser.stopped(); at += kPiece) {
        parser.push(utf8.substr(at, kPiece));
    }
    return parser.finish(isBlank(utf8));
}

std::optional<std::string> convertHTMLPageToText(const PageSource &source, bool &readFailed)
{
    readFailed = false;
    PageBytes page(source);
    // Enough for the charset a page declares, and for the first piece.
    if (!page.fill(kPiece + 1)) {
        readFailed = true;
        return std::nullopt;
    }
    // The page read to its end (or the bound) and converted from memory: the path of a page in
    // another charset, declared or found.
    const auto wholePage = [&]() -> std::optional<std::string> {
        if (!page.fill(kMaxPageBytes + 1)) {
            readFailed = true;
            return std::nullopt;
        }
        return convertHTMLToText(page.bytes());
    };
    const char *declared = declaredCharset(page.bytes());
    if (declared != nullptr && std::strcmp(declared, "UTF-8") != 0)
        return wholePage();
    startParsing();
    PageParser parser;
    if (!parser.valid())
        return wholePage();
    // Declared UTF-8 or declaring nothing: parsed as UTF-8 while it reads as UTF-8, which for a
    // page that declares nothing is the charset found when every byte read is valid. Each piece
    // is checked before the parser has it; at the first invalid byte this parse is dropped
    // and the page read as a whole, as from memory. Once the text is complete, the rest of the
    // page is not read.
    const size_t start = page.bytes().starts_with("\xEF\xBB\xBF") ? 3 : 0;
    UTF8Checker checker;
    size_t pushed = start;
    while (!parser.stopped()) {
        // One byte past the piece: whether the page goes on past the bound decides where the
        // last piece ends (pagePrefix).
        if (!page.fill(pushed + kPiece + 1)) {
            readFailed = true;
            return std::nullopt;
        }
        const size_t end = std::min(pushed + kPiece, pagePrefix(page.bytes()).size());
        if (end <= pushed)
            break;
        const std::string_view piece = page.bytes().substr(pushed, end - pushed);
        if (!checker.check(piece))
            return wholePage();
        parser.push(piece);
        pushed = end;
    }
    // A character cut short by the end of the page.
    if (!parser.stopped() && !checker.finish())
        return wholePage();
    return parser.finish(isBlank(page.bytes().substr(start, pushed - start)));
}

}  // namespace pkw::converter
