// SPDX-License-Identifier: MIT
#include "text/OfficeText.h"

#include "OfficeTextReference.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace {

// Tests two functions: one picks, from a path's extension, the archive member that holds an Office
// document's text, and the other reduces that member's XML to plain text. Tables of inputs with
// exact results fix the rules: break markup becomes newlines or tabs before tags are dropped,
// entities are decoded after that, and long runs of newlines and outer white space are cut down. A
// random test then compares the second function with a separate implementation of the same rules,
// so a changed rule has to be changed in both. The last test feeds it long input.
TEST(OfficeText, MemberFromTheLowerCasedExtensionByPrefix)
{
    struct Case {
        const char *path;
        const char *member;
    };
    const char *word = "word/document.xml";
    // The asterisk makes this a pattern, since a presentation keeps each slide in an entry of its
    // own; the other three name a single entry.
    const char *slides = "ppt/slides/slide*.xml";
    const char *strings = "xl/sharedStrings.xml";
    const char *content = "content.xml";
    // The answer content.xml is also the fallback when no other prefix matches: "/d/a" has no
    // extension, and "/doc.d/a" has its dot in a directory name. "/d/a.dotty" begins like dotx and
    // so gives word/document.xml, while "/d/a.d" is too short to match.
    const Case cases[] = {
        {"/d/a.docx", word},
        {"/d/a.docm", word},
        {"/d/a.dotx", word},
        {"/d/A.DOCX", word},
        {"/d/a.Dotm", word},
        {"/d/a.pptx", slides},
        {"/d/a.pptm", slides},
        {"/d/a.ppsx", slides},
        {"/d/a.PPSX", slides},
        {"/d/a.xlsx", strings},
        {"/d/a.xlsm", strings},
        {"/d/a.XLSX", strings},
        {"/d/a.odt", content},
        {"/d/a.ott", content},
        {"/d/a.odp", content},
        {"/d/a.otp", content},
        {"/d/a.ods", content},
        {"/d/a.ots", content},
        // Prefix tests, not equality; and only the last component's extension counts.
        {"/d/a.doc", word},
        {"/d/a.dotty", word},
        {"/d/a.xls", strings},
        {"/d/a.ppt.odt", content},
        {"/doc.d/a", content},
        {"/d/a", content},
        {"/d/a.d", content},
        {"/d/a.odt.docx", word},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PKWOfficeMemberForPath(QString::fromUtf8(c.path)), QString::fromUtf8(c.member))
            << c.path;
    }
}

TEST(OfficeText, PlainTextRules)
{
    struct Case {
        const char *name;
        const char *xml;
        const char *text;
    };
    // In the first row the two </w:p> closings give "one\ntwo\n", and trimming takes the last
    // newline. A run of newlines has to shrink to two whatever its length: a single pass that puts
    // two for each three would turn five into four, and the row with five would fail. "&amp;lt;"
    // must give "&lt;"; decoding &amp; first would let the result be decoded again, to "<".
    const Case cases[] = {
        {"word paragraphs",
         "<w:body><w:p><w:r><w:t>one</w:t></w:r></w:p><w:p><w:r><w:t>two"
         "</w:t></w:r></w:p></w:body>",
         "one\ntwo"},
        {"tab markup", "<w:p><w:r><w:t>a</w:t></w:r><w:r><w:tab/><w:t>b</w:t></w:r></w:p>", "a\tb"},
        {"an empty paragraph as one empty element gives no newline",
         "<w:p><w:t>a</w:t></w:p><w:p/><w:p><w:t>b</w:t></w:p>", "a\nb"},
        {"line breaks, both spellings", "<w:t>a</w:t><w:br/><w:t>b</w:t><w:br /><w:t>c</w:t>",
         "a\nb\nc"},
        {"other spellings of a break are plain tags", "a<w:br></w:br>b<w:tab />c<w:cr/>d", "abcd"},
        {"drawing paragraphs and breaks",
         "<a:p><a:r><a:t>Title</a:t></a:r></a:p><a:p><a:t>x"
         "</a:t><a:br/><a:t>y</a:t></a:p>",
         "Title\nx\ny"},
        {"opendocument paragraphs, headings and line breaks",
         "<text:h>Head</text:h><text:p>a<text:line-break/>b</text:p><text:p>c</text:p>",
         "Head\na\nb\nc"},
        {"table rows", "<tr><td>1</td><td>2</td></tr><tr><td>3</td></tr>", "12\n3"},
        {"shared strings run together",
         "<sst><si><t>alpha</t></si><si><t>beta</t></si><si><r><t>gam</t></r><r><t>ma</t></r>"
         "</si></sst>",
         "alphabetagamma"},
        {"a > inside an attribute ends the tag there", "<w:p><w:t a=\"x>y\">text</w:t></w:p>",
         "y\">text"},
        // Replaced before the tags are dropped: its ">" is gone and does not end the tag.
        {"break markup inside a tag", "<w:t a=\"</w:p>\">x</w:t>", "x"},
        {"a < inside a tag changes nothing", "a<b <c>d", "ad"},
        {"comments and processing instructions are tags like any other",
         "<?xml version=\"1.0\"?><!-- x > y -->a<![CDATA[b>c]]>d", "y -->ac]]>d"},
        {"text that ends inside an unclosed tag loses the rest", "keep<w:t lost text", "keep"},
        {"only markup", "<w:document><w:body><w:p/></w:body></w:document>", ""},
        {"entities decoded once each", "&lt;b&gt; &quot;q&quot; &apos;s&#39;", "<b> \"q\" 's'"},
        {"&amp; last: text that spells an entity keeps it", "&amp;lt; &amp;amp; &amp;#39;",
         "&lt; &amp; &#39;"},
        {"a tag written in the text keeps its brackets", "<w:t>&lt;w:p&gt;</w:t>", "<w:p>"},
        {"numeric references decoded", "caf&#233; &#x65E5;&#X672c; &#x1F600; &#0039;",
         "café 日本 😀 '"},
        {"each decoded once", "&#38;amp; &amp;#233; &#38;#233;", "&amp; &#233; &#233;"},
        {"references that name no character stay as written",
         "&#0; &#xD800; &#x110000; &#; &#x; &#12a; &#x41 &#99999999999999999;",
         "&#0; &#xD800; &#x110000; &#; &#x; &#12a; &#x41 &#99999999999999999;"},
        {"other references stay as written", "&nbsp; &AMP; &lt", "&nbsp; &AMP; &lt"},
        {"three or more newlines become two", "a\n\n\nb\n\n\n\n\nc\n\nd\ne", "a\n\nb\n\nc\n\nd\ne"},
        {"many newlines", "a\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\nb", "a\n\nb"},
        {"a space ends a run of newlines", "a\n \n\n\nb", "a\n \n\nb"},
        {"carriage returns and tabs end a run too", "a\n\r\n\n\t\n\nb", "a\n\r\n\n\t\n\nb"},
        {"paragraph closings collapse like newlines",
         "<w:p>a</w:p><w:p></w:p><w:p></w:p><w:p></w:p><w:p>b</w:p>", "a\n\nb"},
        {"trimming", " \t\n\r\v\f<w:p>  a  b  </w:p>\n\n ", "a  b"},
        {"unicode white space is trimmed, zero width space is not",
         "\xc2\xa0\xe3\x80\x80\xe2\x80\xa8\xc2\x85"
         "a\xe2\x80\x8b"
         "\xe2\x80\xa9",
         "a\xe2\x80\x8b"},
        {"japanese text", "<w:p><w:t>日本語の文書</w:t></w:p>", "日本語の文書"},
        {"empty", "", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PKWPlainTextFromOfficeXML(QString::fromUtf8(c.xml)), QString::fromUtf8(c.text))
            << c.name;
    }
}

// Entities have to be decoded after the other two steps. Decoded first, the escaped closing would
// become a real </w:p>, turn into a newline and be trimmed away, leaving just "x".
TEST(OfficeText, BreaksAreReplacedBeforeTagsAreStripped)
{
    // A closing tag spelled in the document's text is stored escaped: it is neither a break
    // nor a tag, and shows as written.
    EXPECT_EQ(PKWPlainTextFromOfficeXML("<w:p>&lt;/w:p&gt;</w:p><w:p>x</w:p>"),
              QStringLiteral("</w:p>\nx"));
}

TEST(OfficeText, FusedPassesGiveWhatTheSuccessivePassesGive)
{
    // Random texts built from pieces of every target, near misses, brackets and newlines, so
    // that targets meet, nest inside tags and touch each other's ends.
    const char *pieces[] = {
        "</w:p>",  "</a:p>",   "</text:p>", "</text:h>",
        "<w:br/>", "<w:br />", "<a:br/>",   "<text:line-break/>",
        "</tr>",   "<w:tab/>", "&lt;",      "&gt;",
        "&quot;",  "&apos;",   "&#39;",     "&amp;",
        "&#233;",  "&#x65e5;", "&#38;",     "&#",
        "&#x",     "3;",       "#",         "&",
        "<",       ">",        "</",        "<w:",
        "/>",      "\n",       "\n\n",      " ",
        "\t",      "a",        "lt;",       "amp;",
        "</w:p",   "<w:br",    "&am",       "\"",
        "日本",    "\xc2\xa0",
    };
    // The fixed seed makes each run build the same texts, so a failing round can be repeated.
    QRandomGenerator random(20240601);
    for (int round = 0; round < 20000; ++round) {
        QString xml;
        // The upper bound is exclusive: a text has 1 to 23 pieces.
        const int count = random.bounded(1, 24);
        for (int i = 0; i < count; ++i) {
            // The cast picks the int overload, whose exclusive bound keeps the index inside the
            // array. Neighbouring pieces can complete a target between them, as "</w:p" and ">"
            // do, or "&" and "lt;".
            xml += QString::fromUtf8(pieces[random.bounded(int(std::size(pieces)))]);
        }
        // An assertion, not an expectation: the test stops at the first text on which the two
        // disagree and prints that text, which is the input needed to look into the difference.
        ASSERT_EQ(PKWPlainTextFromOfficeXML(xml), PKWPlainTextFromOfficeXMLByPasses(xml))
            << xml.toStdString();
    }
}

// The first input is 174763 elements of 6 characters, 1048578 in all, just past 1 MiB. The empty
// QString it is compared with equals an empty result whether or not that result is null.
TEST(OfficeText, MarkupWithoutTextAndLongTextStayLinear)
{
    // 1 MiB of markup with no text reduces to nothing.
    EXPECT_EQ(PKWPlainTextFromOfficeXML(QStringLiteral("<w:p/>").repeated(174763)), QString());
    // The rules do not cut: that is the display's business.
    const QString longText = QStringLiteral("<w:p><w:t>0123456789</w:t></w:p>").repeated(10000);
    // Each paragraph gives ten digits and the newline of its closing tag, 11 units; trimming
    // removes the very last newline, which leaves 109999.
    EXPECT_EQ(PKWPlainTextFromOfficeXML(longText).size(), 10000 * 11 - 1);
}

}  // namespace
