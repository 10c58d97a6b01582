// SPDX-License-Identifier: MIT
// Where the active window is on the desktop, so a preview opens on the same screen.
#pragma once

#include <QRect>

#include <optional>

class PKWActiveWindowPort {
public:
    virtual ~PKWActiveWindowPort() = default;
    // The active window's area in desktop coordinates; nothing when no window is active or the
    // desktop cannot tell.
    virtual std::optional<QRect> activeWindowGeometry() = 0;
};

// The real one: the window manager's active window (_NET_ACTIVE_WINDOW) on the X display.
PKWActiveWindowPort &PKWSystemActiveWindow();
