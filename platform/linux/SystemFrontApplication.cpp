// SPDX-License-Identifier: MIT
// The front application of the session the program runs in: X11's active window, or on
// Wayland (where no client may ask the compositor) the accessibility bus's active window.
#include "platform/FrontApplication.h"

#include "platform/linux/AtspiFrontApplication.h"
#include "platform/linux/SessionType.h"
#include "platform/linux/X11FrontApplication.h"

#include <QCoreApplication>

#include <memory>

namespace {

std::unique_ptr<PKWFrontApplicationPort> &systemFrontApplication()
{
    static std::unique_ptr<PKWFrontApplicationPort> front;
    return front;
}

}  // namespace

PKWFrontApplicationPort &PKWSystemFrontApplication()
{
    std::unique_ptr<PKWFrontApplicationPort> &front = systemFrontApplication();
    if (!front) {
        front =
            PKWIsWaylandSession() ? PKWMakeAtspiFrontApplication() : PKWMakeX11FrontApplication();
        // Its connections go with the application, not after it.
        qAddPostRoutine([] { systemFrontApplication().reset(); });
    }
    return *front;
}
