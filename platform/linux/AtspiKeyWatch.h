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

// How long a press waits for its decision before it is passed on (and the watch disabled).
// Under the 100 ms that Qt's bridge waits for the registry, so that a decision in time holds
// for every toolkit.
inline constexpr std::chrono::milliseconds kPKWAtspiKeyAnswerBound{80};

// The AT-SPI watch itself, whatever the session; PKWSystemKeyWatch() chooses it on Wayland.
PKWKeyWatchPort &PKWWaylandKeyWatch();
