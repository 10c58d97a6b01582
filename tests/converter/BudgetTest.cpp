// SPDX-License-Identifier: MIT
// What the readers build stays bounded whatever the document claims: property lists are
// measured before libplist builds them, a Word piece table is read for at most its text, every
// reader stops at the text budget, and the program limits its own address space. The bombs are
// made here, small; the hostile corpus previews larger ones under a memory limit.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "ConverterTestSupport.h"
#include "converter/Converter.h"
#include "converter/HtmlReader.h"
#include "converter/Memory.h"
#include "converter/PropertyListShape.h"
#include "converter/RtfReader.h"
#include "converter/TextLayout.h"
#include "converter/WebArchiveReader.h"
#include "converter/WordReader.h"

namespace pkw::converter {
namespace {

using test::ProcessResult;
using test::runTextutil;
using test::ScratchFolder;

void putBigEndian(std::string &out, std::uint64_t value, int width)
{
    for (int i = width - 1; i >= 0; --i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void putLittleEndian(std::string &out, size_t at, std::uint64_t value, int width)
{
    for (int i = 0; i < width; ++i) out[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A binary property list written object by object, references four bytes wide. Objects may
// refer to any object, themselves included, by the index add() answered for it.
class BinaryPropertyList {
public:
    std::uint32_t next() const { return static_cast<std::uint32_t>(_objects.size()); }

    std::uint32_t add(std::string head, std::vector<std::uint32_t> references = {})
    {
        _objects.push_back({std::move(head), std::move(references)});
        return next() - 1;
    }
    std::uint32_t string(const std::string &text) { return add(header(0x50, text.size()) + text); }
    std::uint32_t data(const std::string &bytes) { return add(header(0x40, bytes.size()) + bytes); }
    std::uint32_t array(const std::vector<std::uint32_t> &items)
    {
        return add(header(0xA0, items.size()), items);
    }
    std::uint32_t dictionary(const std::vector<std::pair<std::string, std::uint32_t>> &entries)
    {
        std::vector<std::uint32_t> keys;
        std::vector<std::uint32_t> values;
        for (const auto &[key, value] : entries) {
            keys.push_back(string(key));
            values.push_back(value);
        }
        keys.insert(keys.end(), values.begin(), values.end());
        return add(header(0xD0, entries.size()), keys);
    }

    // A web archive: its main resource a page, beside it `extra` under WebSubresources.
    std::uint32_t webArchive(std::uint32_t extra)
    {
        std::uint32_t main = dictionary({{"WebResourceData", data("<p>archived</p>")},
                                         {"WebResourceMIMEType", string("text/html")}});
        return dictionary({{"WebMainResource", main}, {"WebSubresources", extra}});
    }

    // The whole list; `declaredObjects` overrides the count the trailer gives.
    std::string bytes(std::uint32_t top, std::uint64_t declaredObjects = 0) const
    {
        std::string out = "bplist00";
        std::vector<std::uint64_t> offsets;
        for (const auto &object : _objects) {
            offsets.push_back(out.size());
            out += object.head;
            for (std::uint32_t reference : object.references) putBigEndian(out, reference, 4);
        }
        const std::uint64_t table = out.size();
        for (std::uint64_t offset : offsets) putBigEndian(out, offset, 8);
        out.append(6, '\0');
        out.push_back(8);  // offset size
        out.push_back(4);  // reference size
        putBigEndian(out, declaredObjects != 0 ? declaredObjects : _objects.size(), 8);
        putBigEndian(out, top, 8);
        putBigEndian(out, table, 8);
        return out;
    }

private:
    static std::string header(unsigned marker, size_t count)
    {
        std::string head;
        if (count < 15) {
            head.push_back(static_cast<char>(marker | count));
        } else {
            head.push_back(static_cast<char>(marker | 0x0F));
            head.push_back(0x12);
            putBigEndian(head, count, 4);
        }
        return head;
    }

    struct Object {
        std::string head;
        std::vector<std::uint32_t> references;
    };
    std::vector<Object> _objects;
};

// `layers` arrays, each referring twice to the next, over one string: 2^layers objects once
// every reference is copied.
std::uint32_t addLayers(BinaryPropertyList &list, int layers)
{
    std::uint32_t below = list.string("leaf");
    for (int i = 0; i < layers; ++i) below = list.array({below, below});
    return below;
}

// `depth` arrays, each holding the next, over one string.
std::uint32_t addChain(BinaryPropertyList &list, size_t depth)
{
    std::uint32_t below = list.string("leaf");
    for (size_t i = 0; i < depth; ++i) below = list.array({below});
    return below;
}

std::string xmlArchive(size_t depth, const std::string &filler = {})
{
    std::string nested;
    for (size_t i = 0; i < depth; ++i) nested += "<array>";
    for (size_t i = 0; i < depth; ++i) nested += "</array>";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>WebMainResource</key><dict><key>WebResourceData</key>"
           "<data>PHA+YXJjaGl2ZWQ8L3A+</data><key>WebResourceMIMEType</key>"
           "<string>text/html</string></dict>" +
           filler + "<key>WebSubresources</key>" + nested + "</dict></plist>\n";
}

struct ArchiveCase {
    const char *what;
    std::string bytes;
    const char *failure;  // nullptr: converts to "archived\n"
};

TEST(PropertyListShape, ArchivesTooLargeOrDeepToBuildAreRefused)
{
    std::vector<ArchiveCase> cases;
    {
        BinaryPropertyList list;
        cases.push_back({"objects in 64 layers, each referring twice to the next",
                         list.bytes(list.webArchive(addLayers(list, 64))), "expand too far"});
    }
    {
        BinaryPropertyList list;
        cases.push_back({"a few layers expand to a small tree",
                         list.bytes(list.webArchive(addLayers(list, 8))), nullptr});
    }
    {
        BinaryPropertyList list;
        std::uint32_t picture = list.data(std::string(65536, 'x'));
        cases.push_back(
            {"one picture referred to a thousand times",
             list.bytes(list.webArchive(list.array(std::vector<std::uint32_t>(1000, picture)))),
             "expand too far"});
    }
    {
        BinaryPropertyList list;
        std::uint32_t type = list.string("image/png");
        std::vector<std::uint32_t> resources;
        for (int i = 0; i < 20; ++i) {
            resources.push_back(list.dictionary(
                {{"WebResourceMIMEType", type}, {"WebResourceData", list.data("png")}}));
        }
        cases.push_back({"a string shared by every resource, as real archives share them",
                         list.bytes(list.webArchive(list.array(resources))), nullptr});
    }
    {
        BinaryPropertyList list;
        cases.push_back({"arrays 200 000 deep", list.bytes(list.webArchive(addChain(list, 200000))),
                         "nested too deep"});
    }
    {
        BinaryPropertyList list;
        std::uint32_t self = list.next();
        list.array({self});
        cases.push_back(
            {"an array that holds itself", list.bytes(list.webArchive(self)), "hold themselves"});
    }
    {
        BinaryPropertyList list;
        std::uint32_t root = list.webArchive(list.string("x"));
        cases.push_back({"a trailer claiming 2^40 objects",
                         list.bytes(root, std::uint64_t{1} << 40), "too many objects"});
    }
    cases.push_back({"XML arrays 200 000 deep", xmlArchive(200000), "nested too deep"});
    cases.push_back({"XML nesting a few levels", xmlArchive(3), nullptr});
    {
        std::string filler = "<!--";
        std::string empties = "<key>k</key><array>";
        std::string cdata = "<key>c</key><string><![CDATA[";
        for (int i = 0; i < 600; ++i) {
            filler += "<array>";
            empties += "<true/>";
            cdata += "<a>";
        }
        filler += "-->" + empties + "</array>" + cdata + "]]></string>";
        cases.push_back({"XML comments, CDATA sections and empty elements do not nest",
                         xmlArchive(2, filler), nullptr});
    }

    for (const auto &c : cases) {
        std::string error;
        auto text = convertWebArchiveToText(c.bytes, error);
        if (c.failure == nullptr) {
            ASSERT_TRUE(text.has_value()) << c.what << ": " << error;
            EXPECT_EQ("archived\n", *text) << c.what;
        } else {
            EXPECT_FALSE(text.has_value()) << c.what;
            EXPECT_NE(error.find(c.failure), std::string::npos) << c.what << ": " << error;
        }
    }
}

// Exactly kMaxPropertyListDepth levels pass, one more does not, in either form.
TEST(PropertyListShape, DepthBoundIsExact)
{
    for (size_t levels : {kMaxPropertyListDepth, kMaxPropertyListDepth + 1}) {
        const bool allowed = levels <= kMaxPropertyListDepth;
        BinaryPropertyList list;
        std::string binary = list.bytes(addChain(list, levels - 1));  // the string is a level
        std::string xml = "<plist>";
        for (size_t i = 1; i < levels; ++i) xml += "<array>";
        for (size_t i = 1; i < levels; ++i) xml += "</array>";
        xml += "</plist>";
        for (const std::string *bytes : {&binary, &xml}) {
            std::string error;
            EXPECT_EQ(allowed, checkPropertyListShape(*bytes, error))
                << levels << " levels, " << (bytes == &xml ? "XML" : "binary") << ": " << error;
        }
    }
}

// A compound file of 512-byte sectors holding the streams (each at least 4096 bytes, so none
// goes into the mini stream).
std::string compoundFile(const std::vector<std::pair<std::string, std::string>> &streams)
{
    constexpr size_t kSector = 512;
    constexpr std::uint32_t kEnd = 0xFFFFFFFE;
    std::string sectors;
    std::vector<std::uint32_t> fat;
    auto addChain = [&](std::string bytes) {
        const auto start = static_cast<std::uint32_t>(fat.size());
        bytes.resize((bytes.size() + kSector - 1) / kSector * kSector, '\0');
        const size_t count = bytes.size() / kSector;
        for (size_t i = 0; i < count; ++i)
            fat.push_back(i + 1 < count ? start + static_cast<std::uint32_t>(i) + 1 : kEnd);
        sectors += bytes;
        return start;
    };
    auto entry = [](const std::string &name, int type, std::uint32_t start, std::uint64_t size,
                    std::uint32_t child) {
        std::string e(128, '\0');
        for (size_t i = 0; i < name.size(); ++i) e[2 * i] = name[i];
        putLittleEndian(e, 0x40, 2 * (name.size() + 1), 2);
        e[0x42] = static_cast<char>(type);
        e[0x43] = 1;
        putLittleEndian(e, 0x44, 0xFFFFFFFF, 4);
        putLittleEndian(e, 0x48, 0xFFFFFFFF, 4);
        putLittleEndian(e, 0x4C, child, 4);
        putLittleEndian(e, 0x74, start, 4);
        putLittleEndian(e, 0x78, size, 8);
        return e;
    };
    std::string directory = entry("Root Entry", 5, kEnd, 0, 1);
    for (const auto &[name, bytes] : streams)
        directory += entry(name, 2, addChain(bytes), bytes.size(), 0xFFFFFFFF);
    const std::uint32_t firstDirectory = addChain(directory);
    const auto fatSectors = static_cast<std::uint32_t>((fat.size() + 1 + 126) / 127);
    const auto firstFat = static_cast<std::uint32_t>(fat.size());
    fat.insert(fat.end(), fatSectors, 0xFFFFFFFD);
    fat.resize(fatSectors * 128, 0xFFFFFFFF);
    std::string table(fat.size() * 4, '\0');
    for (size_t i = 0; i < fat.size(); ++i) putLittleEndian(table, 4 * i, fat[i], 4);
    sectors += table;

    std::string header(512, '\0');
    header.replace(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
    putLittleEndian(header, 0x18, 0x3E, 2);
    putLittleEndian(header, 0x1A, 3, 2);
    putLittleEndian(header, 0x1C, 0xFFFE, 2);
    putLittleEndian(header, 0x1E, 9, 2);
    putLittleEndian(header, 0x20, 6, 2);
    putLittleEndian(header, 0x2C, fatSectors, 4);
    putLittleEndian(header, 0x30, firstDirectory, 4);
    putLittleEndian(header, 0x38, 4096, 4);
    putLittleEndian(header, 0x3C, kEnd, 4);
    putLittleEndian(header, 0x44, kEnd, 4);
    for (std::uint32_t i = 0; i < 109; ++i)
        putLittleEndian(header, 0x4C + 4 * i, i < fatSectors ? firstFat + i : 0xFFFFFFFF, 4);
    return header + sectors;
}

// A Word 97 document whose 8-bit text lies at offset 1024 of its WordDocument stream, with a
// piece table of the given character positions (one more than there are pieces) and, for each
// piece, the offset of its text within `text`.
std::string wordDocument(const std::string &text, const std::vector<std::uint32_t> &positions,
                         const std::vector<std::uint32_t> &textOffsets, std::uint32_t ccpText)
{
    constexpr std::uint32_t kTextAt = 1024;
    std::string fib(kTextAt, '\0');
    putLittleEndian(fib, 0x00, 0xA5EC, 2);
    putLittleEndian(fib, 0x02, 0x00C1, 2);
    putLittleEndian(fib, 0x0A, 0x0200, 2);  // the table stream is 1Table
    putLittleEndian(fib, 0x20, 14, 2);      // csw, then 28 bytes
    putLittleEndian(fib, 0x3E, 22, 2);      // cslw, then 88 bytes
    putLittleEndian(fib, 0x40 + 12, ccpText, 4);
    putLittleEndian(fib, 0x98, 93, 2);  // cbRgFcLcb
    std::string plc((positions.size() + 2 * textOffsets.size()) * 4, '\0');
    for (size_t i = 0; i < positions.size(); ++i) putLittleEndian(plc, 4 * i, positions[i], 4);
    for (size_t i = 0; i < textOffsets.size(); ++i) {
        putLittleEndian(plc, 4 * positions.size() + 8 * i + 2,
                        0x40000000u | ((kTextAt + textOffsets[i]) * 2), 4);
    }
    std::string clx = "\x02";
    clx.append(4, '\0');
    putLittleEndian(clx, 1, plc.size(), 4);
    clx += plc;
    putLittleEndian(fib, 0x9A + 33 * 8, 0, 4);
    putLittleEndian(fib, 0x9A + 33 * 8 + 4, clx.size(), 4);
    std::string word = fib + text;
    word.resize(std::max<size_t>(word.size(), 4096), '\0');
    clx.resize(std::max<size_t>(clx.size(), 4096), '\0');
    return compoundFile({{"WordDocument", word}, {"1Table", clx}});
}

std::string repeated(const std::string &piece, size_t bytes)
{
    std::string out;
    while (out.size() < bytes) out += piece;
    out.resize(bytes);
    return out;
}

struct PieceCase {
    const char *what;
    std::vector<std::uint32_t> positions;
    std::vector<std::uint32_t> textOffsets;
    std::uint32_t ccpText;
    size_t expectedRepeats;  // of the 4096-character run; 0: filled to the text budget
};

TEST(WordPieces, ReadForAtMostTheTextAndTheBudget)
{
    constexpr std::uint32_t kRun = 4096;
    const std::string run = repeated("Words of one run. ", kRun - 1) + " ";
    std::vector<PieceCase> cases = {
        {"two pieces covering the text once", {0, 2048, kRun}, {0, 2048}, kRun, 1},
    };
    {
        // Pieces whose positions go back to the start: together far more than ccpText (two
        // runs' worth), which is all of them that is read.
        PieceCase back{"pieces going back over the text", {}, {}, 2 * kRun, 2};
        for (int i = 0; i < 1000; ++i) {
            back.positions.push_back(i % 2 == 0 ? 0 : kRun);
            back.textOffsets.push_back(0);
        }
        back.positions.push_back(kRun);
        cases.push_back(back);
    }
    {
        // Each piece a new range of positions but the same run of text: 8 MiB of text from a
        // few kilobytes.
        PieceCase same{"every piece repeating one run", {}, {}, 2048 * kRun, 0};
        for (std::uint32_t i = 0; i <= 2048; ++i) same.positions.push_back(i * kRun);
        same.textOffsets.assign(2048, 0);
        cases.push_back(same);
    }
    for (const auto &c : cases) {
        std::string error;
        auto text =
            convertWordToText(wordDocument(run, c.positions, c.textOffsets, c.ccpText), error);
        ASSERT_TRUE(text.has_value()) << c.what << ": " << error;
        if (c.expectedRepeats > 0) {
            std::string expected = repeated(run, c.expectedRepeats * kRun);
            finishText(expected);
            EXPECT_EQ(expected, *text) << c.what;
        } else {
            EXPECT_LE(text->size(), kMaxTextBytes + 1) << c.what;
            EXPECT_GE(text->size(), kMaxTextBytes - kRun) << c.what;
            EXPECT_EQ(repeated(run, text->size() - 1), text->substr(0, text->size() - 1)) << c.what;
        }
    }
}

struct BudgetCase {
    const char *what;
    std::string document;
    const char *extension;
    std::string line;  // the text is this line, again and again
};

// Whatever the format, a reader stops at the text budget and hands over the text it made, cut
// at a line it began (the last one may be short), never inside a character.
TEST(TextBudget, EveryReaderStopsAtTheBudget)
{
    const std::string line = "Ünïcode words on a line of their own\n";
    const size_t lines = 3 * kMaxTextBytes / line.size();
    std::string rtf = "{\\rtf1\\ansi ";
    std::string html = "<html><body>";
    for (size_t i = 0; i < lines; ++i) {
        rtf += "\\u220?n\\u239?code words on a line of their own\\par ";
        html += "<p>Ünïcode words on a line of their own</p>";
    }
    rtf += "}";
    html += "</body></html>";
    const BudgetCase cases[] = {
        {"RTF", rtf, "rtf", line},
        {"HTML", html, "html", "Ünïcode words on a line of their own\n\n"},
    };
    for (const auto &c : cases) {
        Conversion conversion = convertDocumentBytes(c.document, c.extension);
        ASSERT_TRUE(conversion.text.has_value()) << c.what << ": " << conversion.error;
        const std::string &text = *conversion.text;
        EXPECT_LE(text.size(), kMaxTextBytes + 1) << c.what;
        EXPECT_GE(text.size(), kMaxTextBytes - c.line.size()) << c.what;
        // All of it the line over and over, the last one perhaps cut at a character.
        std::string body = text.substr(0, text.size() - 1);
        EXPECT_EQ(repeated(c.line, body.size()), body) << c.what;
    }
}

TEST(TextBudget, CutsAtACharacter)
{
    const struct {
        const char *what;
        std::string text;
        size_t limit;
        std::string expected;
    } cases[] = {
        {"under the limit", "abc", 3, "abc"},
        {"ASCII", "abcdef", 4, "abcd"},
        {"inside a three-byte character", "ab日本", 4, "ab"},
        {"right after a character", "ab日本", 5, "ab日"},
        {"inside a four-byte character", "a😀", 3, "a"},
    };
    for (const auto &c : cases) {
        std::string text = c.text;
        EXPECT_EQ(c.text != c.expected, cutText(text, c.limit)) << c.what;
        EXPECT_EQ(c.expected, text) << c.what;
    }
}

// A page larger than the reader reads: its start is read, and a character cut by the end of
// that start does not make the page look like another encoding.
TEST(HtmlReader, ReadsTheStartOfAVeryLargePage)
{
    std::string page = "<p>caf\xC3\xA9</p><p>";
    page.append(kMaxPageBytes - page.size() - 1, ' ');
    page += "日本</p><p>never read</p>";  // 日 straddles the end of what is read
    auto text = convertHTMLToText(page);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ("caf\xC3\xA9\n", *text);
}

// The address space the process has mapped already (VmSize), in bytes; 0 when unknown.
size_t mappedBytes()
{
    std::string status = test::readWholeFile("/proc/self/status");
    size_t at = status.find("VmSize:");
    return at == std::string::npos ? 0 : std::strtoull(status.c_str() + at + 7, nullptr, 10) * 1024;
}

// The bound lowers the limit, never raises it, and makes an allocation past it fail. Checked in
// a child: past the bound, the child's own allocations fail, not the test's. The bound is set
// just above what the child has mapped, whatever the tests before it (or valgrind) took.
TEST(AddressSpace, LimitMakesLargerAllocationsFail)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer keeps its unbounded address space";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "the address sanitizer keeps its unbounded address space";
#endif
#endif
    constexpr size_t kRoom = size_t{64} << 20;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const size_t mapped = mappedBytes();
        if (mapped == 0)
            _exit(10);
        const size_t bound = mapped + kRoom;
        rlimit limit{};
        if (!limitAddressSpace(bound) || getrlimit(RLIMIT_AS, &limit) != 0 ||
            limit.rlim_cur != bound)
            _exit(11);
        if (!limitAddressSpace(bound + kRoom) || getrlimit(RLIMIT_AS, &limit) != 0 ||
            limit.rlim_cur != bound)
            _exit(12);  // raised it
        void *small = std::malloc(kRoom / 8);
        void *large = std::malloc(2 * kRoom);
        _exit(small == nullptr ? 13 : large != nullptr ? 14 : 0);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    // 11, 12: the limit is not as set; 13: the room below it is not usable; 14: no bound.
    EXPECT_EQ(0, WEXITSTATUS(status));
}

// The program fails a structural bomb cleanly: status 1, the reason, no text.
TEST(TextutilBudget, ProgramRefusesBombsCleanly)
{
    ScratchFolder scratch;
    BinaryPropertyList layers;
    BinaryPropertyList deep;
    const struct {
        std::string name;
        std::string bytes;
        const char *reason;
    } cases[] = {
        {"layers.webarchive", layers.bytes(layers.webArchive(addLayers(layers, 64))),
         "expand too far"},
        {"deep.webarchive", deep.bytes(deep.webArchive(addChain(deep, 100000))), "nested too deep"},
        {"deep-xml.webarchive", xmlArchive(200000), "nested too deep"},
    };
    for (const auto &c : cases) {
        ProcessResult result =
            runTextutil({"-convert", "txt", "-stdout", "--", scratch.write(c.name, c.bytes)});
        EXPECT_EQ(1, result.exitStatus) << c.name;
        EXPECT_TRUE(result.standardOutput.empty()) << c.name;
        EXPECT_NE(result.standardError.find(c.reason), std::string::npos)
            << c.name << ": " << result.standardError;
    }
}

}  // namespace
}  // namespace pkw::converter
