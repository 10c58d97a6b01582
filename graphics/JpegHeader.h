// SPDX-License-Identifier: MIT
// What a JPEG file's frame header says about the memory its decoding takes. A progressive
// file is decoded through a buffer of every coefficient of the whole image, whatever size it is
// shown at, and libjpeg allocates it outside Qt's image allocation limit; the header tells its
// size before anything is decoded.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

// The most a JPEG's whole-image coefficient buffer may take: a progressive file claiming more
// is not decoded.
inline constexpr std::uint64_t kPKWJPEGCoefficientBudgetBytes = std::uint64_t{256} << 20;

// The bytes of the coefficient buffer that decoding the JPEG file at path needs: 0 for a
// sequential (baseline) file, which is decoded a row of blocks at a time; nothing when the file
// is not a JPEG or its frame header cannot be found in its first segments.
std::optional<std::uint64_t> PKWJPEGCoefficientBufferBytes(const QString &path);
