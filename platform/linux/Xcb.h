// SPDX-License-Identifier: MIT
// Owners for xcb's C resources and the small look-ups the X11 ports share.
#pragma once

#include "platform/linux/XcbDisplay.h"

#include <QRect>

#include <cstdint>
#include <optional>
#include <vector>

// The atom of name, made if the server does not know it yet; XCB_NONE on failure.
xcb_atom_t PKWXcbInternAtom(xcb_connection_t *connection, const char *name);

// The 32-bit items of property on window (type any); empty when it is missing.
std::vector<std::uint32_t> PKWXcbCardinalProperty(xcb_connection_t *connection, xcb_window_t window,
                                                  xcb_atom_t property);

// Where window lies on the root window (its own area, without the window manager's frame);
// nothing when it is gone or has no size.
std::optional<QRect> PKWXcbWindowGeometry(const PKWXcbDisplay &display, xcb_window_t window);
