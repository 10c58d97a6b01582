// SPDX-License-Identifier: MIT
// Running an outside program for what it writes to its standard output, bounded in size and in
// time, so that no program can make ours wait for ever or fill its memory.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <optional>

// Once the time limit has passed, the program is asked to stop (SIGTERM) and killed after this
// grace.
inline constexpr int kPKWProcessStopGraceMs = 500;

// Each read of the program's output waits for this many bytes or for the end of the output.
inline constexpr std::int64_t kPKWProcessReadChunkBytes = 65536;

// Runs the executable at launchPath with exactly these arguments (no shell in between), standard
// input on the null device, standard error discarded, in a session of its own (no controlling
// terminal, so it can never stop to ask the user anything). The signals it stops by have their
// default handling there, and no other descriptor of ours reaches it. It is killed when our
// program ends, however that happens (a parent-death signal), so it never outlives us.
//
// Output is read in chunks of kPKWProcessReadChunkBytes; once outputCap bytes or more have been
// read the program is stopped and reading ends, so the answer holds at most outputCap + 65535
// bytes. Past timeLimit from the start, the program's process group is asked to stop, killed
// after kPKWProcessStopGraceMs, and what was read counts as its output. The exit status is never
// looked at. While waiting for the program to exit, the calling thread's event loop turns (where
// there is an application), so timers and queued calls may run inside this call.
//
// Answers the bytes written, empty when there were none; nothing when the file at launchPath is
// missing, not a regular file or not executable, when the program cannot be started, or when
// the runs were cancelled (PKWCancelProcessRuns) before or during the run.
std::optional<QByteArray> PKWRunProcessForOutput(const QString &launchPath,
                                                 const QStringList &arguments,
                                                 std::uint32_t outputCap,
                                                 std::chrono::milliseconds timeLimit);

// For a program that is quitting: from PKWCancelProcessRuns until PKWResumeProcessRuns, a run
// under way ends at once (its program's process group is killed and reaped) and answers
// nothing, and so does every run started in between, without starting anything. Both may be
// called from a signal handler and from any thread; the quit signals (platform/QuitSignal.h) use
// them, so that a quit never waits for a program's time limit.
void PKWCancelProcessRuns();
void PKWResumeProcessRuns();
