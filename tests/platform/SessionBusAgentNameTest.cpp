// SPDX-License-Identifier: MIT
// The agent's name on a private session bus: the first claim takes it, a claim while it is
// held is refused and never queued, and the name is free again once its holder has gone.
#include "platform/linux/SessionBusAgentName.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QDBusConnectionInterface>
#include <QStandardPaths>

namespace {

TEST(SessionBusAgentName, OneAgentHoldsTheNameAtATime)
{
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) {
        GTEST_SKIP() << "needs dbus-daemon (scripts/install-deps)";
    }
    const PKWPrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    const QString agentName = QString::fromLatin1(kPKWAgentBusName);
    QDBusConnection watcher = QDBusConnection::connectToBus(bus.address(), QStringLiteral("w"));
    ASSERT_TRUE(watcher.isConnected());

    // Each step: a program (by connection name) claims, or ends.
    struct Step {
        const char *connection;
        bool ends;
        PKWAgentNameClaim claim;
        const char *holder;  // the connection that holds the name afterwards; "" for none
    };
    const Step steps[] = {
        {"first", false, PKWAgentNameClaim::taken, "first"},
        {"second", false, PKWAgentNameClaim::heldElsewhere, "first"},
        {"first", false, PKWAgentNameClaim::taken, "first"},  // asking again keeps it
        {"first", true, {}, ""},  // not queued: the second never inherits it
        {"third", false, PKWAgentNameClaim::taken, "third"},
        {"second", false, PKWAgentNameClaim::heldElsewhere, "third"},
    };
    for (const Step &step : steps) {
        const QString name = QString::fromLatin1(step.connection);
        if (step.ends) {
            QDBusConnection::disconnectFromBus(name);
        } else {
            const auto port = PKWMakeSessionBusAgentName(
                [&] { return QDBusConnection::connectToBus(bus.address(), name); });
            EXPECT_EQ(port->claimAgentName(), step.claim) << step.connection;
        }
        QString expectedOwner;
        if (*step.holder != '\0') {
            expectedOwner = QDBusConnection(QString::fromLatin1(step.holder)).baseService();
        }
        // The bus handles each connection's messages in order: once the watcher's question is
        // answered, a departure before it has been seen.
        QString owner;
        for (int attempt = 0; attempt < 100 && owner != expectedOwner; ++attempt) {
            owner = watcher.interface()->serviceOwner(agentName).value();
        }
        EXPECT_EQ(owner, expectedOwner) << step.connection << (step.ends ? " ends" : " claims");
    }
    for (const char *name : {"second", "third", "w"}) {
        QDBusConnection::disconnectFromBus(QString::fromLatin1(name));
    }

    const auto unconnected = PKWMakeSessionBusAgentName([] { return QDBusConnection(QString()); });
    EXPECT_EQ(unconnected->claimAgentName(), PKWAgentNameClaim::noBus);
}

}  // namespace
