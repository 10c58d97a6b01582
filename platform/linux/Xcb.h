// SPDX-License-Identifier: MIT
// Owners for xcb's C resources and the small look-ups the X11 ports share.
#pragma once

#include <xcb/xcb.h>

#include <QRect>

#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

struct PKWXcbFree {
    void operator()(void *pointer) const { std::free(pointer); }
};
// A reply, event or error from xcb, freed with free().
template <typename T>
using PKWXcbReply = std::unique_ptr<T, PKWXcbFree>;

struct PKWXcbDisconnect {
    void operator()(xcb_connection_t *connection) const { xcb_disconnect(connection); }
};
using PKWXcbConnection = std::unique_ptr<xcb_connection_t, PKWXcbDisconnect>;

// A connection to the display named by DISPLAY, with its default screen's root window; nothing
// when the display cannot be reached.
struct PKWXcbDisplay {
    PKWXcbConnection connection;
    xcb_window_t root = XCB_NONE;
};
std::optional<PKWXcbDisplay> PKWXcbConnectToDisplay();

// The atom of name, made if the server does not know it yet; XCB_NONE on failure.
xcb_atom_t PKWXcbInternAtom(xcb_connection_t *connection, const char *name);

// The 32-bit items of property on window (type any); empty when it is missing.
std::vector<std::uint32_t> PKWXcbCardinalProperty(xcb_connection_t *connection, xcb_window_t window,
                                                  xcb_atom_t property);

// Where window lies on the root window (its own area, without the window manager's frame);
// nothing when it is gone or has no size.
std::optional<QRect> PKWXcbWindowGeometry(const PKWXcbDisplay &display, xcb_window_t window);
