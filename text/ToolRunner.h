// SPDX-License-Identifier: MIT
// Runs an outside command-line tool and answers what it wrote to its standard output.
#pragma once

#include "platform/BuildConfig.h"
#include "platform/Process.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <optional>

// The most a single run may take, from the start of the tool to its exit. Past it the tool is
// asked to stop (SIGTERM), killed after kPKWToolStopGraceMs, and what was read counts as its
// output. Without a bound, a tool that never closes its output would freeze the program.
inline constexpr int kPKWToolRunTimeLimitMs = 10000;

// The address space a tool may take (RLIMIT_AS): a document or archive built to blow up in
// memory makes the tool fail, never the desktop run out of memory. None in a sanitizer build,
// whose tools reserve far more for the sanitizer alone.
inline constexpr std::uint64_t kPKWToolAddressSpaceLimitBytes =
    PEEKWELL_SANITIZED ? 0 : std::uint64_t{1} << 30;
inline constexpr int kPKWToolStopGraceMs = kPKWProcessStopGraceMs;

// Each read of the tool's output waits for this many bytes or for the end of the output.
inline constexpr std::int64_t kPKWToolReadChunkBytes = kPKWProcessReadChunkBytes;

// Runs the tool through the process port (PKWRunProcessForOutput, platform/Process.h): exactly
// these arguments and no shell, standard input on the null device, standard error discarded, a
// session of its own. Once outputCap bytes or more have been read the tool is stopped, so the
// answer holds at most outputCap + 65535 bytes. The exit status is never looked at. Waiting for
// the tool to exit on the application's main thread turns its event loop with user input held
// back (timers and queued calls may run inside this call); the previews run their tools on
// worker threads, where the wait is a plain one that a cancellation ends.
//
// Answers the output decoded as UTF-8, else as Shift JIS; nothing when the file at launchPath is
// missing or not executable, when the tool cannot be started, when it wrote nothing, or when
// the output decodes as neither.
std::optional<QString> PKWRunTool(const QString &launchPath, const QStringList &arguments,
                                  std::uint32_t outputCap);

// PKWRunTool with another bound on the whole run than kPKWToolRunTimeLimitMs.
std::optional<QString> PKWRunToolWithin(const QString &launchPath, const QStringList &arguments,
                                        std::uint32_t outputCap,
                                        std::chrono::milliseconds timeLimit);
