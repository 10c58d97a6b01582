// SPDX-License-Identifier: MIT
// The session bus as libdbus finds it: DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus.
#include "platform/SessionBus.h"

#include <QByteArray>
#include <QFileInfo>
#include <QString>
#include <QtGlobal>

// Decides from the environment and a file check, without connecting, whether a bus exists, and can
// record its absence for later calls.
bool PKWSessionBusExists()
{
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address.isEmpty()) {
        return address != "disabled:";
    }
    const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtimeDir.isEmpty() && QFileInfo::exists(runtimeDir + QLatin1String("/bus"));
}

void PKWPreventSessionBusAutolaunch()
{
    if (!PKWSessionBusExists()) {
        // Read back by the check above, this value answers false before the runtime directory is
        // tried.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    }
}
