// SPDX-License-Identifier: MIT
// Which kind of desktop session the program runs in.
#pragma once

#include <QString>

// True for a Wayland session: the toolkit runs on Wayland, or on no X display at all (nothing
// X11 can be asked then). The toolkit's platform name decides when it is "wayland" or "xcb".
bool PKWIsWaylandSession();
// The same rule, on a platform name and whether an X display is named (DISPLAY).
bool PKWIsWaylandSession(const QString &platformName, bool hasXDisplay);

// True when the toolkit's own windows are Wayland surfaces: an X display that may be there too
// (Xwayland) then holds other programs' windows only.
bool PKWToolkitRunsOnWayland();
