// SPDX-License-Identifier: MIT
// The compound file and Word readers against damaged containers: each broken structure fails
// with a reason, and no cut or flipped byte makes them read outside the input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "ConverterTestSupport.h"
#include "converter/CompoundFile.h"
#include "converter/WordReader.h"

namespace pkw::converter {
namespace {

using test::fixturePath;
using test::readWholeFile;

std::uint32_t get32(const std::string &b, size_t at)
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

void put32(std::string &b, size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

class DamagedCompoundFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        _original = readWholeFile(fixturePath("doc/report.doc"));
        ASSERT_GT(_original.size(), 4096u);
        std::string error;
        ASSERT_TRUE(convertWordToText(_original, error).has_value()) << error;
    }

    // Answers the error the Word reader gives for the damaged bytes; fails the test if they
    // converted.
    std::string errorFor(const std::string &bytes)
    {
        std::string error;
        auto text = convertWordToText(bytes, error);
        EXPECT_FALSE(text.has_value());
        return error;
    }

    std::string _original;
};

TEST_F(DamagedCompoundFile, BrokenStructuresFailWithAReason)
{
    std::string badSectorSize = _original;
    badSectorSize[0x1E] = 13;
    EXPECT_NE(errorFor(badSectorSize).find("sector size"), std::string::npos);

    std::string directoryOutside = _original;
    put32(directoryOutside, 0x30, 0x00FFFFF0);
    EXPECT_NE(errorFor(directoryOutside).find("broken sector chain"), std::string::npos);

    // The directory's allocation entry pointing back at itself.
    std::string looping = _original;
    std::uint32_t directorySector = get32(_original, 0x30);
    std::uint32_t firstFatSector = get32(_original, 0x4C);
    size_t fatEntry = (firstFatSector + 1) * 512 + 4 * directorySector;
    ASSERT_NE(get32(looping, fatEntry), directorySector);
    put32(looping, fatEntry, directorySector);
    // A one-sector directory now loops; a longer one is cut short by it. Either way no hang.
    std::string loopError = errorFor(looping);
    EXPECT_FALSE(loopError.empty());

    std::string tooManyFatSectors = _original;
    put32(tooManyFatSectors, 0x2C, 0x7FFFFFFF);
    EXPECT_NE(errorFor(tooManyFatSectors).find("impossible"), std::string::npos);

    // The WordDocument stream claiming more bytes than the file has.
    std::string oversized = _original;
    bool patched = false;
    for (size_t at = 512; at + 128 <= oversized.size(); at += 128) {
        if (oversized.compare(at, 24, std::string("W\0o\0r\0d\0D\0o\0c\0u\0m\0e\0n\0t\0", 24)) ==
            0) {
            put32(oversized, at + 120, 0x7FFFFFF0);
            patched = true;
        }
    }
    ASSERT_TRUE(patched);
    EXPECT_NE(errorFor(oversized).find("larger than the file"), std::string::npos);

    EXPECT_NE(errorFor(_original.substr(0, 511)).find("truncated"), std::string::npos);
}

TEST_F(DamagedCompoundFile, EveryCutFailsOrConvertsWithoutReadingOutside)
{
    for (size_t length = 0; length < _original.size(); length += 97) {
        std::string error;
        auto text = convertWordToText(std::string_view(_original).substr(0, length), error);
        if (!text) {
            EXPECT_FALSE(error.empty()) << "cut at " << length;
        }
    }
}

TEST_F(DamagedCompoundFile, FlippedBytesNeverCrash)
{
    std::mt19937 random(20240601);
    std::uniform_int_distribution<size_t> position(0, _original.size() - 1);
    std::uniform_int_distribution<int> value(0, 255);
    size_t converted = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string damaged = _original;
        for (int flips = 0; flips < 4; ++flips)
            damaged[position(random)] = static_cast<char>(value(random));
        std::string error;
        if (convertWordToText(damaged, error))
            ++converted;
    }
    // Most single flips land in text or padding and leave a readable document.
    EXPECT_GT(converted, 0u);
}

// A version 3 compound file (512-byte sectors) holding one stream "Big" of `size` bytes whose
// i-th sector is file sector slots[i] (the allocation table is sector 0, the directory 1).
// Sectors no stream uses hold junk. With cutAfterStream, the file ends at the stream's last
// byte, in the middle of its last sector.
std::string compoundFileWith(const std::string &stream, const std::vector<std::uint32_t> &slots,
                             bool cutAfterStream = false)
{
    constexpr std::uint32_t kEnd = 0xFFFFFFFE;
    std::uint32_t sectors = 2;
    for (std::uint32_t slot : slots) sectors = std::max(sectors, slot + 1);
    std::string file(512 * (1 + sectors), '\x5A');
    file.replace(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
    std::fill(file.begin() + 8, file.begin() + 512, '\0');
    file[0x18] = 0x3E, file[0x1A] = 3, file[0x1C] = '\xFE', file[0x1D] = '\xFF';
    file[0x1E] = 9, file[0x20] = 6;
    put32(file, 0x2C, 1);     // one allocation table sector
    put32(file, 0x30, 1);     // the directory
    put32(file, 0x38, 4096);  // mini stream cutoff
    put32(file, 0x3C, kEnd);  // no mini allocation table
    put32(file, 0x44, kEnd);  // no DIFAT sectors
    for (size_t i = 0; i < 109; ++i) put32(file, 0x4C + 4 * i, 0xFFFFFFFF);
    put32(file, 0x4C, 0);
    auto sector = [](std::uint32_t n) { return 512 * (static_cast<size_t>(n) + 1); };
    for (size_t i = 0; i < 128; ++i) put32(file, sector(0) + 4 * i, 0xFFFFFFFF);
    put32(file, sector(0), 0xFFFFFFFD);  // the table itself
    put32(file, sector(0) + 4, kEnd);    // the directory, one sector
    for (size_t i = 0; i < slots.size(); ++i)
        put32(file, sector(0) + 4 * slots[i], i + 1 < slots.size() ? slots[i + 1] : kEnd);
    std::fill(file.begin() + sector(1), file.begin() + sector(2), '\0');
    auto entry = [&](size_t index, const std::u16string &name, char type, std::uint32_t start,
                     std::uint32_t size) {
        size_t at = sector(1) + 128 * index;
        for (size_t i = 0; i < name.size(); ++i) file[at + 2 * i] = static_cast<char>(name[i]);
        file[at + 64] = static_cast<char>(2 * (name.size() + 1));
        file[at + 66] = type;
        put32(file, at + 68, 0xFFFFFFFF);
        put32(file, at + 72, 0xFFFFFFFF);
        put32(file, at + 76, index == 0 ? 1 : 0xFFFFFFFF);
        put32(file, at + 116, start);
        put32(file, at + 120, size);
    };
    entry(0, u"Root Entry", 5, kEnd, 0);
    entry(1, u"Big", 2, slots.front(), static_cast<std::uint32_t>(stream.size()));
    for (size_t i = 0; i < slots.size(); ++i) {
        size_t take = std::min<size_t>(512, stream.size() - 512 * i);
        file.replace(sector(slots[i]), take, stream, 512 * i, take);
    }
    if (cutAfterStream)
        file.resize(sector(slots.back()) + (stream.size() - 512 * (slots.size() - 1)));
    return file;
}

// Whatever the order of its sectors, a stream reads back whole; one in consecutive sectors is
// answered from the file's own bytes, without a copy.
TEST(CompoundFileStream, ReadsBackInAnySectorOrder)
{
    auto pattern = [](size_t size) {
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 512) % 251);
        return bytes;
    };
    auto run = [](std::uint32_t first, std::uint32_t count) {
        std::vector<std::uint32_t> slots;
        for (std::uint32_t i = 0; i < count; ++i) slots.push_back(first + i);
        return slots;
    };
    std::vector<std::uint32_t> reversed = run(2, 10);
    std::reverse(reversed.begin(), reversed.end());
    std::vector<std::uint32_t> withGap = run(2, 5);
    for (std::uint32_t slot : run(8, 5)) withGap.push_back(slot);
    const struct {
        const char *what;
        size_t size;
        std::vector<std::uint32_t> slots;
        bool cutAfterStream;
        bool fromTheFile;
    } cases[] = {
        {"consecutive, whole sectors", 5120, run(2, 10), false, true},
        {"consecutive, the last sector partly used", 5000, run(2, 10), false, true},
        {"consecutive, the file ending with the stream", 5000, run(2, 10), true, true},
        {"backwards", 5000, reversed, false, false},
        {"in two runs", 4700, withGap, false, false},
        {"in two runs, the file ending with the stream", 4700, withGap, true, false},
    };
    for (const auto &c : cases) {
        std::string stream = pattern(c.size);
        std::string file = compoundFileWith(stream, c.slots, c.cutAfterStream);
        std::string error;
        auto compound = CompoundFile::open(file, error);
        ASSERT_TRUE(compound.has_value()) << c.what << ": " << error;
        std::string storage;
        auto read = compound->readStream("big", storage, error);
        ASSERT_TRUE(read.has_value()) << c.what << ": " << error;
        EXPECT_EQ(stream, *read) << c.what;
        bool inFile = read->data() >= file.data() && read->data() < file.data() + file.size();
        EXPECT_EQ(c.fromTheFile, inFile) << c.what;
    }
}

// A stream whose last sector is cut short by the end of the file fails, in either form.
TEST(CompoundFileStream, CutInsideTheStreamFails)
{
    std::string stream(5000, 'q');
    std::vector<std::uint32_t> consecutive = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    std::vector<std::uint32_t> scattered = {11, 10, 9, 8, 7, 6, 5, 4, 3, 2};
    for (const auto &slots : {consecutive, scattered}) {
        std::string file = compoundFileWith(stream, slots);
        // File sector 11 ends the file with 300 bytes: short of the 392 the consecutive layout
        // keeps there (its last), and of the 512 the scattered one does (its first).
        file.resize(512 * 12 + 300);
        std::string error;
        auto compound = CompoundFile::open(file, error);
        ASSERT_TRUE(compound.has_value()) << error;
        std::string storage;
        EXPECT_FALSE(compound->readStream("Big", storage, error).has_value());
        EXPECT_NE(error.find("truncated"), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace pkw::converter
