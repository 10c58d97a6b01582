// SPDX-License-Identifier: MIT
// The key watch: sees plain Space presses before any application does, while it is enabled,
// and takes each one or passes it on to the focused window, as its owner decides.
#pragma once

#include <functional>
#include <memory>

// One key press as the watch hands it to the decision.
struct PKWKeyPress {
    bool isSpace = false;
    // Modifiers held; the lock keys (Caps Lock, Num Lock) are none of them.
    bool shift = false;
    bool control = false;
    bool alt = false;    // Alt or AltGr
    bool super = false;  // Super or Hyper
    // Made by the keyboard's auto-repeat, the key being held since an earlier press.
    bool autoRepeat = false;
};

enum class PKWKeyDecision : bool {
    pass,  // the press goes on to the focused window, as if nobody had watched
    take,  // the press (and its release) reach no window
};

// A running watch. Releasing it ends the watch; the keyboard is then left alone.
class PKWKeyWatch {
public:
    virtual ~PKWKeyWatch() = default;
    virtual void setEnabled(bool enabled) = 0;
    virtual bool isEnabled() const = 0;
};

// Runs on the thread that started the watch, from its event loop.
using PKWKeyDecider = std::function<PKWKeyDecision(const PKWKeyPress &press)>;

class PKWKeyWatchPort {
public:
    virtual ~PKWKeyWatchPort() = default;
    // A new watch, disabled until enabled; nullptr when no watch can be made. decide answers
    // each press. A decision that does not come in time passes the press on and disables the
    // watch; disabledByTimeout then runs, on the same thread, once that thread runs again.
    virtual std::unique_ptr<PKWKeyWatch> startWatching(PKWKeyDecider decide,
                                                       std::function<void()> disabledByTimeout) = 0;
};

// The real watch of the session: on X11 a passive grab of plain Space on the X display
// (platform/linux/X11KeyWatch.cpp); on Wayland a keystroke listener of the accessibility
// registry (platform/linux/AtspiKeyWatch.cpp). Chosen when a watch is started, so it may be
// named before the application object exists.
PKWKeyWatchPort &PKWSystemKeyWatch();
