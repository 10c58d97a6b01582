// SPDX-License-Identifier: MIT
// Room for large texts, with its pages made present at once.
#pragma once

#include <cstddef>
#include <string>

namespace pkw::converter {

// Reserves room for `capacity` bytes in `text` and, when the new room is large, asks the kernel
// to make its pages present in one call (MADV_POPULATE_WRITE, Linux 5.14 and later; nothing
// happens elsewhere). Fresh pages taken one fault at a time cost more than the work a reader
// does in them. Only a hint: the text is the same either way.
void reserveWithPages(std::string &text, size_t capacity);

}  // namespace pkw::converter
