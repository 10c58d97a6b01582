// SPDX-License-Identifier: MIT
// The front application as the accessibility bus tells it, for Wayland, where no client may
// ask the compositor which window is active: the top-level window (a frame, a dialog, or a
// plain widget's filler) whose ACTIVE state is on, its application's process from the bus itself,
// its name from the application. Never X11 stacking or geometry.
#pragma once

#include "platform/FrontApplication.h"

#include <memory>

std::unique_ptr<PKWFrontApplicationPort> PKWMakeAtspiFrontApplication();
