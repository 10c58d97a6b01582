// SPDX-License-Identifier: MIT
// Whether the desktop's assistive-technology support, which the keyboard watch and the file
// manager's selection need, is turned on.
#pragma once

class PKWAccessibilityPort {
public:
    virtual ~PKWAccessibilityPort() = default;
    virtual bool accessibilityEnabled() = 0;
};

// The real check: an X display can be reached and the accessibility bus says it is enabled
// (org.a11y.Status IsEnabled, the desktops' "assistive technologies" setting). It never turns
// the setting on.
PKWAccessibilityPort &PKWSystemAccessibility();
