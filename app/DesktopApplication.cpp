// SPDX-License-Identifier: MIT
#include "app/DesktopApplication.h"

#include "app/AppDelegate.h"
#include "platform/SessionBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QUrl>

QStringList PKWLocalPathsFromURIs(const QStringList &uris)
{
    QStringList paths;
    for (const QString &uri : uris) {
        if (uri.startsWith(QLatin1Char('/'))) {
            paths.append(uri);
            continue;
        }
        const QUrl url(uri, QUrl::StrictMode);
        if (url.isValid() && url.isLocalFile() &&
            (url.host().isEmpty() || url.host() == QLatin1String("localhost"))) {
            // Not toLocalFile(): it makes "file://localhost/x" a UNC path "//localhost/x".
            paths.append(url.path(QUrl::FullyDecoded));
        }
    }
    return paths;
}

PKWDesktopApplication::PKWDesktopApplication(QObject *host, PKWAppDelegate &delegate)
    : QDBusAbstractAdaptor(host), _delegate(delegate)
{
}

bool PKWDesktopApplication::registerOnSessionBus(QObject *host)
{
    if (!PKWSessionBusExists()) {
        return false;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return false;
    }
    // "/io/peekwell/Peekwell", as the interface's convention derives it from the id.
    const QString objectPath =
        QLatin1Char('/') + QString::fromLatin1(kPKWApplicationId).replace(QLatin1Char('.'), QLatin1Char('/'));
    if (!bus.registerObject(objectPath, host)) {
        return false;
    }
    // Never queue or take over: a second Peekwell leaves the running one its requests.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        bus.interface()->registerService(QString::fromLatin1(kPKWApplicationId),
                                         QDBusConnectionInterface::DontQueueService,
                                         QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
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
        (void)_delegate.applicationOpenFile(path);
    }
}

void PKWDesktopApplication::ActivateAction(const QString &, const QVariantList &, const QVariantMap &)
{
    // The program has no actions.
}
