// SPDX-License-Identifier: MIT
// Whether the desktop's assistive-technology support, which the file manager's selection (and
// on Wayland the front window and the keyboard watch) needs, is turned on.
#pragma once

class PKWAccessibilityPort {
public:
    virtual ~PKWAccessibilityPort() = default;
    virtual bool accessibilityEnabled() = 0;
};

// The real check: the accessibility bus says it is enabled (org.a11y.Status IsEnabled, the
// desktops' "assistive technologies" setting), on X11 and Wayland alike. It never turns the
// setting on.
PKWAccessibilityPort &PKWSystemAccessibility();
