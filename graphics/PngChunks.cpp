// SPDX-License-Identifier: MIT
#include "graphics/PngChunks.h"

#include <QFile>
#include <QtEndian>
#include <array>
#include <cstdint>
#include <cstring>

namespace {

constexpr std::array<char, 8> kSignature = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
// Length and type before a chunk's data, its check value after.
constexpr qint64 kChunkHeaderBytes = 8;
constexpr qint64 kChunkCheckBytes = 4;
// The format's own bound on a chunk's length.
constexpr std::uint32_t kMostChunkBytes = 0x7fffffff;

}  // namespace

bool PKWPNGChunksWithinFile(const QString &path)
{
    QFile file(path);
    // Buffered: the headers of small chunks are read from the buffer, a large chunk is one
    // seek past.
    if (!file.open(QIODevice::ReadOnly)) {
        return true;
    }
    std::array<char, kSignature.size()> signature{};
    if (file.read(signature.data(), signature.size()) != qint64(signature.size()) ||
        signature != kSignature) {
        return true;
    }
    const qint64 fileSize = file.size();
    qint64 at = qint64(kSignature.size());
    while (fileSize - at >= kChunkHeaderBytes) {
        std::array<char, kChunkHeaderBytes> header{};
        if (!file.seek(at) || file.read(header.data(), header.size()) != kChunkHeaderBytes) {
            return true;
        }
        const std::uint32_t length = qFromBigEndian<std::uint32_t>(header.data());
        if (length > kMostChunkBytes ||
            qint64(length) + kChunkCheckBytes > fileSize - at - kChunkHeaderBytes) {
            return false;
        }
        if (std::memcmp(header.data() + 4, "IEND", 4) == 0) {
            return true;
        }
        at += kChunkHeaderBytes + qint64(length) + kChunkCheckBytes;
    }
    return true;
}
