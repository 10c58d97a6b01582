// SPDX-License-Identifier: MIT
#include "app/DesktopApplication.h"

#include "app/Program.h"
#include "classify/PathNames.h"
#include "platform/SessionBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QUrl>

PKWDesktopApplication::PKWDesktopApplication(QObject *host, PKWProgram &program)
    : QDBusAbstractAdaptor(host), _program(program)
{
}

bool PKWDesktopApplication::registerOnSessionBus(QObject *host)
{
    if (!PKWSessionBusExists()) {
        return false;
    }
    return registerOnBus(host, QDBusConnection::sessionBus());
}

bool PKWDesktopApplication::registerOnBus(QObject *host, QDBusConnection bus)
{
    if (!bus.isConnected()) {
        return false;
    }
    // "/io/peekwell/Peekwell", as the interface's convention derives it from the id.
    const QString objectPath =
        QLatin1Char('/') +
        QString::fromLatin1(kPKWApplicationId).replace(QLatin1Char('.'), QLatin1Char('/'));
    if (!bus.registerObject(objectPath, host)) {
        return false;
    }
    // Never take over: a second Peekwell leaves the running one its requests. It waits in the
    // bus's queue instead, so the name passes to it when the holder ends.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        bus.interface()->registerService(QString::fromLatin1(kPKWApplicationId),
                                         QDBusConnectionInterface::QueueService,
                                         QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || (reply.value() != QDBusConnectionInterface::ServiceRegistered &&
                             reply.value() != QDBusConnectionInterface::ServiceQueued)) {
        bus.unregisterObject(objectPath);
        return false;
    }
    return true;
}

void PKWDesktopApplication::Activate(const QVariantMap &)
{
    // Nothing to bring forward: the agent has no window of its own, and a shown preview is
    // already in front.
}

void PKWDesktopApplication::Open(const QStringList &uris, const QVariantMap &)
{
    for (const QString &path : PKWLocalPathsFromURIs(uris)) {
        (void)_program.applicationOpenFile(path);
    }
}

void PKWDesktopApplication::ActivateAction(const QString &, const QVariantList &,
                                           const QVariantMap &)
{
    // The program has no actions.
}
