// SPDX-License-Identifier: MIT
#include "platform/linux/Xcb.h"

#include <cstring>

// Blocking look-ups that send their requests, wait for the replies and turn them into plain
// values. PKWXcbReply frees each reply on every return path. No error pointer is passed, so a
// failed request shows only as a null reply, which becomes XCB_NONE, an empty vector or nullopt.
xcb_atom_t PKWXcbInternAtom(xcb_connection_t *connection, const char *name)
{
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, /*only_if_exists=*/0, std::strlen(name), name);
    const PKWXcbReply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr));
    return reply ? reply->atom : XCB_NONE;
}

std::vector<std::uint32_t> PKWXcbCardinalProperty(xcb_connection_t *connection, xcb_window_t window,
                                                  xcb_atom_t property)
{
    // 4096 items are more than any window manager advertises.
    const xcb_get_property_cookie_t cookie = xcb_get_property(
        connection, /*_delete=*/0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096);
    const PKWXcbReply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(connection, cookie, nullptr));
    // Items of 8 or 16 bits would be misread as 32-bit ones below; a missing property has format
    // 0.
    if (!reply || reply->format != 32) {
        return {};
    }
    const auto *items = static_cast<const std::uint32_t *>(xcb_get_property_value(reply.get()));
    // The length is in bytes: 12 bytes make 3 items.
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    return std::vector<std::uint32_t>(items, items + count);
}

std::optional<QRect> PKWXcbWindowGeometry(const PKWXcbDisplay &display, xcb_window_t window)
{
    xcb_connection_t *connection = display.connection.get();
    // Both asked at once: one round trip.
    const xcb_get_geometry_cookie_t geometryCookie = xcb_get_geometry(connection, window);
    // Maps the window's own corner (0, 0) to the root. The position in the geometry reply is
    // relative to the parent, which may be the window manager's frame.
    const xcb_translate_coordinates_cookie_t originCookie =
        xcb_translate_coordinates(connection, window, display.root, 0, 0);
    const PKWXcbReply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection, geometryCookie, nullptr));
    const PKWXcbReply<xcb_translate_coordinates_reply_t> origin(
        xcb_translate_coordinates_reply(connection, originCookie, nullptr));
    if (!geometry || !origin || geometry->width == 0 || geometry->height == 0) {
        return std::nullopt;
    }
    // A corner at (100, 50) and a size of 800 by 600 give QRect(100, 50, 800, 600).
    return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
}
