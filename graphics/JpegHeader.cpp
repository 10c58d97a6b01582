// SPDX-License-Identifier: MIT
#include "graphics/JpegHeader.h"

#include <QFile>
#include <algorithm>
#include <array>

namespace {

// The frame header is looked for among this many segments (metadata segments come first).
constexpr int kMostSegments = 256;

constexpr unsigned char kMarkerStart = 0xff;
constexpr unsigned char kStartOfImage = 0xd8;

// Start-of-frame markers: C0 to CF but for C4 (Huffman tables), C8 (reserved) and CC
// (arithmetic conditioning). Those of the progressive processes are C2, C6, CA and CE.
bool isStartOfFrame(unsigned char marker)
{
    return marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
}

bool isProgressive(unsigned char marker)
{
    return marker == 0xc2 || marker == 0xc6 || marker == 0xca || marker == 0xce;
}

// Markers that stand alone, with no length after them.
bool standsAlone(unsigned char marker)
{
    return marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7);
}

std::uint64_t ceilDiv(std::uint64_t value, std::uint64_t divisor)
{
    return (value + divisor - 1) / divisor;
}

// The coefficient buffer of a frame: every component's blocks (8 x 8 coefficients of two
// bytes), each component sized by its sampling factors against the largest.
std::optional<std::uint64_t> coefficientBytes(const QByteArray &frame)
{
    // precision, height (2), width (2), component count, then 3 bytes per component
    if (frame.size() < 6) {
        return std::nullopt;
    }
    const auto byte = [&frame](qsizetype at) { return static_cast<unsigned char>(frame[at]); };
    const std::uint64_t height = (std::uint64_t{byte(1)} << 8) | byte(2);
    const std::uint64_t width = (std::uint64_t{byte(3)} << 8) | byte(4);
    const int components = byte(5);
    if (components == 0 || frame.size() < 6 + 3 * components) {
        return std::nullopt;
    }
    int mostHorizontal = 1;
    int mostVertical = 1;
    for (int c = 0; c < components; ++c) {
        const int sampling = byte(6 + 3 * c + 1);
        mostHorizontal = std::max(mostHorizontal, sampling >> 4);
        mostVertical = std::max(mostVertical, sampling & 0x0f);
    }
    std::uint64_t total = 0;
    for (int c = 0; c < components; ++c) {
        const int sampling = byte(6 + 3 * c + 1);
        const std::uint64_t horizontal = std::max(1, sampling >> 4);
        const std::uint64_t vertical = std::max(1, sampling & 0x0f);
        const std::uint64_t columns =
            ceilDiv(ceilDiv(width * horizontal, std::uint64_t(mostHorizontal)), 8);
        const std::uint64_t rows =
            ceilDiv(ceilDiv(height * vertical, std::uint64_t(mostVertical)), 8);
        total += columns * rows * 64 * 2;
    }
    return total;
}

}  // namespace

std::optional<std::uint64_t> PKWJPEGCoefficientBufferBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    std::array<char, 2> start{};
    if (file.read(start.data(), 2) != 2 || static_cast<unsigned char>(start[0]) != kMarkerStart ||
        static_cast<unsigned char>(start[1]) != kStartOfImage) {
        return std::nullopt;
    }
    for (int segment = 0; segment < kMostSegments; ++segment) {
        char byte = 0;
        // Any number of fill bytes may come before a marker.
        do {
            if (!file.getChar(&byte)) {
                return std::nullopt;
            }
        } while (static_cast<unsigned char>(byte) == kMarkerStart);
        const auto marker = static_cast<unsigned char>(byte);
        if (standsAlone(marker)) {
            continue;
        }
        std::array<char, 2> lengthBytes{};
        if (file.read(lengthBytes.data(), 2) != 2) {
            return std::nullopt;
        }
        const int length = (static_cast<unsigned char>(lengthBytes[0]) << 8) |
                           static_cast<unsigned char>(lengthBytes[1]);
        if (length < 2) {
            return std::nullopt;
        }
        if (isStartOfFrame(marker)) {
            const std::optional<std::uint64_t> bytes = coefficientBytes(file.read(length - 2));
            if (!bytes) {
                return std::nullopt;
            }
            return isProgressive(marker) ? *bytes : 0;
        }
        // The next marker follows the segment; each must start with the marker byte.
        if (!file.seek(file.pos() + length - 2) || !file.getChar(&byte) ||
            static_cast<unsigned char>(byte) != kMarkerStart) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}
