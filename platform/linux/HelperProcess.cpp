// SPDX-License-Identifier: MIT
// Starting the agent's helpers: fork and exec with only async-signal-safe calls between them
// (another of our threads may hold a lock at the fork), everything the child needs made
// before it.
#include "platform/linux/HelperProcess.h"

#include "platform/linux/ChildSetup.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <thread>
#include <utility>

// POSIX leaves this declaration to the program; unistd.h has it only under _GNU_SOURCE.
extern char **environ;  // NOLINT(readability-redundant-declaration)

namespace {

using namespace std::chrono_literals;

// How often a stopping helper's exit is looked for.
constexpr auto kExitPollInterval = 5ms;

// What the child needs between fork and exec, all made before the fork.
struct ChildSetup {
    const char *launchPath = nullptr;
    char *const *argv = nullptr;
    int socketFd = -1;
    int nullFd = -1;
    int reportFd = -1;  // where the child writes its errno when it cannot exec
    pid_t parentPid = -1;
};

// The child's side: killed when we die, a process group of its own, the signals' handling and
// mask reset, the socket as standard input and every other descriptor of ours closed, then the
// program.
[[noreturn]] void execInChild(const ChildSetup &setup)
{
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) {
        PKWFailInChild(setup.reportFd);
    }
    // We may have died before the death signal was asked for: then nobody would ever send it.
    if (::getppid() != setup.parentPid) {
        ::_exit(127);
    }
    if (::setpgid(0, 0) != 0) {
        PKWFailInChild(setup.reportFd);
    }
    // Our handlers must never run here, and what we ignore it must not. All signals stay
    // blocked (since before the fork) until the handling is reset.
    struct sigaction defaultAction = {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signal != SIGKILL && signal != SIGSTOP) {
            ::sigaction(signal, &defaultAction, nullptr);
        }
    }
    if (::dup2(setup.socketFd, STDIN_FILENO) < 0 || ::dup2(setup.nullFd, STDOUT_FILENO) < 0) {
        PKWFailInChild(setup.reportFd);
    }
    // Descriptors some library opened without close-on-exec must not reach it either; the
    // report descriptor closes on exec by itself.
    const auto reportFd = static_cast<unsigned>(setup.reportFd);
    PKWCloseDescriptorRange(STDERR_FILENO + 1, reportFd - 1);
    PKWCloseDescriptorRange(reportFd + 1, ~0U);
    sigset_t noSignals;
    sigemptyset(&noSignals);
    ::sigprocmask(SIG_SETMASK, &noSignals, nullptr);
    ::execve(setup.launchPath, setup.argv, environ);
    PKWFailInChild(setup.reportFd);
}

void reap(pid_t pid)
{
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

std::optional<PKWHelperProcess> PKWHelperProcess::start(const QByteArray &launchPath,
                                                        int socketType)
{
    QByteArray path = launchPath;
    char *argv[] = {path.data(), nullptr};

    int socketEnds[2];
    if (::socketpair(AF_UNIX, socketType | SOCK_CLOEXEC, 0, socketEnds) != 0) {
        return std::nullopt;
    }
    PKWUniqueFd ours = PKWAboveStandardFds(socketEnds[0]);
    PKWUniqueFd theirs = PKWAboveStandardFds(socketEnds[1]);
    const PKWUniqueFd nullDevice = PKWAboveStandardFds(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    // The child tells why it could not exec through this pipe; its end closes on a good exec.
    int reportEnds[2];
    if (!ours.valid() || !theirs.valid() || !nullDevice.valid() ||
        ::pipe2(reportEnds, O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    const PKWUniqueFd reportRead = PKWAboveStandardFds(reportEnds[0]);
    PKWUniqueFd reportWrite = PKWAboveStandardFds(reportEnds[1]);
    if (!reportRead.valid() || !reportWrite.valid()) {
        return std::nullopt;
    }
    const ChildSetup setup{path.constData(),  argv,      theirs.get(), nullDevice.get(),
                           reportWrite.get(), ::getpid()};

    // No handler of ours may run in the child before its handling is reset.
    sigset_t allSignals;
    sigfillset(&allSignals);
    sigset_t previousMask;
    if (::pthread_sigmask(SIG_SETMASK, &allSignals, &previousMask) != 0) {
        return std::nullopt;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        execInChild(setup);
    }
    ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    if (pid < 0) {
        return std::nullopt;
    }
    reportWrite.reset();
    theirs.reset();

    int childError = 0;
    ssize_t got;
    do {
        got = ::read(reportRead.get(), &childError, sizeof childError);
    } while (got < 0 && errno == EINTR);
    if (got != 0) {
        reap(pid);
        return std::nullopt;
    }
    return PKWHelperProcess(pid, std::move(ours));
}

PKWHelperProcess::PKWHelperProcess(PKWHelperProcess &&other) noexcept
    : _pid(std::exchange(other._pid, -1)), _socket(std::move(other._socket))
{
}

PKWHelperProcess &PKWHelperProcess::operator=(PKWHelperProcess &&other) noexcept
{
    if (this != &other) {
        stop(kExitGrace);
        _pid = std::exchange(other._pid, -1);
        _socket = std::move(other._socket);
    }
    return *this;
}

void PKWHelperProcess::stop(std::chrono::milliseconds grace)
{
    _socket.reset();
    if (_pid <= 0) {
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + grace;
    while (true) {
        const pid_t answer = ::waitpid(_pid, nullptr, WNOHANG);
        if (answer == _pid || (answer < 0 && errno == ECHILD)) {
            _pid = -1;
            return;
        }
        if (answer < 0 && errno == EINTR) {
            continue;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            break;
        }
        std::this_thread::sleep_for(kExitPollInterval);
    }
    ::kill(_pid, SIGKILL);
    reap(_pid);
    _pid = -1;
}
