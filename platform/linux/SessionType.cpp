// SPDX-License-Identifier: MIT
#include "platform/linux/SessionType.h"

#include <QGuiApplication>

bool PKWIsWaylandSession(const QString &platformName, bool hasXDisplay)
{
    if (platformName == QLatin1String("wayland")) {
        return true;
    }
    if (platformName == QLatin1String("xcb")) {
        return false;
    }
    // Under another platform, such as "offscreen", a named X display gives false and none gives
    // true.
    return !hasXDisplay;
}

bool PKWIsWaylandSession()
{
    // An empty DISPLAY counts as unset.
    return PKWIsWaylandSession(QGuiApplication::platformName(),
                               !qEnvironmentVariableIsEmpty("DISPLAY"));
}

bool PKWToolkitRunsOnWayland()
{
    // Before a QGuiApplication exists the name is empty, giving false.
    return QGuiApplication::platformName() == QLatin1String("wayland");
}
