// SPDX-License-Identifier: MIT
// The key watch on X11 (platform/KeyWatch.h), and how it reads a press's modifiers.
#pragma once

#include "platform/KeyWatch.h"

#include <cstdint>

// A press as the watch reports it, from the X modifier state of the key event: Shift, Control,
// Alt (Mod1, AltGr's Mod5) and Super (Mod2 to Mod4 other than Num Lock's bit). Caps Lock and
// Num Lock (numLockMask) count as no modifier.
PKWKeyPress PKWKeyPressFromX11State(bool isSpace, std::uint16_t state, std::uint16_t numLockMask,
                                    bool autoRepeat);
