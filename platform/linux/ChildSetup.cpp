// SPDX-License-Identifier: MIT
#include "platform/linux/ChildSetup.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

// POSIX leaves this declaration to the program; unistd.h has it only under _GNU_SOURCE.
extern char **environ;  // NOLINT(readability-redundant-declaration)

namespace {

struct ChildSide {
    PKWChildStart start;
    int reportFd = -1;  // where the child writes its errno when it cannot exec
    pid_t parentPid = -1;
};

[[noreturn]] void execInChild(const ChildSide &child)
{
    const PKWChildStart &start = child.start;
    if ((start.ownSession ? ::setsid() < 0 : ::setpgid(0, 0) != 0) ||
        ::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) {
        PKWFailInChild(child.reportFd);
    }
    // We may have died before the death signal was asked for: then nobody would ever send it.
    if (::getppid() != child.parentPid) {
        ::_exit(127);
    }
    // Our handlers must never run here. All signals stay blocked (since before the fork) until
    // the handling is reset.
    struct sigaction defaultAction = {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signal == SIGKILL || signal == SIGSTOP) {
            continue;
        }
        struct sigaction current = {};
        const bool stopsIt = signal == SIGPIPE || signal == SIGTERM || signal == SIGHUP ||
                             signal == SIGINT || signal == SIGQUIT;
        if (!start.keepIgnoredSignals || stopsIt ||
            (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN)) {
            ::sigaction(signal, &defaultAction, nullptr);
        }
    }
    if (start.addressSpaceLimit != 0) {
        const rlimit limit{start.addressSpaceLimit, start.addressSpaceLimit};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) {
            PKWFailInChild(child.reportFd);
        }
    }
    if (::dup2(start.standardInput, STDIN_FILENO) < 0 ||
        ::dup2(start.standardOutput, STDOUT_FILENO) < 0 ||
        (start.standardError >= 0 && ::dup2(start.standardError, STDERR_FILENO) < 0)) {
        PKWFailInChild(child.reportFd);
    }
    // Descriptors some library opened without close-on-exec must not reach it either; the
    // report descriptor closes on exec by itself.
    const auto reportFd = static_cast<unsigned>(child.reportFd);
    PKWCloseDescriptorRange(STDERR_FILENO + 1, reportFd - 1);
    PKWCloseDescriptorRange(reportFd + 1, ~0U);
    sigset_t noSignals;
    sigemptyset(&noSignals);
    ::sigprocmask(SIG_SETMASK, &noSignals, nullptr);
    ::execve(start.launchPath, start.argv, environ);
    PKWFailInChild(child.reportFd);
}

}  // namespace

std::optional<pid_t> PKWStartChild(const PKWChildStart &start)
{
    // The child tells why it could not exec through this pipe; its end closes on a good exec.
    int reportEnds[2];
    if (::pipe2(reportEnds, O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    const PKWUniqueFd reportRead = PKWAboveStandardFds(reportEnds[0]);
    PKWUniqueFd reportWrite = PKWAboveStandardFds(reportEnds[1]);
    if (!reportRead.valid() || !reportWrite.valid()) {
        return std::nullopt;
    }
    const ChildSide child{start, reportWrite.get(), ::getpid()};

    // No handler of ours may run in the child before its handling is reset.
    sigset_t allSignals;
    sigfillset(&allSignals);
    sigset_t previousMask;
    if (::pthread_sigmask(SIG_SETMASK, &allSignals, &previousMask) != 0) {
        return std::nullopt;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        execInChild(child);
    }
    ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    if (pid < 0) {
        return std::nullopt;
    }
    reportWrite.reset();

    int childError = 0;
    ssize_t got;
    do {
        got = ::read(reportRead.get(), &childError, sizeof childError);
    } while (got < 0 && errno == EINTR);
    if (got != 0) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return std::nullopt;
    }
    return pid;
}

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
