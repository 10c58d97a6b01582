// SPDX-License-Identifier: MIT
// The key watch on X11 (platform/KeyWatch.h): where its grab helper is, and how the helper
// reads a press's modifiers. Plain C++ but for the path, so the helper includes it too.
#pragma once

#include "platform/KeyWatch.h"

#include <cstdint>

class QString;

// A press as the watch reports it, from the X modifier state of the key event: Shift, Control,
// Alt (Mod1, AltGr's Mod5) and Super (Mod2 to Mod4 other than Num Lock's bit). Caps Lock and
// Num Lock (numLockMask) count as no modifier.
PKWKeyPress PKWKeyPressFromX11State(bool isSpace, std::uint16_t state, std::uint16_t numLockMask,
                                    bool autoRepeat);

// The key grab helper for a program in applicationDir: beside it in the install layout
// (../libexec/peekwell/keygrab), else where the build put it to be installed, else the build
// tree's.
QString PKWKeyGrabLaunchPath(const QString &applicationDir);

// The X11 watch itself, whatever the session; PKWSystemKeyWatch() chooses it on X11.
PKWKeyWatchPort &PKWX11KeyWatch();
