// SPDX-License-Identifier: MIT
// The front application on X11: the window manager's active window (_NET_ACTIVE_WINDOW).
#pragma once

#include "platform/FrontApplication.h"

#include <memory>

std::unique_ptr<PKWFrontApplicationPort> PKWMakeX11FrontApplication();
