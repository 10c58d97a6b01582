// SPDX-License-Identifier: MIT
// Which kind of desktop session this program runs in, for the ports that differ between them.
#pragma once

// A Wayland session: the application's platform is Wayland, or (offscreen, or before the
// application object exists) there is a Wayland display and no X display. An X display beside
// a Wayland one serves only the clients of Xwayland.
bool PKWSessionIsWayland();
