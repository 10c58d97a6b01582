// SPDX-License-Identifier: MIT
// A web page pulled a piece at a time: checked as UTF-8 piece by piece (a character cut between
// two pieces checked whole), parsed as it comes, and read only as far as its text needs. Its
// text must be the in-memory reading's for every page but one whose text fills the budget and
// whose bytes past the part read are not UTF-8.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ConverterTestSupport.h"
#include "converter/Converter.h"
#include "converter/HtmlReader.h"
#include "converter/MarkupReaders.h"
#include "converter/TextEncoding.h"
#include "converter/TextLayout.h"

namespace pkw::converter {
namespace {

using namespace std::string_literals;
using test::ProcessResult;
using test::runTextutil;
using test::ScratchFolder;

constexpr size_t kPiece = size_t{64} << 10;  // what the reader pushes to the parser at a time

// The pieces' checks agree with one check of the whole, for every cut into two and three
// pieces and for one byte at a time.
TEST(UTF8Checker, PiecesAgreeWithTheWhole)
{
    const std::string cases[] = {
        "plain ascii text",
        "caf\xC3\xA9 日本語 \xF0\x9F\x98\x80 end",
        "\xF0\x9F\x98\x80\xF0\x9F\x98\x80",
        "cut at the end \xE6\x97",
        "cut lead \xF0",
        "bad continuation \xE6\x41\x42",
        "overlong \xC0\xAF here",
        "surrogate \xED\xA0\x80",
        "past U+10FFFF \xF4\x90\x80\x80",
        "lone continuation \x80 x",
        "\xFF never UTF-8",
        "latin-1 caf\xE9",
        "E0 needs A0: \xE0\x80\x80",
        "one too many continuations \xE6\x97\xA5\xA5",
    };
    const auto checkPieces = [](const std::vector<std::string_view> &pieces) {
        UTF8Checker checker;
        bool valid = true;
        for (std::string_view piece : pieces) valid = checker.check(piece) && valid;
        return valid && checker.finish();
    };
    for (const std::string &bytes : cases) {
        const bool whole = isValidUTF8(bytes);
        const std::string_view view(bytes);
        std::vector<std::string_view> single;
        for (size_t i = 0; i < bytes.size(); ++i) single.push_back(view.substr(i, 1));
        EXPECT_EQ(whole, checkPieces(single)) << bytes << ", a byte at a time";
        for (size_t i = 0; i <= bytes.size(); ++i) {
            for (size_t j = i; j <= bytes.size(); ++j) {
                const bool pieces =
                    checkPieces({view.substr(0, i), view.substr(i, j - i), view.substr(j)});
                EXPECT_EQ(whole, pieces) << bytes << ", cut at " << i << " and " << j;
            }
        }
    }
}

// A page in memory, handed out in reads of the sizes given, in turn; counts what it gave.
struct MemoryPage {
    std::string_view rest;
    std::vector<size_t> sizes;
    size_t next = 0;
    size_t given = 0;
    bool fail = false;  // fails the first read instead

    static long read(void *context, char *buffer, size_t size)
    {
        auto *page = static_cast<MemoryPage *>(context);
        if (page->fail)
            return -1;
        const size_t n =
            std::min({size, page->rest.size(), page->sizes[page->next++ % page->sizes.size()]});
        std::memcpy(buffer, page->rest.data(), n);
        page->rest.remove_prefix(n);
        page->given += n;
        return static_cast<long>(n);
    }
};

std::string copies(std::string_view piece, size_t count)
{
    std::string out;
    out.reserve(piece.size() * count);
    for (size_t i = 0; i < count; ++i) out += piece;
    return out;
}

// Pads `page` with a comment up to `size` bytes (never shown, never UTF-8 trouble).
std::string paddedTo(std::string page, size_t size)
{
    page += "<!--";
    page.append(size - page.size() - 3, ' ');
    page += "-->";
    return page;
}

// More text than the budget, with non-ASCII in every line.
std::string pageFillingTheBudget()
{
    return "<html><body>" + copies("<p>Ünïcode words on a line, café</p>\n", kMaxTextBytes / 20);
}

// Where two texts first differ, with some of each from there: a text here may be a megabyte,
// and a failed EXPECT_EQ would print (and line-diff) all of it.
::testing::AssertionResult sameText(const std::string &expected, const std::string &actual)
{
    if (expected == actual)
        return ::testing::AssertionSuccess();
    const size_t at = static_cast<size_t>(
        std::mismatch(expected.begin(), expected.begin() + std::min(expected.size(), actual.size()),
                      actual.begin())
            .first -
        expected.begin());
    const size_t from = at > 40 ? at - 40 : 0;
    return ::testing::AssertionFailure()
           << "texts of " << expected.size() << " and " << actual.size() << " bytes differ at byte "
           << at << "\n  expected: \"" << expected.substr(from, 120) << "\"\n    actual: \""
           << actual.substr(from, 120) << "\"";
}

const std::string kShiftJIS = "\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x82\xA9\x82\xC8";  // 日本語のかな
const std::string kEUCJP = "\xC6\xFC\xCB\xDC\xB8\xEC\xA4\xCE\xA4\xAB\xA4\xCA";

enum class Reading {
    AsInMemory,  // the text of the in-memory reading (convertHTMLToText) of the same bytes
    AsUTF8,      // the text of the in-memory reading of `utf8Page`, where it differs from that
};

struct StreamCase {
    const char *what;
    std::string page;
    Reading reading;
    std::string shows;  // part of the expected text, which tells which charset was read
    std::string utf8Page = {};
};

std::vector<StreamCase> streamCases()
{
    const std::string budget = pageFillingTheBudget();
    std::vector<StreamCase> cases = {
        {"a three-byte character cut between the first two pieces",
         "<p>" + std::string(kPiece - 3 - 1, 'a') + "日本</p>", Reading::AsInMemory, "a日本"},
        {"a four-byte character cut between pieces after a byte order mark",
         "\xEF\xBB\xBF<p>" + std::string(kPiece - 3 - 2, 'a') + "\xF0\x9F\x98\x80</p>",
         Reading::AsInMemory, "a\xF0\x9F\x98\x80"},
        {"a character cut at every one of many piece ends",
         "<pre>" + copies("日本語", 3 * kPiece / 9 + 5) + "</pre>", Reading::AsInMemory,
         "日本語日本語"},
        {"a character cut short by the page's end",
         paddedTo("<p>日本</p>", kPiece + 100) + "<p>x\xE6\x97", Reading::AsInMemory,
         "\xC3\xA6\xE2\x80\x94"},  // read as windows-1252: æ—
        {"an invalid byte early: windows-1252 after all",
         paddedTo("<p>caf\xC3\xA9</p>", kPiece + 100) + "<p>caf\xE9</p>", Reading::AsInMemory,
         "caf\xC3\x83\xC2\xA9"},  // the UTF-8 é read as windows-1252: Ã©
        {"an invalid byte early: Shift JIS undeclared",
         paddedTo("<p>x</p>", kPiece + 100) + "<p>" + kShiftJIS + "</p>", Reading::AsInMemory,
         "日本語のかな"},
        {"declared Shift JIS", "<meta charset=\"shift_jis\"><p>" + kShiftJIS + "</p>",
         Reading::AsInMemory, "日本語のかな"},
        {"declared EUC-JP through http-equiv",
         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=EUC-JP\"><p>" + kEUCJP,
         Reading::AsInMemory, "日本語のかな"},
        {"declared windows-1252 over valid UTF-8", "<meta charset=iso-8859-1><p>caf\xC3\xA9</p>",
         Reading::AsInMemory, "caf\xC3\x83\xC2\xA9"},
        {"declared UTF-8 with an invalid byte after the first piece",
         paddedTo("<meta charset=utf-8><p>caf\xC3\xA9</p>", kPiece + 100) + "<p>caf\xE9</p>",
         Reading::AsInMemory, "caf\xEF\xBF\xBD"},  // kept UTF-8, the byte replaced
        {"a declaration past the first 8 KiB counts for nothing",
         paddedTo("<p>x</p>", 9000) + "<meta charset=utf-8><p>caf\xE9</p>", Reading::AsInMemory,
         "caf\xC3\xA9"},
        {"UTF-16 by its byte order mark", "\xFF\xFE<\0p\0>\0\xE5\x65\x2C\x67"s, Reading::AsInMemory,
         "日本"},
        {"an empty page", "", Reading::AsInMemory, ""},
        {"nothing but white space", " \r\n\t ", Reading::AsInMemory, ""},
        {"a page whose text fills the budget", budget, Reading::AsInMemory, "café"},
        {"an invalid byte early in a page whose text fills the budget",
         paddedTo("<p>x</p>", kPiece + 100) + "<p>\xE9</p>" + budget, Reading::AsInMemory,
         "caf\xC3\x83\xC2\xA9"},
        {"not UTF-8 only after the text is complete", budget + "<p>caf\xE9</p>", Reading::AsUTF8,
         "Ünïcode words on a line, café", budget + "<p>cafe</p>"},
    };
    // Larger than the most that is read, with little text: read to the bound.
    std::string large = paddedTo("<p>caf\xC3\xA9</p>", kMaxPageBytes - 1) + "日本</p>";
    cases.push_back({"a character cut by the bound on what is read", large, Reading::AsInMemory,
                     "caf\xC3\xA9"});
    cases.push_back({"not UTF-8 only past the bound",
                     paddedTo("<p>caf\xC3\xA9</p>", kMaxPageBytes) + "<p>caf\xE9</p>",
                     Reading::AsInMemory, "caf\xC3\xA9"});
    return cases;
}

std::string expectedText(const StreamCase &c)
{
    return convertHTMLToText(c.reading == Reading::AsUTF8 ? c.utf8Page : c.page).value_or("?");
}

// In process, from memory: heads of several sizes, then reads of several sizes.
TEST(PageStream, ReadsAsTheWholePageInMemoryReads)
{
    const struct {
        size_t head;
        std::vector<size_t> reads;
    } sources[] = {
        {0, {size_t{1} << 30}},
        {100, {7, 4093, kPiece + 1}},
        {kPiece, {kPiece}},
    };
    for (const StreamCase &c : streamCases()) {
        const std::string expected = expectedText(c);
        EXPECT_NE(expected.find(c.shows), std::string::npos) << c.what << ":\n"
                                                             << expected.substr(0, 200);
        if (c.reading == Reading::AsUTF8) {
            EXPECT_FALSE(sameText(expected, convertHTMLToText(c.page).value_or("?")))
                << c.what << ": the in-memory reading is the same";
        }
        for (const auto &source : sources) {
            const std::string_view page(c.page);
            const std::string_view head = page.substr(0, std::min(source.head, page.size()));
            MemoryPage rest{page.substr(head.size()), source.reads};
            bool readFailed = true;
            auto text = convertHTMLPageToText({head, MemoryPage::read, &rest}, readFailed);
            EXPECT_FALSE(readFailed) << c.what;
            ASSERT_TRUE(text.has_value()) << c.what;
            EXPECT_TRUE(sameText(expected, *text))
                << c.what << ", a head of " << head.size() << ", reads of " << source.reads[0];
            // Never past the bound, one byte more telling that the page goes on.
            EXPECT_LE(head.size() + rest.given, kMaxPageBytes + 1) << c.what;
        }
    }
}

// Through the file and through the program with its module, as the preview runs it.
TEST(PageStream, FilesReadAsTheWholePageInMemory)
{
    ScratchFolder scratch;
    for (const StreamCase &c : streamCases()) {
        const std::string path = scratch.write("page.html", c.page);
        Conversion conversion = convertDocumentAtPath(path);
        ProcessResult result = runTextutil({"-convert", "txt", "-stdout", "--", path});
        if (c.page.empty()) {
            EXPECT_FALSE(conversion.text.has_value()) << c.what;
            EXPECT_EQ("empty file", conversion.error) << c.what;
            EXPECT_EQ(1, result.exitStatus) << c.what;
            EXPECT_NE(result.standardError.find("empty file"), std::string::npos) << c.what;
            continue;
        }
        const std::string expected = expectedText(c);
        ASSERT_TRUE(conversion.text.has_value()) << c.what << ": " << conversion.error;
        EXPECT_TRUE(sameText(expected, *conversion.text)) << c.what;
        EXPECT_EQ(0, result.exitStatus) << c.what << ": " << result.standardError;
        EXPECT_TRUE(sameText(expected, result.standardOutput)) << c.what;
    }
}

// A page whose text fills the budget early is read not much further; a page whose text never
// does is read to the end.
TEST(PageStream, ReadsOnlyAsFarAsTheTextNeeds)
{
    const std::string budget = pageFillingTheBudget();
    const struct {
        const char *what;
        std::string page;
        bool toTheEnd;
    } cases[] = {
        {"text filling the budget, then much more", budget + copies(budget, 3), false},
        {"a large page of little text", paddedTo("<p>x</p>", 3 * kMaxTextBytes), true},
    };
    for (const auto &c : cases) {
        MemoryPage rest{c.page, {kPiece}};
        bool readFailed = true;
        auto text = convertHTMLPageToText({{}, MemoryPage::read, &rest}, readFailed);
        ASSERT_TRUE(text.has_value()) << c.what;
        if (c.toTheEnd) {
            EXPECT_EQ(c.page.size(), rest.given) << c.what;
        } else {
            EXPECT_LT(rest.given, budget.size() + 2 * kPiece) << c.what;
        }
    }
}

// A source that fails fails the conversion, whatever was read before; no text comes.
TEST(PageStream, FailingSourceFailsTheConversion)
{
    for (const std::string &head : {""s, "<p>x</p>"s, std::string(kPiece + 10, ' ')}) {
        MemoryPage rest{"<p>more</p>", {kPiece}};
        rest.fail = true;
        bool readFailed = false;
        EXPECT_FALSE(convertHTMLPageToText({head, MemoryPage::read, &rest}, readFailed))
            << head.size();
        EXPECT_TRUE(readFailed) << head.size();
        Conversion conversion = convertHTMLPage({head, MemoryPage::read, &rest});
        EXPECT_FALSE(conversion.text.has_value()) << head.size();
        EXPECT_FALSE(conversion.error.empty()) << head.size();
    }
}

}  // namespace
}  // namespace pkw::converter
