// SPDX-License-Identifier: MIT
// The running applications: a walk over them, their names, and bringing one to the front.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

// Names one running process: a pair of 32-bit words, high then low.
struct PKWProcessSerialNumber {
    std::uint32_t highLongOfPSN = 0;
    std::uint32_t lowLongOfPSN = 0;
    bool operator==(const PKWProcessSerialNumber &) const = default;
};

// The low word that starts a walk: GetNextProcess from {0, kNoProcess} answers the first process.
inline constexpr std::uint32_t kNoProcess = 0;

// A status code; noErr means success.
using PKWOSStatus = std::int32_t;
inline constexpr PKWOSStatus noErr = 0;
inline constexpr PKWOSStatus paramErr = -50;
inline constexpr PKWOSStatus procNotFound = -600;

class PKWProcessManagerPort {
public:
    virtual ~PKWProcessManagerPort() = default;
    // Advances psn to the process after it (the first one from {0, kNoProcess}); procNotFound
    // at the end of the list.
    virtual PKWOSStatus GetNextProcess(PKWProcessSerialNumber &psn) = 0;
    // Sets name to the process's name. A failure leaves name as it was.
    virtual PKWOSStatus CopyProcessName(const PKWProcessSerialNumber &psn,
                                        std::optional<QString> &name) = 0;
    // Brings the process to the front.
    virtual PKWOSStatus SetFrontProcess(const PKWProcessSerialNumber &psn) = 0;
};

// The real process list: the processes that own top-level windows of the X display.
PKWProcessManagerPort &PKWSystemProcessManager();
