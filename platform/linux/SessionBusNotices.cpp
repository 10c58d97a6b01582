// SPDX-License-Identifier: MIT
#include "platform/linux/SessionBusNotices.h"

#include "platform/SessionBus.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <utility>

namespace {

// The service's own choice of how long a notice stays.
constexpr int kServiceChosenTimeout = -1;

class SessionBusNotices final : public PKWNoticePort {
public:
    explicit SessionBusNotices(std::function<QDBusConnection()> bus) : _connectBus(std::move(bus))
    {
    }

    void showNotice(const QString &summary, const QString &body) override
    {
        QDBusConnection bus = _connectBus();
        if (!bus.isConnected()) {
            return;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(
            QString::fromLatin1(kPKWNotificationsService),
            QString::fromLatin1(kPKWNotificationsPath),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
        // The id of the notice before replaces it; 0 (none yet, or its answer still on its way)
        // asks for a new one.
        call << QStringLiteral("Peekwell") << _lastId << QString() << summary << body
             << QStringList() << QVariantMap() << kServiceChosenTimeout;
        // Never waited for: a service that is slow or absent holds up nothing. Its answer, the
        // notice's id, comes back through the event loop.
        auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), &_context);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &_context,
                         [this](QDBusPendingCallWatcher *finished) {
                             const QDBusPendingReply<uint> reply = *finished;
                             if (reply.isValid()) {
                                 _lastId = reply.value();
                             }
                             finished->deleteLater();
                         });
    }

private:
    std::function<QDBusConnection()> _connectBus;
    uint _lastId = 0;
    // Owns the calls under way; they end with the port.
    QObject _context;
};

}  // namespace

std::unique_ptr<PKWNoticePort> PKWMakeSessionBusNotices(std::function<QDBusConnection()> bus)
{
    return std::make_unique<SessionBusNotices>(std::move(bus));
}

PKWNoticePort &PKWSystemNotices()
{
    static std::unique_ptr<PKWNoticePort> notices;
    if (!notices) {
        notices = PKWMakeSessionBusNotices([] {
            // Never a connection that would start a bus: where none exists there is none.
            return PKWSessionBusExists() ? QDBusConnection::sessionBus()
                                         : QDBusConnection(QString());
        });
        // Its calls under way go before the application object does.
        qAddPostRoutine([] { notices.reset(); });
    }
    return *notices;
}
