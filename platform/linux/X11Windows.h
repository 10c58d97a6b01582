// SPDX-License-Identifier: MIT
// The top-level windows of the X display as the window manager reports them (EWMH): the
// active one, the stacking order, and what each says about its owner.
#pragma once

#include "platform/linux/Xcb.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

struct PKWX11WindowInfo {
    xcb_window_t window = XCB_NONE;
    std::uint32_t pid = 0;  // _NET_WM_PID, 0 when unknown
    QString title;          // _NET_WM_NAME, else WM_NAME
    QString instanceName;   // WM_CLASS, first part
    QString className;      // WM_CLASS, second part
};

class PKWX11Windows {
public:
    // Opens the display on first use, and again after the connection broke.
    bool connect();
    std::optional<xcb_window_t> activeWindow();
    // The active window, and the process id that window gives (_NET_WM_PID, 0 when it is gone
    // or gives none), both asked in one round trip.
    struct ActiveWindowAndPid {
        std::optional<xcb_window_t> active;
        std::uint32_t pid = 0;
    };
    ActiveWindowAndPid activeWindowAndPidOf(xcb_window_t window);
    // The managed windows, topmost first.
    std::vector<xcb_window_t> stackingTopDown();
    PKWX11WindowInfo info(xcb_window_t window);
    // On the root window, without the window manager's frame.
    std::optional<QRect> geometry(xcb_window_t window);

private:
    QString textProperty(xcb_window_t window, xcb_atom_t property, xcb_atom_t type);

    std::optional<PKWXcbDisplay> _display;
    xcb_atom_t _activeWindow = XCB_NONE;
    xcb_atom_t _clientList = XCB_NONE;
    xcb_atom_t _clientListStacking = XCB_NONE;
    xcb_atom_t _wmPid = XCB_NONE;
    xcb_atom_t _wmName = XCB_NONE;
    xcb_atom_t _utf8String = XCB_NONE;
};
