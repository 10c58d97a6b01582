// SPDX-License-Identifier: MIT
// The converter's memory: a bound on its whole address space, and room for large texts with
// its pages made present at once.
#pragma once

#include <cstddef>
#include <string>

namespace pkw::converter {

// The most address space the converter may take. A document that would need more fails to
// convert (the allocation fails, the program reports it and exits 1) rather than taking the
// desktop's memory. The largest document read whole is 256 MiB; libxml2, ICU and libplist with
// their data take about 40 MiB more.
inline constexpr std::size_t kAddressSpaceLimit = std::size_t{512} << 20;

// Lowers the process's address-space limit (RLIMIT_AS) to `bytes`, never raising it. Answers
// false when the limit could not be set. A build with the address sanitizer keeps its limit:
// its shadow memory is reserved address space many times larger than this.
[[nodiscard]] bool limitAddressSpace(std::size_t bytes);

// Reserves room for `capacity` bytes in `text` and, when the new room is large, asks the kernel
// to make its pages present in one call (MADV_POPULATE_WRITE, Linux 5.14 and later; nothing
// happens elsewhere). Fresh pages taken one fault at a time cost more than the work a reader
// does in them. Only a hint: the text is the same either way.
void reserveWithPages(std::string &text, size_t capacity);

}  // namespace pkw::converter
