// SPDX-License-Identifier: MIT
// Where the active window is on the desktop, so a preview opens on the same screen.
#pragma once

#include <QRect>
#include <QtGlobal>

#include <cstdint>
#include <optional>

class PKWActiveWindowPort {
public:
    virtual ~PKWActiveWindowPort() = default;
    // The active window's area in desktop coordinates; nothing when no window is active or the
    // desktop cannot tell (Wayland never tells).
    virtual std::optional<QRect> activeWindowGeometry() = 0;
    // Asks the window manager to keep window (a shown top-level window of this program) above
    // the other program's window owner, as a dialog of it. Lasts until window is next shown.
    // Where the desktop has no such hint (Wayland) it does nothing.
    virtual void keepAbove(quintptr /*window*/, std::uint32_t /*owner*/) {}
};

// The real one: the window manager's active window (_NET_ACTIVE_WINDOW) on the X display.
PKWActiveWindowPort &PKWSystemActiveWindow();
