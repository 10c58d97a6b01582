// SPDX-License-Identifier: MIT
// Running an outside program for what it writes to its standard output, bounded in size and in
// time, so that no program can make ours wait for ever or fill its memory.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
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
// looked at. On the application's main thread the event loop turns while waiting for the program
// to exit, holding user input back (only timers, socket notices and queued calls run inside
// this call); any other thread just waits.
//
// Answers the bytes written, empty when there were none; nothing when the file at launchPath is
// missing, not a regular file or not executable, when the program cannot be started, or when
// the runs were cancelled (PKWCancelProcessRuns, or the calling thread's current
// PKWRunCancellation) before or during the run.
//
// With an addressSpaceLimitBytes other than 0, the program's address space is limited to that
// (RLIMIT_AS): a program that would take more fails its allocation, rather than taking the
// desktop's memory.
std::optional<QByteArray> PKWRunProcessForOutput(const QString &launchPath,
                                                 const QStringList &arguments,
                                                 std::uint32_t outputCap,
                                                 std::chrono::milliseconds timeLimit,
                                                 std::uint64_t addressSpaceLimitBytes = 0);

// For a program that is quitting: from PKWCancelProcessRuns until PKWResumeProcessRuns, a run
// under way ends at once (its program's process group is killed and reaped) and answers
// nothing, and so does every run started in between, without starting anything. Both may be
// called from a signal handler and from any thread; the quit signals (platform/QuitSignal.h) use
// them, so that a quit never waits for a program's time limit.
void PKWCancelProcessRuns();
void PKWResumeProcessRuns();

// A way to end the runs of one piece of work early, from any thread: a run made on a thread
// while this is that thread's current cancellation (PKWRunCancellationScope) ends at once when
// it is cancelled, as for PKWCancelProcessRuns, and so does every later one. It cannot be
// undone.
class PKWRunCancellation {
public:
    PKWRunCancellation();
    ~PKWRunCancellation();
    PKWRunCancellation(const PKWRunCancellation &) = delete;
    PKWRunCancellation &operator=(const PKWRunCancellation &) = delete;

    void cancel();
    bool isCancelled() const { return _cancelled.load(); }
    // Readable from the cancellation on, for the waits to watch; -1 when none could be made
    // (the waits then look at isCancelled at least every few milliseconds).
    int wakeDescriptor() const { return _wakeFd; }

private:
    std::atomic<bool> _cancelled{false};
    int _wakeFd = -1;
};

// Makes cancellation the calling thread's current one for as long as the scope lives.
class PKWRunCancellationScope {
public:
    explicit PKWRunCancellationScope(std::shared_ptr<PKWRunCancellation> cancellation);
    ~PKWRunCancellationScope();
    PKWRunCancellationScope(const PKWRunCancellationScope &) = delete;
    PKWRunCancellationScope &operator=(const PKWRunCancellationScope &) = delete;

private:
    std::shared_ptr<PKWRunCancellation> _previous;
};
