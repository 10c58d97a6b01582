// SPDX-License-Identifier: MIT
// Bringing one of this program's windows to the front at another program's request. Wayland
// compositors give the focus to a new window only with an activation token (xdg-activation)
// that the requesting program got for it; X11 needs none.
#pragma once

#include <QString>

#include <functional>

class PKWWindowActivationPort {
public:
    virtual ~PKWWindowActivationPort() = default;
    // Runs activate (the window's show and activation request) so that the window system sees
    // token with it; an empty token, or a desktop without tokens, runs it as it is. The token
    // is spent then: it goes with no later activation, and with no program started afterwards.
    virtual void activateWithToken(const QString &token, const std::function<void()> &activate) = 0;
};

// The real one: on Wayland the toolkit takes the token from XDG_ACTIVATION_TOKEN when the window
// asks to be activated; the variable is set for that moment only.
PKWWindowActivationPort &PKWSystemWindowActivation();

// What the real one does on Wayland: runs activate with XDG_ACTIVATION_TOKEN set to token (when
// not empty), and leaves the variable unset afterwards, whether the toolkit took it or not.
void PKWActivateWithTokenVariable(const QString &token, const std::function<void()> &activate);
