// SPDX-License-Identifier: MIT
// Starting a child program with fork and exec, and what that needs on both sides of the fork:
// keeping our descriptors clear of 0, 1 and 2, and, in the child (async-signal-safe calls only,
// since another of our threads may have held a lock at the fork), closing the descriptors it
// must not inherit and reporting a failure before exec.
#pragma once

#include "platform/linux/UniqueFd.h"

#include <sys/types.h>

#include <cstdint>
#include <optional>

// How a child starts. Everything is made before the fork; the child only applies it.
struct PKWChildStart {
    const char *launchPath = nullptr;
    char *const *argv = nullptr;  // null-terminated, argv[0] included
    int standardInput = -1;
    int standardOutput = -1;
    int standardError = -1;  // -1 leaves it ours
    // A session of its own (setsid), else a process group of its own: either way its group
    // can be signalled whole.
    bool ownSession = false;
    // Signals we ignore stay ignored in it, except those it is stopped by (SIGPIPE, SIGTERM,
    // SIGHUP, SIGINT, SIGQUIT); otherwise every signal's handling goes back to its default.
    bool keepIgnoredSignals = false;
    std::uint64_t addressSpaceLimit = 0;  // RLIMIT_AS; none when 0
};

// Forks and execs: the child is killed when we die, its signals' handling is reset, its mask
// cleared, its standard descriptors set, and every other descriptor of ours closed. Answers its
// pid once it runs the program, or nothing when it could not be started (then it is reaped).
std::optional<pid_t> PKWStartChild(const PKWChildStart &start);

// Moves fd above the standard descriptors, so that setting up the child's 0, 1 and 2 can never
// overwrite it (it could be 0, 1 or 2 when the program was started with those closed).
PKWUniqueFd PKWAboveStandardFds(int fd);

// Closes every descriptor from `from` to `to`, both included. Safe between fork and exec.
void PKWCloseDescriptorRange(unsigned from, unsigned to);

// Writes errno to reportFd and ends the child with status 127. Safe between fork and exec.
[[noreturn]] void PKWFailInChild(int reportFd);
