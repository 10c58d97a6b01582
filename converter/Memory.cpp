// SPDX-License-Identifier: MIT
#include "converter/Memory.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#define PKW_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PKW_ADDRESS_SANITIZER 1
#endif
#endif

namespace pkw::converter {

bool limitAddressSpace(std::size_t bytes)
{
#ifdef PKW_ADDRESS_SANITIZER
    (void)bytes;
    return true;  // its shadow memory alone is terabytes of reserved address space
#else
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0)
        return false;
    const auto wanted = static_cast<rlim_t>(bytes);
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur <= wanted)
        return true;  // already as low or lower
    limit.rlim_cur = wanted;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted)
        limit.rlim_cur = limit.rlim_max;
    return setrlimit(RLIMIT_AS, &limit) == 0;
#endif
}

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
