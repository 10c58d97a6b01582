// SPDX-License-Identifier: MIT
// What the key watch and its grab helper (platform/linux/keygrab/) say to each other: one
// fixed-size message per packet of a SOCK_SEQPACKET socket pair, so a message is never split or
// merged. Both sides are built together from this header; nothing else speaks it.
#pragma once

#include "platform/KeyWatch.h"

#include <chrono>
#include <cstdint>
#include <type_traits>

enum class PKWKeyGrabMessageKind : std::uint8_t {
    // From the helper.
    ready,     // set up; flag: plain Space could be grabbed (the helper ends when not)
    enabled,   // the answer to setEnabled; flag: grabbed now
    press,     // a plain Space press holds the keyboard until its decision: serial, press
    timedOut,  // press serial had no decision in time: passed on, and the grab is off
    grabLost,  // the keyboard mapping changed and the grab could not be made again: off
    // From the watch.
    setEnabled,  // flag: grab or let go; answered by enabled
    claimed,     // the decision of press serial has started
    decision,    // flag: take press serial (otherwise pass it on)
};

struct PKWKeyGrabMessage {
    PKWKeyGrabMessageKind kind = PKWKeyGrabMessageKind::ready;
    bool flag = false;
    std::uint64_t serial = 0;
    PKWKeyPress press;
};
static_assert(std::is_trivially_copyable_v<PKWKeyGrabMessage>);

// How long the keyboard may stay frozen waiting for the decision.
inline constexpr std::chrono::milliseconds kPKWKeyGrabAnswerBound{200};
// A decision that has started by the bound is short (it reads a flag and the front
// application); its answer is waited for this much longer before the press is replayed anyway.
// Both together stay well under a second, the longest the keyboard may ever be held.
inline constexpr std::chrono::milliseconds kPKWKeyGrabRunningDecisionGrace{700};
