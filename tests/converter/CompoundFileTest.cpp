// SPDX-License-Identifier: MIT
// The compound file and Word readers against damaged containers: each broken structure fails
// with a reason, and no cut or flipped byte makes them read outside the input.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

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

}  // namespace
}  // namespace pkw::converter
