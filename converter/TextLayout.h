// SPDX-License-Identifier: MIT
// The last touch every reader gives its text, and how much text a reader makes at most.
#pragma once

#include <cstddef>
#include <string>

namespace pkw::converter {

// The most text (UTF-8 bytes) a reader makes of one document. The preview shows the first
// 64 KiB UTF-16 units and reads at most 1 MiB of the converter's output (kPKWTextutilOutputCap),
// so a reader that has this much stops and hands over what it has: more would only cost time
// and memory, and a large page's time to the preview's content would grow with it.
inline constexpr std::size_t kMaxTextBytes = std::size_t{1} << 20;

// Cuts `text` to at most `limit` bytes, at the start of a UTF-8 character (never inside one).
// Answers whether anything was cut.
bool cutText(std::string &text, std::size_t limit = kMaxTextBytes);

// Drops white space at the end of each line and at the end of the text, and ends a text that is
// not empty with one line feed.
void finishText(std::string &text);

}  // namespace pkw::converter
