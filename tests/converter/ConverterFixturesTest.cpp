// SPDX-License-Identifier: MIT
// Every fixture document against its expected text (the .txt beside it), or against the reason
// it must fail.
#include <gtest/gtest.h>

#include <ostream>

#include "ConverterTestSupport.h"
#include "converter/Converter.h"

namespace pkw::converter {
namespace {

using test::fixturePath;
using test::readWholeFile;

// Feeds documents through convertDocumentAtPath and checks the Conversion that comes back. Rows of
// kFixtures become parameterised tests: a null failure asks for an exact match with an
// expected-text file, any other value for an error that contains it. A second test searches
// Japanese documents for a fixed sentence, without relying on those expected-text files. The last
// test hands short byte strings and extensions to sniffDocumentFormat and touches no disk.
struct FixtureCase {
    const char *name;
    const char *failure;  // nullptr: converts to <name>.txt; else a part of the error
};

// GoogleTest finds this operator by argument-dependent lookup when it prints a parameter, so it
// has to stay in the namespace of FixtureCase. Without it, a failing row would be shown as raw
// bytes instead of its path.
std::ostream &operator<<(std::ostream &out, const FixtureCase &c)
{
    return out << c.name;
}

// A converting row needs a non-empty expected file at its own path plus .txt: html/layout.html is
// compared with html/layout.html.txt. Failure fragments are matched case-sensitively, anywhere in
// the error.
const FixtureCase kFixtures[] = {
    // HTML: layout, every way a page names its encoding, broken markup.
    {"html/layout.html", nullptr},
    {"html/utf8-ja.html", nullptr},
    {"html/shiftjis-http-equiv.html", nullptr},
    {"html/eucjp-meta-charset.htm", nullptr},
    {"html/shiftjis-undeclared.htm", nullptr},
    {"html/utf16le-bom.html", nullptr},
    {"html/windows1252-undeclared.html", nullptr},
    {"html/broken-markup.html", nullptr},
    {"html/plain-text-named.htm", nullptr},
    // RTF: hand-made cases and one from a real writer.
    {"rtf/layout.rtf", nullptr},
    {"rtf/ja-ansicpg932.rtf", nullptr},
    {"rtf/ja-fcharset128.rtf", nullptr},
    {"rtf/ja-literal-trail.rtf", nullptr},
    {"rtf/ja-unicode.rtf", nullptr},
    {"rtf/cyrillic-ansicpg1251.rtf", nullptr},
    {"rtf/writer-report.rtf", nullptr},
    {"rtf/deep-nesting.rtf", nullptr},
    {"rtf/truncated.rtf", nullptr},  // what came before the cut
    {"rtf/not-rtf.rtf", "not an RTF document"},
    // RTFD packages.
    {"rtfd/note.rtfd", nullptr},
    {"rtfd/no-text.rtfd", "without TXT.rtf"},
    // Web archives.
    {"webarchive/utf8.webarchive", nullptr},
    {"webarchive/shiftjis.webarchive", nullptr},
    {"webarchive/plain-text.webarchive", nullptr},
    {"webarchive/no-main-resource.webarchive", "without a main resource"},
    {"webarchive/image.webarchive", "not a page"},
    {"webarchive/not-a-plist.webarchive", "not a web archive"},
    // Found by fuzzing: a string with a NUL inside made libplist's getter abort.
    {"webarchive/fuzz-string-with-nul.webarchive", "not a page"},
    // Word 97-2003, and files named .doc that are something else.
    {"doc/report.doc", nullptr},
    {"doc/latin.doc", nullptr},
    {"doc/latin-8bit.doc", nullptr},
    {"doc/really-rtf.doc", nullptr},
    {"doc/really-html.doc", nullptr},
    {"doc/encrypted.doc", "encrypted"},
    {"doc/word95.doc", "Word 6/95"},
    {"doc/truncated.doc", "compound file"},
    {"doc/spreadsheet.doc", "not a Word document"},
    {"doc/plain-text.doc", "not a compound file"},
    // Empty files of every kind.
    {"empty/empty.doc", "empty file"},
    {"empty/empty.rtf", "empty file"},
    {"empty/empty.html", "empty file"},
};

class ConverterFixtures : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(ConverterFixtures, ConvertsToExpectedTextOrFails)
{
    const FixtureCase &c = GetParam();
    Conversion conversion = convertDocumentAtPath(fixturePath(c.name));
    if (c.failure == nullptr) {
        // ASSERT ends the test here, because dereferencing an empty optional below would be
        // undefined.
        ASSERT_TRUE(conversion.text.has_value()) << conversion.error;
        std::string expected = readWholeFile(fixturePath(std::string(c.name) + ".txt"));
        // readWholeFile gives an empty string for a file it cannot open, so an empty result is
        // taken as a missing file. A fixture that converts to nothing therefore cannot be listed
        // with a null failure.
        ASSERT_FALSE(expected.empty()) << "missing expected text for " << c.name;
        EXPECT_EQ(expected, *conversion.text);
    } else {
        // The message is evaluated only if the expectation fails, which is exactly when text holds
        // a value to dereference.
        EXPECT_FALSE(conversion.text.has_value()) << *conversion.text;
        EXPECT_NE(conversion.error.find(c.failure), std::string::npos) << conversion.error;
    }
}

// The prefix names the suite Fixtures/ConverterFixtures, which keeps it apart from the plain TEST
// suite ConverterFixtures below.
INSTANTIATE_TEST_SUITE_P(Fixtures, ConverterFixtures, ::testing::ValuesIn(kFixtures),
                         [](const auto &info) {
                             std::string name = info.param.name;
                             for (char &ch : name) {
                                 // Test names may hold only letters, digits and underscores, so
                                 // html/utf8-ja.html becomes html_utf8_ja_html. Paths must stay
                                 // distinct after this, as duplicate names are rejected. The cast
                                 // matters because isalnum is undefined for negative char values.
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             }
                             return name;
                         });

// The Japanese fixtures must all say the same sentence, whatever their format and encoding.
TEST(ConverterFixtures, JapaneseComesOutInEveryFormat)
{
    const std::string sentence = "日本語のテキスト、ひらがなとカタカナ。";
    for (const char *name :
         {"html/utf8-ja.html", "html/shiftjis-http-equiv.html", "html/eucjp-meta-charset.htm",
          "html/shiftjis-undeclared.htm", "html/utf16le-bom.html", "rtf/ja-ansicpg932.rtf",
          "rtf/ja-fcharset128.rtf", "rtf/ja-unicode.rtf", "webarchive/utf8.webarchive",
          "webarchive/shiftjis.webarchive", "doc/really-html.doc"}) {
        Conversion conversion = convertDocumentAtPath(fixturePath(name));
        ASSERT_TRUE(conversion.text.has_value()) << name << ": " << conversion.error;
        EXPECT_NE(conversion.text->find(sentence), std::string::npos) << name << ":\n"
                                                                      << *conversion.text;
    }
    for (const char *name : {"doc/report.doc", "rtf/writer-report.rtf"}) {
        Conversion conversion = convertDocumentAtPath(fixturePath(name));
        ASSERT_TRUE(conversion.text.has_value()) << name << ": " << conversion.error;
        EXPECT_NE(conversion.text->find("日本語の段落です。ひらがな、カタカナ、漢字。"),
                  std::string::npos)
            << name;
    }
}

struct SniffCase {
    const char *bytes;
    const char *extension;
    DocumentFormat format;
};

// Content decides first; the extension only where the content says nothing.
TEST(DocumentFormat, ContentFirstExtensionSecond)
{
    // Leading white space or a UTF-8 byte order mark does not hide a signature. An XML declaration
    // alone settles nothing: with an html element after it the answer is HTML, with a plist the
    // extension decides, and txt gives Unknown.
    const SniffCase cases[] = {
        {"{\\rtf1 x}", "doc", DocumentFormat::RTF},
        {"  \r\n{\\rtf1 x}", "html", DocumentFormat::RTF},
        {"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1rest", "rtf", DocumentFormat::Word},
        {"bplist00...", "html", DocumentFormat::WebArchive},
        {"<!DOCTYPE html><p>x", "doc", DocumentFormat::HTML},
        {"\xEF\xBB\xBF<html>", "rtf", DocumentFormat::HTML},
        {"<?xml version=\"1.0\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\">", "doc",
         DocumentFormat::HTML},
        {"plain words", "HTM", DocumentFormat::HTML},
        {"plain words", "rtf", DocumentFormat::RTF},
        {"plain words", "doc", DocumentFormat::Word},
        {"plain words", "webarchive", DocumentFormat::WebArchive},
        {"plain words", "txt", DocumentFormat::Unknown},
        {"<?xml version=\"1.0\"?><plist>", "txt", DocumentFormat::Unknown},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.format, sniffDocumentFormat(c.bytes, c.extension))
            << c.bytes << " ." << c.extension;
    }
    // The empty content leaves only the extension and the folder flag to give RTFD.
    EXPECT_EQ(DocumentFormat::RTFD, sniffDocumentFormat("", "rtfd", /*isFolder=*/true));
}

}  // namespace
}  // namespace pkw::converter
