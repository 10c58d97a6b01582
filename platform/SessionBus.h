// SPDX-License-Identifier: MIT
// Whether the desktop session has a message bus, found without ever starting one.
#pragma once

// True when a session bus can be found without starting one: its address is set, or the
// per-user bus socket of a systemd session exists.
bool PKWSessionBusExists();

// Where no session bus exists, says so in the environment ("disabled:"), so that nothing in
// the process (Qt's accessibility bridge included) makes libdbus start a private bus daemon
// through X11 autolaunch, which would outlive the program. Call before QApplication exists.
void PKWPreventSessionBusAutolaunch();
