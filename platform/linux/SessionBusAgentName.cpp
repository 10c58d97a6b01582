// SPDX-License-Identifier: MIT
#include "platform/linux/SessionBusAgentName.h"

#include "platform/SessionBus.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusReply>

#include <utility>

namespace {

class SessionBusAgentName final : public PKWAgentNamePort {
public:
    explicit SessionBusAgentName(std::function<QDBusConnection()> bus) : _connectBus(std::move(bus))
    {
    }

    PKWAgentNameClaim claimAgentName() override
    {
        QDBusConnection bus = _connectBus();
        if (!bus.isConnected()) {
            return PKWAgentNameClaim::noBus;
        }
        // Not queued: a second agent must learn at once that the first runs, and never
        // inherit the name later, when the first ends.
        const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
            bus.interface()->registerService(QString::fromLatin1(kPKWAgentBusName),
                                             QDBusConnectionInterface::DontQueueService,
                                             QDBusConnectionInterface::DontAllowReplacement);
        if (!reply.isValid()) {
            // A bus that does not answer cannot tell two agents apart either.
            return PKWAgentNameClaim::noBus;
        }
        return reply.value() == QDBusConnectionInterface::ServiceRegistered
                   ? PKWAgentNameClaim::taken
                   : PKWAgentNameClaim::heldElsewhere;
    }

private:
    std::function<QDBusConnection()> _connectBus;
};

}  // namespace

std::unique_ptr<PKWAgentNamePort> PKWMakeSessionBusAgentName(std::function<QDBusConnection()> bus)
{
    return std::make_unique<SessionBusAgentName>(std::move(bus));
}

PKWAgentNamePort &PKWSystemAgentName()
{
    static std::unique_ptr<PKWAgentNamePort> name;
    if (!name) {
        name = PKWMakeSessionBusAgentName([] {
            // Never a connection that would start a bus: where none exists there is none.
            return PKWSessionBusExists() ? QDBusConnection::sessionBus()
                                         : QDBusConnection(QString());
        });
        qAddPostRoutine([] { name.reset(); });
    }
    return *name;
}
