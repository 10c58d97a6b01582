// SPDX-License-Identifier: MIT
#include "platform/linux/ChildSetup.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

// Keeps descriptors clear of 0 to 2, closes a range of them, and passes a failure before exec on
// to whoever reads the report descriptor.
PKWUniqueFd PKWAboveStandardFds(int fd)
{
    if (fd < 0 || fd > STDERR_FILENO) {
        return PKWUniqueFd(fd);
    }
    const PKWUniqueFd original(fd);
    return PKWUniqueFd(::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
}

void PKWCloseDescriptorRange(unsigned from, unsigned to)
{
    if (from > to) {
        return;
    }
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, from, to, 0) == 0) {
        return;
    }
#endif
    // Without the system call the loop needs a bound: the soft limit, at most 1048576, or 65536
    // when it is infinite or unreadable.
    rlimit limit{};
    const rlim_t highest =
        ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
            ? std::min<rlim_t>(limit.rlim_cur, 1U << 20)
            : 65536;
    for (rlim_t fd = from; fd <= std::min<rlim_t>(to, highest); ++fd) {
        ::close(static_cast<int>(fd));
    }
}

void PKWFailInChild(int reportFd)
{
    const int error = errno;
    (void)!::write(reportFd, &error, sizeof error);
    ::_exit(127);
}
