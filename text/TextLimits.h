// SPDX-License-Identifier: MIT
// How much text a preview shows.
#pragma once

#include <cstdint>

// At most this many bytes of a text file, and this many UTF-16 units of converted text, are
// previewed.
inline constexpr std::int64_t kPKWTextPreviewMaxBytes = 65536;
