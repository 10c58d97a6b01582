// SPDX-License-Identifier: MIT
#include "app/DesktopApplication.h"

#include "app/Program.h"
#include "classify/PathNames.h"
#include "platform/SessionBus.h"
#include "preview/PreviewController.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcessEnvironment>
#include <QUrl>

#include <utility>

namespace {

constexpr int kToggleReplyTimeoutMilliseconds = 5000;

QString objectPathOfApplicationId()
{
    // "/io/peekwell/Peekwell", as the interface's convention derives it from the id.
    return QLatin1Char('/') +
           QString::fromLatin1(kPKWApplicationId).replace(QLatin1Char('.'), QLatin1Char('/'));
}

// A request's activation token goes to the preview it shows, for its window's activation only
// (the window-activation port gives it to the window system where one takes it).
void useActivationToken(PKWPreviewController &controller, const QVariantMap &platformData)
{
    const QString token = platformData.value(QStringLiteral("activation-token")).toString();
    if (!token.isEmpty()) {
        controller.useActivationTokenForNextShow(token);
    }
}

}  // namespace

QVariantMap PKWActivationPlatformData(const QProcessEnvironment &environment)
{
    QVariantMap platformData;
    const std::pair<const char *, const char *> entries[] = {
        {"XDG_ACTIVATION_TOKEN", "activation-token"},
        {"DESKTOP_STARTUP_ID", "desktop-startup-id"},
    };
    for (const auto &[variable, key] : entries) {
        const QString value = environment.value(QString::fromLatin1(variable));
        if (!value.isEmpty()) {
            platformData.insert(QString::fromLatin1(key), value);
        }
    }
    return platformData;
}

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
    const QString objectPath = objectPathOfApplicationId();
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

bool PKWDesktopApplication::sendToggle(const QDBusConnection &bus, const QString &uri,
                                       const QVariantMap &platformData)
{
    if (!bus.isConnected()) {
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(kPKWApplicationId), objectPathOfApplicationId(),
        QStringLiteral("org.freedesktop.Application"), QStringLiteral("ActivateAction"));
    // Nothing is started for the name: with no Peekwell running, the caller shows the file.
    call.setAutoStartService(false);
    call << QString::fromLatin1(kPKWToggleActionName)
         << QVariantList{QVariant::fromValue(QDBusVariant(uri))} << platformData;
    return bus.call(call, QDBus::Block, kToggleReplyTimeoutMilliseconds).type() ==
           QDBusMessage::ReplyMessage;
}

void PKWDesktopApplication::Activate(const QVariantMap &)
{
    // Nothing to bring forward: the agent has no window of its own, and a shown preview is
    // already in front.
}

void PKWDesktopApplication::Open(const QStringList &uris, const QVariantMap &platformData)
{
    useActivationToken(_program.controller(), platformData);
    for (const QString &path : PKWLocalPathsFromURIs(uris)) {
        (void)_program.applicationOpenFile(path);
    }
}

void PKWDesktopApplication::ActivateAction(const QString &actionName, const QVariantList &parameter,
                                           const QVariantMap &platformData)
{
    if (actionName != QLatin1String(kPKWToggleActionName) || parameter.size() != 1) {
        return;
    }
    // The bus hands an "av" over as variants, each still wrapped.
    QVariant value = parameter.constFirst();
    if (value.metaType() == QMetaType::fromType<QDBusVariant>()) {
        value = value.value<QDBusVariant>().variant();
    }
    if (value.metaType() != QMetaType::fromType<QString>()) {
        return;
    }
    const QStringList paths = PKWLocalPathsFromURIs({value.toString()});
    if (paths.isEmpty()) {
        return;
    }
    PKWPreviewController &controller = _program.controller();
    if (!controller.previewVisible() && !controller.showPending()) {
        useActivationToken(controller, platformData);
    }
    _program.togglePreviewForPath(paths.constFirst());
}
