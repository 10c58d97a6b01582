// SPDX-License-Identifier: MIT
#include "platform/ActiveWindow.h"
#include "platform/linux/Xcb.h"

namespace {

class X11ActiveWindow final : public PKWActiveWindowPort {
public:
    std::optional<QRect> activeWindowGeometry() override
    {
        if (!_display || xcb_connection_has_error(_display->connection.get())) {
            _display = PKWXcbConnectToDisplay();
            if (!_display) {
                return std::nullopt;
            }
            _activeWindow = PKWXcbInternAtom(_display->connection.get(), "_NET_ACTIVE_WINDOW");
        }
        xcb_connection_t *connection = _display->connection.get();
        const std::vector<std::uint32_t> active =
            PKWXcbCardinalProperty(connection, _display->root, _activeWindow);
        if (active.empty() || active.front() == XCB_NONE) {
            return std::nullopt;
        }
        const xcb_window_t window = active.front();
        // Both asked at once: one round trip.
        const xcb_get_geometry_cookie_t geometryCookie = xcb_get_geometry(connection, window);
        const xcb_translate_coordinates_cookie_t originCookie =
            xcb_translate_coordinates(connection, window, _display->root, 0, 0);
        const PKWXcbReply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(connection, geometryCookie, nullptr));
        const PKWXcbReply<xcb_translate_coordinates_reply_t> origin(
            xcb_translate_coordinates_reply(connection, originCookie, nullptr));
        if (!geometry || !origin || geometry->width == 0 || geometry->height == 0) {
            return std::nullopt;
        }
        return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
    }

private:
    std::optional<PKWXcbDisplay> _display;
    xcb_atom_t _activeWindow = XCB_NONE;
};

}  // namespace

PKWActiveWindowPort &PKWSystemActiveWindow()
{
    static X11ActiveWindow activeWindow;
    return activeWindow;
}
