// SPDX-License-Identifier: MIT
// The key watch on Wayland (platform/KeyWatch.h), where no client may grab keys: a synchronous
// keystroke listener of the accessibility registry. The toolkits' accessibility bridges (GTK 3's
// and Qt's) hand each key event of their application to the registry, which asks the listeners
// before the application acts on it; a listener that answers "consumed" keeps the key from the
// application. Applications whose toolkit forwards no keys (GTK 4) are not watched.
#pragma once

#include "platform/KeyWatch.h"

#include <chrono>
#include <cstdint>

// A press as the registry reports it, from its X11-style modifier mask: Shift, Control, Alt
// (Mod1, AltGr's Mod5) and Super (Mod3, Mod4). Caps Lock and Num Lock (Mod2) are no modifiers.
PKWKeyPress PKWKeyPressFromAtspiModifiers(bool isSpace, std::uint32_t modifiers, bool autoRepeat);

// Tells a held Space's auto-repeat from a new press, from the presses and releases the registry
// reports. A press with no release since the previous one is a repeat only when it comes within
// kPKWSpaceRepeatGapBound of it: a toolkit repeats a held key itself, first after the desktop's
// repeat delay (400 to 660 ms by default), then every few tens of milliseconds. A release can
// go unreported (the window that had the press hides before it, a preview closed by that very
// press), and the next Space, later, is then a new press all the same.
class PKWAtspiSpaceHold {
public:
    using Clock = std::chrono::steady_clock;

    // A Space press at `at`; true when it is the keyboard's auto-repeat.
    bool pressIsRepeat(Clock::time_point at);
    void release() { _down = false; }

private:
    bool _down = false;
    Clock::time_point _lastPress;
};
inline constexpr std::chrono::milliseconds kPKWSpaceRepeatGapBound{800};

// How long a press waits for its decision before it is passed on (and the watch disabled).
// Under the 100 ms that Qt's bridge waits for the registry, so that a decision in time holds
// for every toolkit.
inline constexpr std::chrono::milliseconds kPKWAtspiKeyAnswerBound{80};

// The AT-SPI watch itself, whatever the session; PKWSystemKeyWatch() chooses it on Wayland.
PKWKeyWatchPort &PKWWaylandKeyWatch();
