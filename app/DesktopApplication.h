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
class QProcessEnvironment;

// The action a file manager's hook for Space asks for: its one parameter is the selected file's
// URI.
inline constexpr const char kPKWToggleActionName[] = "toggle";

// A request's platform data from the environment it was made in: the activation token of
// xdg-activation (XDG_ACTIVATION_TOKEN) as "activation-token", the X11 startup notification's
// id (DESKTOP_STARTUP_ID) as "desktop-startup-id", each where it is set.
QVariantMap PKWActivationPlatformData(const QProcessEnvironment &environment);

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

    // Hands uri to the Peekwell holding the application id on bus as the toggle action; true
    // once that one has answered. False where none holds it, or it answered with an error or
    // not within a few seconds. Never starts one.
    static bool sendToggle(const QDBusConnection &bus, const QString &uri,
                           const QVariantMap &platformData);

public Q_SLOTS:
    void Activate(const QVariantMap &platformData);
    // Each local file is handed over as an open-document request, in order.
    void Open(const QStringList &uris, const QVariantMap &platformData);
    // "toggle" with a local file's URI: a shown preview is dismissed, else the file previewed
    // (PKWProgram::togglePreviewForPath). Other actions and parameters are ignored.
    void ActivateAction(const QString &actionName, const QVariantList &parameter,
                        const QVariantMap &platformData);

private:
    PKWProgram &_program;
};
