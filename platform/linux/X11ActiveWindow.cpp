// SPDX-License-Identifier: MIT
#include "platform/ActiveWindow.h"
#include "platform/linux/SessionType.h"
#include "platform/linux/Xcb.h"

#include <QGuiApplication>

namespace {

class X11ActiveWindow final : public PKWActiveWindowPort {
public:
    std::optional<QRect> activeWindowGeometry() override
    {
        // On Wayland an X display holds only the X11 programs' windows: its active one need
        // not be the front window.
        if (PKWToolkitRunsOnWayland()) {
            return std::nullopt;
        }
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
        return PKWXcbWindowGeometry(*_display, active.front());
    }

    void keepAbove(quintptr window, std::uint32_t owner) override
    {
        // On the toolkit's own connection, so the hint comes after the toolkit's own handling
        // of the window's showing (which clears it for a plain window). On Wayland the toolkit
        // has no X11 connection, and nothing is done.
        const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
        if (!connection || window == 0 || owner == XCB_NONE) {
            return;
        }
        const auto client = static_cast<xcb_window_t>(window);
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, client, XCB_ATOM_WM_TRANSIENT_FOR,
                            XCB_ATOM_WINDOW, 32, 1, &owner);
        // xcb only buffers the request; without the flush it would wait until something else
        // writes out Qt's connection.
        xcb_flush(connection);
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
