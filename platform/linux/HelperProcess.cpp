// SPDX-License-Identifier: MIT
// Starting the agent's helpers, each with a socket to it as its standard input, and stopping
// them.
#include "platform/linux/HelperProcess.h"

#include "platform/linux/ChildSetup.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <thread>
#include <utility>

namespace {

using namespace std::chrono_literals;

// How often a stopping helper's exit is looked for.
constexpr auto kExitPollInterval = 5ms;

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
    if (!ours.valid() || !theirs.valid() || !nullDevice.valid()) {
        return std::nullopt;
    }
    // Killed when we die, a process group of its own, the signals' handling reset, the socket
    // as standard input and every other descriptor of ours closed.
    PKWChildStart start;
    start.launchPath = path.constData();
    start.argv = argv;
    start.standardInput = theirs.get();
    start.standardOutput = nullDevice.get();
    const std::optional<pid_t> pid = PKWStartChild(start);
    if (!pid) {
        return std::nullopt;
    }
    theirs.reset();
    return PKWHelperProcess(*pid, std::move(ours));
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
