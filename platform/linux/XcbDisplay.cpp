// SPDX-License-Identifier: MIT
#include "platform/linux/XcbDisplay.h"

#include <utility>

// Connects to the default display and walks the server's screen list to the default screen, whose
// root window it returns together with the connection.
std::optional<PKWXcbDisplay> PKWXcbConnectToDisplay()
{
    int screenNumber = 0;
    PKWXcbConnection connection(xcb_connect(nullptr, &screenNumber));
    // xcb_connect returns an object even on failure, so the error state decides.
    if (!connection || xcb_connection_has_error(connection.get())) {
        return std::nullopt;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    if (screens.rem == 0) {
        return std::nullopt;
    }
    const xcb_window_t root = screens.data->root;
    return PKWXcbDisplay{std::move(connection), root};
}
