// SPDX-License-Identifier: MIT
// Owners for xcb's C resources and the connection to the display. Plain C++ (no Qt), so the
// key grab helper uses them too.
#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <optional>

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
