// SPDX-License-Identifier: MIT
#include "converter/Memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace pkw::converter {

void reserveWithPages(std::string &text, size_t capacity)
{
    text.reserve(capacity);
#ifdef MADV_POPULATE_WRITE
    // Below this, the faults cost less than the call.
    constexpr size_t kLargeRoom = size_t{64} * 1024;
    if (text.capacity() - text.size() < kLargeRoom)
        return;
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(text.data() + text.size());
    const auto end = reinterpret_cast<std::uintptr_t>(text.data() + text.capacity());
    // Whole pages inside the room only: the allocator's own bytes around it stay untouched.
    const std::uintptr_t first = (start + page - 1) & ~(page - 1);
    const std::uintptr_t last = end & ~(page - 1);
    if (last > first)
        madvise(reinterpret_cast<void *>(first), last - first, MADV_POPULATE_WRITE);
#endif
}

}  // namespace pkw::converter
