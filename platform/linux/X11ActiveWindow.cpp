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
        return PKWXcbWindowGeometry(*_display, active.front());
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
