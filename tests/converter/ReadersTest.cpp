// SPDX-License-Identifier: MIT
// The RTF and HTML readers and the encoding helpers, case by case on small inline inputs.
#include <gtest/gtest.h>

#include <string>

#include "converter/HtmlReader.h"
#include "converter/Memory.h"
#include "converter/RtfReader.h"
#include "converter/TextEncoding.h"
#include "converter/TextLayout.h"

namespace pkw::converter {
namespace {

using namespace std::string_literals;

// With a count of zero or less the loop never runs and the result is empty.
std::string copies(const std::string &piece, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i) out += piece;
    return out;
}

// One row of a table test: `what` is the label printed when the row fails, `input` goes to the
// function under test and `expected` is compared byte for byte. The tables fill the fields by
// position, so their order matters.
struct TextCase {
    const char *what;
    std::string input;
    std::string expected;
};

// Each row is a small RTF document run through the whole reader. Text that is not empty comes out
// ending in one line feed, even when the document has no \par, while a document of white space
// alone gives an empty string.
TEST(RtfReader, ControlWordsGroupsAndFallbacks)
{
    const TextCase cases[] = {
        {"\\uc1 skips one character after \\u", "{\\rtf1 \\u12354?x}", "あx\n"},
        {"\\uc2 counts a \\'hh as one character", "{\\rtf1\\uc2 \\u26085\\'93\\'fax}", "日x\n"},
        {"\\uc0 skips nothing", "{\\rtf1\\uc0 \\u26085 x}", "日x\n"},
        {"a control word counts as a fallback character", "{\\rtf1 \\u26085\\b x}", "日x\n"},
        {"the fallback ends at a group boundary", "{\\rtf1\\uc3 \\u26085{a}b}", "日ab\n"},
        {"\\uc is scoped to its group", "{\\rtf1{\\uc2 \\u26085??}\\u26085?z}", "日日z\n"},
        {"negative \\u", "{\\rtf1 \\u-4064?}", "\xEF\x80\xA0\n"},
        {"surrogate pair", "{\\rtf1\\uc0 \\u-10179\\u-8704 }", "😀\n"},
        {"lone surrogate", "{\\rtf1\\uc0 \\u-10179 a}",
         "\xEF\xBF\xBD"
         "a\n"},
        {"\\'hh in the document code page", "{\\rtf1\\ansi\\ansicpg1250 \\'9a}", "š\n"},
        {"\\mac code page", "{\\rtf1\\mac \\'8e}", "é\n"},
        {"malformed \\'h is dropped", "{\\rtf1 a\\'zb}", "azb\n"},
        {"\\* unknown destination skipped", "{\\rtf1 a{\\*\\unknownthing hidden}b}", "ab\n"},
        {"unknown word without \\* keeps its text", "{\\rtf1 {\\madeup shown}}", "shown\n"},
        {"nested fields keep only results",
         "{\\rtf1 {\\field{\\*\\fldinst A {\\field{\\*\\fldinst B}{\\fldrslt x}}}{\\fldrslt "
         "res}}}",
         "res\n"},
        {"hidden text and \\plain", "{\\rtf1 a\\v b\\v0 c\\v d\\plain e}", "ace\n"},
        {"\\row drops the last cell's tab", "{\\rtf1 a\\cell b\\cell\\row c}", "a\tb\nc\n"},
        {"backslash-newline is a paragraph", "{\\rtf1 a\\\nb}", "a\nb\n"},
        {"literal line feeds are not text", "{\\rtf1 a\r\nb}", "ab\n"},
        {"\\bin past the end stops cleanly", "{\\rtf1 a\\bin99999999 xyz", "a\n"},
        {"\\bin data is not read as markup", "{\\rtf1 a{\\bin3 }}}b}", "ab\n"},
        {"text after the document's group is ignored", "{\\rtf1 a}trailing", "a\n"},
        {"huge parameters are clamped", "{\\rtf1\\uc99999999999999 \\u999999999999 a}", ""},
        {"\\upr keeps the Unicode form", "{\\rtf1 {\\upr{ansi}{\\*\\ud{\\u26085 ?}}}}", "日\n"},
        {"font table text is not body text",
         "{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset128 Gothic;}}\\f1 \\'93\\'fa\\f0 x}",
         "日x\n"},
        {"double-byte lead byte with literal trail", "{\\rtf1\\ansicpg932 \\'83J\\'83^}", "カタ\n"},
        {"named characters", "{\\rtf1 \\emdash\\endash\\bullet\\~\\_\\-}",
         "—–•\xC2\xA0\xE2\x80\x91\n"},
        {"whitespace-only document", "{\\rtf1 \\par\\par }", ""},
    };
    for (const auto &c : cases) {
        auto text = convertRTFToText(c.input);
        // Fatal on purpose: the next line dereferences `text`, so a refused document ends the test
        // here, and the rows after it do not run.
        ASSERT_TRUE(text.has_value()) << c.what;
        EXPECT_EQ(c.expected, *text) << c.what;
    }
}

// The signature must be complete and stand at the very start of the input: an empty input, one cut
// within the signature and one with text before it all give no value. A UTF-8 byte order mark is
// the one thing shown here that may come before it.
TEST(RtfReader, RefusesWhatIsNotRTF)
{
    EXPECT_FALSE(convertRTFToText("").has_value());
    EXPECT_FALSE(convertRTFToText("{\\rt").has_value());
    EXPECT_FALSE(convertRTFToText("hello {\\rtf1 x}").has_value());
    EXPECT_TRUE(convertRTFToText("\xEF\xBB\xBF{\\rtf1 x}").has_value());
}

// The group depth comes from the input, so a reader that used unbounded stack for each open brace
// could crash here. The text in the innermost group must still come out.
TEST(RtfReader, DeepNestingAndStrayBracesStayBounded)
{
    std::string deep = "{\\rtf1 " + std::string(200000, '{') + "x" + std::string(200000, '}');
    auto text = convertRTFToText(deep);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ("x\n", *text);
    // Unbalanced: more closing braces than opening ones ends the document, nothing more.
    auto stray = convertRTFToText("{\\rtf1 a}}}}b");
    ASSERT_TRUE(stray.has_value());
    EXPECT_EQ("a\n", *stray);
}

TEST(HtmlReader, LayoutAsAReaderSeesIt)
{
    // The two nesting rows differ by a single div and so pin the bound exactly: with 255 the inner
    // x and the paragraph after it are kept, with 256 both are lost and only the text before the
    // nesting remains.
    const TextCase cases[] = {
        {"white space collapses", "<p>  a \n\t b  </p>", "a b\n"},
        {"white space between inline elements stays one space", "<p><b>a</b> <i>b</i></p>",
         "a b\n"},
        {"non-breaking spaces are kept", "<p>a&nbsp;&nbsp;b</p>",
         "a\xC2\xA0\xC2\xA0"
         "b\n"},
        {"paragraphs apart, divs on their own lines", "<p>a</p><p>b</p><div>c</div><div>d</div>",
         "a\n\nb\n\nc\nd\n"},
        {"consecutive <br> make empty lines", "a<br><br>b", "a\n\nb\n"},
        {"head, script, style and comments are dropped",
         "<html><head><title>t</title><script>s()</script></head><body><style>x{}</style>"
         "<!-- c -->body</body></html>",
         "body\n"},
        {"ordered list numbering follows start", "<ol start=\"9\"><li>a<li>b</ol>",
         "9. a\n10. b\n"},
        {"cells by tabs, rows by lines", "<table><tr><td>a<td>b<tr><td>c<td>d</table>",
         "a\tb\nc\td\n"},
        {"nested table inside a cell",
         "<table><tr><td>a</td><td><table><tr><td>x</td><td>y</td></tr></table></td></tr>"
         "</table>",
         "a\n\nx\ty\n"},
        {"pre keeps its spacing", "<pre>a  b\n  c</pre>", "a  b\n  c\n"},
        {"entities are decoded", "<p>&lt;&gt;&amp;&quot;&#x41;&#66;&hellip;</p>", "<>&\"AB…\n"},
        {"text outside any element", "just text", "just text\n"},
        {"empty page", "<html><body></body></html>", ""},
        // The parser's tree builder halts at an element nested past libxml2's bound (256 open
        // elements, html and body among them); the page ends there.
        {"nesting within the parser's bound",
         "<p>a</p>" + copies("<div>", 255) + "x" + copies("</div>", 255) + "<p>b</p>",
         "a\n\nx\n\nb\n"},
        {"the page ends at an element nested past the parser's bound",
         "<p>a</p>" + copies("<div>", 256) + "x" + copies("</div>", 256) + "<p>b</p>", "a\n"},
    };
    for (const auto &c : cases) {
        auto text = convertUTF8HTMLToText(c.input);
        // An empty page must pass this check too: it yields an empty string, which is not the same
        // as no value.
        ASSERT_TRUE(text.has_value()) << c.what;
        EXPECT_EQ(c.expected, *text) << c.what;
    }
}

// Opens 200000 elements and closes none. Only the presence of a result is checked, not its text,
// since "deep" lies far past the depth at which the page ends.
TEST(HtmlReader, VeryDeepNestingIsBounded)
{
    std::string page;
    for (int i = 0; i < 100000; ++i) page += "<div><span>";
    page += "deep";
    auto text = convertUTF8HTMLToText(page);
    EXPECT_TRUE(text.has_value());
}

// The rows show what outranks what: a byte order mark, then a usable declaration, then the bytes
// themselves. An unknown name such as klingon falls back to the bytes. Without a declaration,
// valid UTF-8 stays UTF-8, the Japanese samples are told apart by their byte patterns, and a lone
// \xE9 ends as CP1252.
TEST(HtmlReader, CharsetDetection)
{
    const struct {
        // A std::string, because the UTF-16 rows hold NUL bytes: their s suffix keeps the full
        // length, where a plain C string would stop at the first NUL.
        std::string bytes;
        const char *charset;
    } cases[] = {
        {"\xEF\xBB\xBF<p>x", "UTF-8"},
        {"\xFF\xFE<\0p\0"s, "UTF-16LE"},
        {"\xFE\xFF\0<\0p"s, "UTF-16BE"},
        {"<meta charset=\"shift_jis\"><p>x", "CP932"},
        {"<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=EUC-JP\">", "EUC-JP-MS"},
        {"<meta charset=iso-8859-1>", "CP1252"},
        {"<meta charset=utf-16><p>x", "UTF-8"},  // a page in ASCII cannot be UTF-16
        {"<meta charset=klingon><p>caf\xC3\xA9", "UTF-8"},
        {"<p>caf\xC3\xA9", "UTF-8"},
        {"<p>caf\xE9", "CP1252"},
        {"<p>\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x82\xA9\x82\xC8", "CP932"},  // 日本語のかな
        {"<p>\xC6\xFC\xCB\xDC\xB8\xEC\xA4\xCE\xA4\xAB\xA4\xCA", "EUC-JP-MS"},
    };
    // EXPECT_STREQ compares the characters; EXPECT_EQ on two C strings would compare the pointers.
    for (const auto &c : cases) EXPECT_STREQ(c.charset, detectHTMLCharset(c.bytes)) << c.bytes;
}

TEST(TextEncoding, StrictAndLenientConversion)
{
    EXPECT_EQ("日本", convertToUTF8("\x93\xFA\x96\x7B", "CP932", /*strict=*/true).value_or("?"));
    // 0x93 is a lead byte in CP932 and its trail byte is missing. Strict conversion gives no value
    // at all, while the lenient call below keeps the "a" and puts U+FFFD (EF BF BD) in place of
    // the cut character.
    EXPECT_FALSE(convertToUTF8("\x93", "CP932", /*strict=*/true).has_value());
    EXPECT_EQ("a\xEF\xBF\xBD", convertToUTF8("a\x93", "CP932", /*strict=*/false).value_or("?"));
    // 0x81 has no character in CP1252. Lenient conversion replaces that one byte and goes on, so
    // the " b" after it survives.
    EXPECT_EQ("a\xEF\xBF\xBD b",
              convertToUTF8("a\x81 b", "CP1252", /*strict=*/false).value_or("?"));
    // Leniency covers bad bytes, not an unknown charset: that still gives no value.
    EXPECT_FALSE(convertToUTF8("x", "NO-SUCH-CHARSET", false).has_value());
}

TEST(TextEncoding, UTF8Validity)
{
    // The invalid rows are, in turn, an overlong '/', the surrogate U+D800, U+110000 just past the
    // end of Unicode, a character cut short, a lone continuation byte and a byte that UTF-8 never
    // uses.
    const struct {
        const char *bytes;
        bool valid;
    } cases[] = {
        {"plain", true},     {"caf\xC3\xA9", true},   {"\xF0\x9F\x98\x80", true},
        {"\xC0\xAF", false}, {"\xED\xA0\x80", false}, {"\xF4\x90\x80\x80", false},
        {"\xE3\x81", false}, {"\x80", false},         {"\xFF", false},
    };
    for (const auto &c : cases) EXPECT_EQ(c.valid, isValidUTF8(c.bytes)) << c.bytes;
}

// Unicode's definition, one code point at a time: the lead byte's length, continuation bytes,
// and the value neither overlong, a surrogate nor past U+10FFFF.
bool referenceValidUTF8(std::string_view bytes)
{
    // The step is at the bottom of the loop, by the length of the character just checked, so `at`
    // is on a lead byte at each turn. Empty input skips the loop and is valid.
    for (size_t at = 0; at < bytes.size();) {
        const auto c = static_cast<unsigned char>(bytes[at]);
        // Length 0 marks a byte that cannot begin a character: a continuation byte (0x80 to 0xBF)
        // or anything from 0xF8 up.
        const size_t length = c < 0x80             ? 1
                              : (c & 0xE0) == 0xC0 ? 2
                              : (c & 0xF0) == 0xE0 ? 3
                              : (c & 0xF8) == 0xF0 ? 4
                                                   : 0;
        if (length == 0 || bytes.size() - at < length)
            return false;
        // The shift leaves just the payload bits of the lead byte: 0x1F, 0x0F and 0x07 for lengths
        // 2, 3 and 4. For E6 97 A5 the value starts as 6, becomes 0x197, then 0x65E5, which is 日.
        char32_t value = length == 1 ? c : c & (0x7F >> length);
        for (size_t i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(bytes[at + i]);
            if ((next & 0xC0) != 0x80)
                return false;
            value = value << 6 | (next & 0x3F);
        }
        // Indexed by length: the smallest value that needs that many bytes. C0 AF decodes to 0x2F,
        // below the 0x80 for two bytes, so it is overlong. Entry 0 is a filler, as length 0 has
        // already returned.
        constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        if (value < kLeast[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return false;
        at += length;
    }
    return true;
}

// Every sequence of one to three bytes and every four-byte one whose lead can begin a
// character, alone and after a run of ASCII (the check reads ASCII eight bytes at a time, so
// each position in a run is tried), against the definition.
TEST(TextEncoding, UTF8ValidityOfEverySequenceAgreesWithTheDefinition)
{
    int disagreements = 0;
    const auto check = [&](std::string_view sequence) {
        // Counted from the start in groups of eight, 7 puts the sequence's first byte last in a
        // group, 8 starts it on a fresh group, and 13 makes a four-byte sequence cross into the
        // third.
        for (const size_t ascii : {size_t{0}, size_t{7}, size_t{8}, size_t{13}}) {
            const std::string bytes = std::string(ascii, 'a') + std::string(sequence);
            // The increment runs only after the two checks have disagreed, so the counter holds
            // the full number while the log stops at ten.
            if (isValidUTF8(bytes) != referenceValidUTF8(bytes) && ++disagreements <= 10) {
                ADD_FAILURE() << "after " << ascii << " ASCII bytes, sequence of "
                              << sequence.size() << " bytes starting "
                              << int(static_cast<unsigned char>(sequence[0]));
            }
        }
    };
    for (int a = 0; a < 256; ++a) {
        const char one[] = {char(a)};
        // The length is given because the array has no terminator and the byte may itself be NUL.
        check(std::string_view(one, 1));
        for (int b = 0; b < 256; ++b) {
            const char two[] = {char(a), char(b)};
            check(std::string_view(two, 2));
            if (a < 0xC0) {
                continue;  // no lead byte: the shorter sequences have settled it
            }
            // For leads below 0xE0 the third byte starts a new character, so a sample of sixteen
            // values (0, 17, ... 255) is enough. From 0xE0 up it can belong to the character, and
            // all 256 are tried.
            for (int c = 0; c < 256; c += (a >= 0xE0 ? 1 : 17)) {
                const char three[] = {char(a), char(b), char(c)};
                check(std::string_view(three, 3));
                if (a >= 0xF0 && b >= 0x80 && b < 0xC0 && c >= 0x80 && c < 0xC0) {
                    // These values stand on both sides of the continuation range, 0x80 to 0xBF,
                    // plus the two extremes. All 256 would multiply the longest part of the test.
                    for (const int d : {0x00, 0x7F, 0x80, 0xBF, 0xC0, 0xFF}) {
                        const char four[] = {char(a), char(b), char(c), char(d)};
                        check(std::string_view(four, 4));
                    }
                }
            }
        }
    }
    EXPECT_EQ(disagreements, 0);
}

// UTF-16 is decoded a block of 4096 units at a time: pairs and wide characters must come out
// whole on either side of a block's end.
TEST(TextEncoding, UTF16AcrossBlocks)
{
    // Writes each unit low byte first and adds no byte order mark: 0xD83D becomes 3D D8.
    auto utf16 = [](const std::u16string &units) {
        std::string bytes;
        for (char16_t unit : units) {
            bytes.push_back(static_cast<char>(unit & 0xFF));
            bytes.push_back(static_cast<char>(unit >> 8));
        }
        return bytes;
    };
    auto repeated = [](const std::string &piece, size_t count) {
        std::string out;
        for (size_t i = 0; i < count; ++i) out += piece;
        return out;
    };
    // In the first row the 4095 letters fill units 0 to 4094, so the high surrogate is the last
    // unit of the first block and the low one the first of the second. The 10000 wide characters
    // span two full blocks and 1808 units of a third.
    const struct {
        const char *what;
        std::string before;  // already in the output
        std::string bytes;
        std::string expected;
    } cases[] = {
        {"a pair across the first block's end", "",
         utf16(std::u16string(4095, u'a') + u"\xD83D\xDE00" + u"b"),
         std::string(4095, 'a') + "\xF0\x9F\x98\x80" + "b"},
        {"three-byte characters over several blocks", "", utf16(std::u16string(10000, u'\x3042')),
         repeated("あ", 10000)},
        {"after text already there", "x", utf16(u"\x00E9t\x00E9"), "x\xC3\xA9t\xC3\xA9"},
        {"a lone high surrogate at the end", "", utf16(u"a\xD83D"), "a\xEF\xBF\xBD"},
        {"a lone low surrogate", "", utf16(u"\xDE00z"), "\xEF\xBF\xBDz"},
        {"an odd last byte is not a unit", "", utf16(u"ab") + "c", "ab"},
        {"nothing", "kept", "", "kept"},
    };
    for (const auto &c : cases) {
        std::string out = c.before;
        // The function appends, so `out` starts with the row's earlier text and must still begin
        // with it afterwards. Empty input leaves it untouched.
        appendUTF16LE(out, c.bytes);
        EXPECT_EQ(c.expected, out) << c.what;
    }
}

// Making the room's pages present is only a hint: what the text holds, and what is written
// into the room, stay as they are, for small and large rooms alike.
TEST(Memory, ReservedRoomKeepsTheText)
{
    for (size_t room : {size_t{16}, size_t{100000}, size_t{3} << 20}) {
        std::string text = "kept";
        reserveWithPages(text, room);
        EXPECT_EQ("kept", text);
        // Only the capacity grows; the text keeps its four characters, as the check above shows.
        EXPECT_GE(text.capacity(), room);
        std::string expected = "kept";
        // Fills the text up to `room` and no further, so the pushes stay within the reserved
        // capacity and land in the prepared memory rather than in a new allocation. For a room of
        // 16 that is twelve letters, a to l, after "kept".
        for (size_t i = 0; text.size() < room; ++i) {
            text.push_back(static_cast<char>('a' + i % 26));
            expected.push_back(static_cast<char>('a' + i % 26));
        }
        EXPECT_EQ(expected, text) << room;
    }
}

// Leading empty lines go, but the indent of the first line with text stays: "\n\n a\n\n\n" becomes
// " a\n". Text that is left ends in exactly one line feed, added if missing, and white space alone
// becomes an empty string, not a lone line feed.
TEST(TextLayout, FinishTrimsLineEndsAndTheEnd)
{
    const TextCase cases[] = {
        {"trailing blanks on lines", "a  \nb\t\n", "a\nb\n"},
        {"leading and trailing empty lines", "\n\n a\n\n\n", " a\n"},
        {"inner blank lines stay", "a\n\n\nb", "a\n\n\nb\n"},
        {"nothing but space", " \t\n \n", ""},
    };
    for (const auto &c : cases) {
        // finishText changes its argument in place, and the table is const, so each row works on a
        // copy.
        std::string text = c.input;
        finishText(text);
        EXPECT_EQ(c.expected, text) << c.what;
    }
}

}  // namespace
}  // namespace pkw::converter
