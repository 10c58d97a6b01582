// SPDX-License-Identifier: MIT
// The org.freedesktop.Application interface on the session bus, so the desktop and other
// programs can hand files to a running Peekwell ("Open With", gapplication launch).
#pragma once

#include "platform/SessionBus.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QStringList>
#include <QVariantMap>

class PKWProgram;

// The application id: the bus name, the desktop entry's name and the object path's source.
inline constexpr const char kPKWApplicationId[] = "io.peekwell.Peekwell";

class PKWDesktopApplication final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    // The adaptor is owned by host; requests go to program, which must outlive host.
    PKWDesktopApplication(QObject *host, PKWProgram &program);

    // Registers host on the session bus under the application id, or in the queue for it where
    // another Peekwell holds it (the name comes to host when that one ends). Fails quietly
    // (answers false) where there is no session bus.
    static bool registerOnSessionBus(QObject *host);
    // The same on the bus given (tests use private ones).
    static bool registerOnBus(QObject *host, QDBusConnection bus);

public Q_SLOTS:
    void Activate(const QVariantMap &platformData);
    // Each local file is handed over as an open-document request, in order.
    void Open(const QStringList &uris, const QVariantMap &platformData);
    void ActivateAction(const QString &actionName, const QVariantList &parameter,
                        const QVariantMap &platformData);

private:
    PKWProgram &_program;
};
