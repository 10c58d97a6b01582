// SPDX-License-Identifier: MIT
// A helper program of the agent's own, started with a socket to talk over: it runs as long as
// its owner lets it, and never longer than the agent.
#pragma once

#include "platform/linux/UniqueFd.h"

#include <QByteArray>

#include <sys/types.h>

#include <chrono>
#include <optional>

// A started helper: its process and our end of its socket. Releasing it closes the socket (a
// helper ends on that), waits a moment for the helper to exit and then kills it, and reaps it.
class PKWHelperProcess {
public:
    // Starts the program at launchPath with no arguments. Its standard input is the other end
    // of a new socket pair of socketType (SOCK_SEQPACKET, say), its standard output the null
    // device, its standard error ours; it has a process group of its own (a job-control stop of
    // ours does not stop it), is killed when the thread that started it ends (a parent-death
    // signal), and holds no other descriptor of ours. Nothing when it could not be run.
    static std::optional<PKWHelperProcess> start(const QByteArray &launchPath, int socketType);

    PKWHelperProcess(PKWHelperProcess &&other) noexcept;
    PKWHelperProcess &operator=(PKWHelperProcess &&other) noexcept;
    PKWHelperProcess(const PKWHelperProcess &) = delete;
    PKWHelperProcess &operator=(const PKWHelperProcess &) = delete;
    ~PKWHelperProcess() { stop(kExitGrace); }

    pid_t pid() const { return _pid; }
    int socket() const { return _socket.get(); }
    // Closes the socket, gives the helper grace to exit, kills it after that, and reaps it.
    void stop(std::chrono::milliseconds grace);

    // How long a released helper is given to let go of what it holds and exit by itself.
    static constexpr std::chrono::milliseconds kExitGrace{1000};

private:
    PKWHelperProcess(pid_t pid, PKWUniqueFd socket) : _pid(pid), _socket(std::move(socket)) {}
    pid_t _pid = -1;
    PKWUniqueFd _socket;
};
