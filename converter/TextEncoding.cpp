// SPDX-License-Identifier: MIT
#include "converter/TextEncoding.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

namespace pkw::converter {
namespace {

// Marks input that has no valid character, so that damage stays visible in the text.
constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

bool isValidUTF8(std::string_view bytes)
{
    // The well-formed sequences of Unicode's table 3-7: each lead byte's second byte has its
    // own range (which rules out overlong forms, surrogates and code points past U+10FFFF);
    // the bytes after it are 80..BF.
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *end = p + bytes.size();
    const auto continuation = [](unsigned char c) { return (c & 0xC0) == 0x80; };
    while (p < end) {
        // Runs of ASCII, the bulk of most pages' markup, eight bytes at a time.
        std::uint64_t eight;
        if (end - p >= 8 && (std::memcpy(&eight, p, 8), (eight & 0x8080808080808080u) == 0)) {
            p += 8;
            continue;
        }
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int length;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            low = c == 0xE0 ? 0xA0 : 0x80;
            high = c == 0xED ? 0x9F : 0xBF;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            low = c == 0xF0 ? 0x90 : 0x80;
            high = c == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        if (end - p < length || p[1] < low || p[1] > high)
            return false;
        for (int i = 2; i < length; ++i) {
            if (!continuation(p[i]))
                return false;
        }
        p += length;
    }
    return true;
}

namespace {

// The length of the character a lead byte begins, or 0 when the byte begins none (a
// continuation byte, or one that never appears in UTF-8).
std::size_t sequenceLength(unsigned char lead)
{
    return lead < 0x80   ? 1
           : lead < 0xC2 ? 0
           : lead < 0xE0 ? 2
           : lead < 0xF0 ? 3
           : lead < 0xF5 ? 4
                         : 0;
}

// Where a character that is cut short by the end of the bytes begins (one whose lead byte
// promises more bytes than are there), or the bytes' size when none is.
std::size_t cutCharacterStart(std::string_view bytes)
{
    std::size_t lead = bytes.size();
    for (int back = 0;
         back < 3 && lead > 0 && (static_cast<unsigned char>(bytes[lead - 1]) & 0xC0) == 0x80;
         ++back) {
        --lead;
    }
    if (lead == 0)
        return bytes.size();
    const std::size_t length = sequenceLength(static_cast<unsigned char>(bytes[lead - 1]));
    return length > bytes.size() - (lead - 1) ? lead - 1 : bytes.size();
}

}  // namespace

bool UTF8Checker::check(std::string_view piece)
{
    if (_failed)
        return false;
    if (_carried > 0) {
        // Complete the cut character first; a piece too short to complete it is carried too.
        const std::size_t length = sequenceLength(static_cast<unsigned char>(_carry[0]));
        const std::size_t take = std::min(length - _carried, piece.size());
        std::memcpy(_carry + _carried, piece.data(), take);
        _carried += take;
        piece.remove_prefix(take);
        if (_carried < length)
            return true;
        _carried = 0;
        if (!isValidUTF8(std::string_view(_carry, length))) {
            _failed = true;
            return false;
        }
    }
    const std::size_t cut = cutCharacterStart(piece);
    if (!isValidUTF8(piece.substr(0, cut))) {
        _failed = true;
        return false;
    }
    _carried = piece.size() - cut;
    std::memcpy(_carry, piece.data() + cut, _carried);
    return true;
}

// Accepts any value and still writes valid UTF-8, which lets the RTF reader pass lone surrogates
// on without a check. U+20AC takes the three-byte branch: 0xE0 | 2, 0x80 | 2, 0x80 | 0x2C, that is
// E2 82 AC.
void appendUTF8(std::string &out, char32_t cp)
{
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
        cp = kReplacement;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// A null charset and one that iconv does not know end alike, with the handle at -1, so valid() is
// the one test a caller needs.
CharsetDecoder::CharsetDecoder(const char *charset)
    : _cd(charset != nullptr ? iconv_open("UTF-8", charset) : reinterpret_cast<iconv_t>(-1))
{
}

CharsetDecoder::~CharsetDecoder()
{
    // A handle of -1 was not opened and must not be passed to iconv_close().
    if (valid())
        iconv_close(static_cast<iconv_t>(_cd));
}

bool CharsetDecoder::valid() const
{
    return _cd != reinterpret_cast<iconv_t>(-1);
}

// Appends to out and leaves what is there. In strict mode the first bad or incomplete sequence
// ends the work with false, and the text decoded before it is already in out, so the caller has to
// discard it. Otherwise each bad byte becomes U+FFFD and decoding goes on. The handle carries
// state during a call, so two threads must not share a decoder.
bool CharsetDecoder::decode(std::string_view bytes, std::string &out, bool strict)
{
    if (!valid())
        return false;
    auto cd = static_cast<iconv_t>(_cd);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);  // start from the initial state
    // Left uninitialised: iconv writes every byte that is read back, and RTF decodes run by
    // run, so clearing 8 KiB each time would cost more than the decoding.
    std::array<char, 8192> buffer;  // NOLINT(cppcoreguidelines-pro-type-member-init)
    // iconv takes a pointer to non-const input but only reads through it; it moves in and inLeft
    // forward as it goes.
    char *in = const_cast<char *>(bytes.data());
    size_t inLeft = bytes.size();
    while (inLeft > 0) {
        char *outPtr = buffer.data();
        size_t outLeft = buffer.size();
        size_t result = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer.data(), buffer.size() - outLeft);
        // E2BIG only says that the buffer is full: its content has been appended, and the next
        // turn goes on with an empty one.
        if (result != static_cast<size_t>(-1) || errno == E2BIG)
            continue;
        if (strict)
            return false;
        // An invalid byte, or a sequence cut short by the end: mark it and go on after it.
        appendUTF8(out, kReplacement);
        // What remains is a character cut short by the end of input. The whole rest gets the
        // single mark above; going round again would meet the same bytes forever.
        if (errno != EILSEQ)
            break;
        // iconv stops at the start of the bad sequence. Stepping over one byte, not the whole
        // sequence, lets a good character right behind it still be read.
        ++in;
        --inLeft;
    }
    // Flush what a stateful set (ISO-2022-JP, CP1258) still holds.
    char *outPtr = buffer.data();
    size_t outLeft = buffer.size();
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    out.append(buffer.data(), buffer.size() - outLeft);
    return true;
}

// Opens a decoder for this one call. Answers nothing when the charset is unknown or, in strict
// mode, when any byte fails; the partial text goes away with the local string.
std::optional<std::string> convertToUTF8(std::string_view bytes, const char *charset, bool strict)
{
    CharsetDecoder decoder(charset);
    if (!decoder.valid())
        return std::nullopt;
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    if (!decoder.decode(bytes, out, strict))
        return std::nullopt;
    return out;
}

// A null answer also serves as the test for support: the RTF reader ignores an \ansicpg or \cpg
// whose page has no name here. The names are those iconv_open() is given, so a new entry must be
// spelled as iconv knows it.
const char *charsetForCodePage(int codePage)
{
    switch (codePage) {
        case 437: return "CP437";
        case 850: return "CP850";
        case 852: return "CP852";
        case 866: return "CP866";
        case 874: return "CP874";
        case 932: return "CP932";
        case 936: return "CP936";
        case 949: return "CP949";
        case 950: return "CP950";
        case 1250: return "CP1250";
        case 1251: return "CP1251";
        case 1252: return "CP1252";
        case 1253: return "CP1253";
        case 1254: return "CP1254";
        case 1255: return "CP1255";
        case 1256: return "CP1256";
        case 1257: return "CP1257";
        case 1258: return "CP1258";
        case 1361: return "CP1361";
        case 10000: return "MACINTOSH";
        case 20932: return "EUC-JP-MS";
        case 54936: return "GB18030";
        case 65001: return "UTF-8";
        default: return nullptr;
    }
}

// The answer is a key for charsetForCodePage(), and each non-zero page here has a name there: 128
// gives 932, which gives CP932. Keep that so when adding a character set.
int codePageForFontCharset(int fontCharset)
{
    switch (fontCharset) {
        case 0: return 1252;
        case 77: return 10000;
        case 128: return 932;
        case 129: return 949;
        case 130: return 1361;
        case 134: return 936;
        case 136: return 950;
        case 161: return 1253;
        case 162: return 1254;
        case 163: return 1258;
        case 177: return 1255;
        case 178: return 1256;
        case 186: return 1257;
        case 204: return 1251;
        case 222: return 874;
        case 238: return 1250;
        case 254: return 437;
        default: return 0;  // default, symbol, OEM: leave the document's code page in force
    }
}

// Matches without regard to case, and with blanks, tabs and quotes removed wherever they stand, so
// "Shift_JIS" in quotes finds CP932. Answers null for an unknown label. The pointers returned
// refer to literals and stay valid.
const char *charsetForLabel(std::string_view label)
{
    std::string name;
    for (char c : label) {
        if (c == ' ' || c == '\t' || c == '"' || c == '\'')
            continue;
        // The cast matters: tolower() is undefined for negative values, which a plain char of 0x80
        // or above may have.
        name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    static constexpr std::pair<const char *, const char *> kLabels[] = {
        {"utf-8", "UTF-8"},
        {"utf8", "UTF-8"},
        {"unicode-1-1-utf-8", "UTF-8"},
        {"utf-16", "UTF-16"},
        {"utf-16le", "UTF-16LE"},
        {"utf-16be", "UTF-16BE"},
        {"unicode", "UTF-16LE"},
        {"shift_jis", "CP932"},
        {"shift-jis", "CP932"},
        {"sjis", "CP932"},
        {"x-sjis", "CP932"},
        {"ms_kanji", "CP932"},
        {"windows-31j", "CP932"},
        {"cp932", "CP932"},
        {"csshiftjis", "CP932"},
        {"euc-jp", "EUC-JP-MS"},
        {"x-euc-jp", "EUC-JP-MS"},
        {"eucjp", "EUC-JP-MS"},
        {"iso-2022-jp", "ISO-2022-JP-2"},
        {"gb2312", "GB18030"},
        {"gbk", "GB18030"},
        {"gb18030", "GB18030"},
        {"x-gbk", "GB18030"},
        {"big5", "BIG5-HKSCS"},
        {"big5-hkscs", "BIG5-HKSCS"},
        {"euc-kr", "CP949"},
        {"ks_c_5601-1987", "CP949"},
        {"koi8-r", "KOI8-R"},
        {"koi8-u", "KOI8-U"},
        {"macintosh", "MACINTOSH"},
        {"x-mac-roman", "MACINTOSH"},
        {"iso-8859-2", "ISO-8859-2"},
        {"iso-8859-5", "ISO-8859-5"},
        {"iso-8859-7", "ISO-8859-7"},
        {"iso-8859-8", "ISO-8859-8"},
        {"iso-8859-15", "ISO-8859-15"},
        {"tis-620", "CP874"},
        // Browsers read these as windows-1252.
        {"iso-8859-1", "CP1252"},
        {"latin1", "CP1252"},
        {"l1", "CP1252"},
        {"us-ascii", "CP1252"},
        {"ascii", "CP1252"},
        {"windows-1252", "CP1252"},
        {"cp1252", "CP1252"},
        {"x-cp1252", "CP1252"},
    };
    for (const auto &[key, value] : kLabels) {
        if (name == key)
            return value;
    }
    // windows-125x and cp125x.
    for (const char *prefix : {"windows-", "cp", "x-cp"}) {
        std::string_view p(prefix);
        // Exactly four digits must follow the prefix: windows-1251 has 8 + 4 characters and gives
        // 1251. Three-digit labels such as cp932 therefore need a row in the table. A number
        // without a charset still ends as null.
        if (name.size() == p.size() + 4 && name.compare(0, p.size(), p) == 0) {
            int number = 0;
            for (char c : name.substr(p.size())) {
                if (c < '0' || c > '9')
                    return nullptr;
                number = number * 10 + (c - '0');
            }
            return charsetForCodePage(number);
        }
    }
    return nullptr;
}

// Tries CP932 first and takes the first charset that both decodes without an error and yields
// enough kana. Strict decoding alone does not settle it, because many byte sequences are valid in
// both. Pure ASCII has no kana and gets null.
const char *guessJapaneseCharset(std::string_view bytes)
{
    for (const char *charset : {"CP932", "EUC-JP-MS"}) {
        auto text = convertToUTF8(bytes, charset, /*strict=*/true);
        if (!text)
            continue;
        // Count full-width kana (U+3040..U+30FF: E3 81 80 .. E3 83 BF) against all non-ASCII
        // characters; Latin text that happens to decode has next to none.
        size_t kana = 0;
        size_t wide = 0;
        // Through a reference: the analyzer takes optional's operator-> for a reallocation.
        const std::string &decoded = *text;
        const auto *p = reinterpret_cast<const unsigned char *>(decoded.data());
        const auto *end = p + decoded.size();
        while (p < end) {
            if (*p < 0x80) {
                ++p;
                continue;
            }
            // Each character has exactly one byte that is not a continuation byte, so this counts
            // characters, not bytes.
            if ((*p & 0xC0) != 0x80)
                ++wide;
            if (end - p >= 3 && p[0] == 0xE3 && p[1] >= 0x81 && p[1] <= 0x83)
                ++kana;
            ++p;
        }
        // Kana must make up at least a tenth: 3 among 30 pass with 30 >= 30, while 2 among 30 fail
        // with 20.
        if (kana > 0 && kana * 10 >= wide)
            return charset;
    }
    return nullptr;
}

// Appends to what out holds. An odd last byte is ignored, and surrogates without a partner become
// U+FFFD.
void appendUTF16LE(std::string &out, std::string_view bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const size_t units = bytes.size() / 2;
    // At most three bytes of UTF-8 per unit (a pair makes four from two units). That room is
    // reserved at once but made valid (and so zero-filled, and so touched) a block at a time:
    // mostly ASCII text takes a third of it, and untouched memory costs nothing.
    constexpr size_t kBlockUnits = 4096;
    size_t written = out.size();
    out.reserve(written + units * 3 + 1);
    size_t i = 0;
    while (i < units) {
        const size_t blockEnd = std::min(units, i + kBlockUnits);
        // A pair that starts at the block's last unit ends past it: one byte more.
        out.resize(written + (blockEnd - i) * 3 + 1);
        char *write = out.data() + written;
        for (; i < blockEnd; ++i) {
            // Put together from single bytes, so the host's byte order and the alignment of the
            // input do not matter.
            char32_t cp = p[2 * i] | (p[2 * i + 1] << 8);
            if (cp < 0x80) {
                *write++ = static_cast<char>(cp);
                continue;
            }
            if (cp >= 0xD800 && cp <= 0xDFFF) {
                // At the last unit there is no partner to read; 0 fails the range test below and
                // so leads to the replacement.
                char32_t low = i + 1 < units ? (p[2 * i + 2] | (p[2 * i + 3] << 8)) : 0;
                if (cp <= 0xDBFF && low >= 0xDC00 && low <= 0xDFFF) {
                    // The bytes 3D D8 00 DE hold 0xD83D and 0xDE00, which give 0x1F600 and are
                    // written as F0 9F 98 80. The extra step of i may carry it one past blockEnd;
                    // the next block then starts behind the pair.
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    ++i;
                } else {
                    // Only this unit is replaced. The one after it is read on its own in the next
                    // turn.
                    cp = kReplacement;
                }
            }
            if (cp < 0x800) {
                *write++ = static_cast<char>(0xC0 | (cp >> 6));
                *write++ = static_cast<char>(0x80 | (cp & 0x3F));
            } else if (cp < 0x10000) {
                *write++ = static_cast<char>(0xE0 | (cp >> 12));
                *write++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                *write++ = static_cast<char>(0x80 | (cp & 0x3F));
            } else {
                *write++ = static_cast<char>(0xF0 | (cp >> 18));
                *write++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
                *write++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                *write++ = static_cast<char>(0x80 | (cp & 0x3F));
            }
        }
        // Counts the bytes really written, so the next block overwrites the unused room of this
        // one.
        written = static_cast<size_t>(write - out.data());
    }
    // Cuts off the room the last block did not use; without it the text would end in stray zero
    // bytes.
    out.resize(written);
}

}  // namespace pkw::converter
