// SPDX-License-Identifier: MIT
// Desktop notices on a private session bus: each reaches the notification service, the next one
// replaces it, and without a service (or a bus) nothing waits and nothing breaks.
#include "platform/linux/SessionBusNotices.h"

#include "support/FakeNotifications.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QStandardPaths>

#include <functional>

namespace {

bool waitUntil(const std::function<bool()> &condition)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return condition();
}

class SessionBusNoticesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) {
            GTEST_SKIP() << "needs dbus-daemon (scripts/install-deps)";
        }
        ASSERT_FALSE(_bus.address().isEmpty());
        _serviceBus = QDBusConnection::connectToBus(_bus.address(), QStringLiteral("service"));
        ASSERT_TRUE(_serviceBus.isConnected());
        _notices = PKWMakeSessionBusNotices([this] {
            return QDBusConnection::connectToBus(_bus.address(), QStringLiteral("notices"));
        });
    }

    void TearDown() override
    {
        _notices.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("notices"));
        QDBusConnection::disconnectFromBus(QStringLiteral("service"));
    }

    // The service's answer, the notice's id, comes back to the port through the event loop. A
    // round trip through the bus from the service's connection, then from the port's, puts it
    // in the port's queue (each connection's messages keep their order); the loop delivers it.
    void letTheAnswerArrive()
    {
        const QString name = QString::fromLatin1(kPKWNotificationsService);
        (void)_serviceBus.interface()->serviceOwner(name);
        (void)QDBusConnection(QStringLiteral("notices")).interface()->serviceOwner(name);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    PKWPrivateBus _bus;
    QDBusConnection _serviceBus{QString()};
    std::unique_ptr<PKWNoticePort> _notices;
};

TEST_F(SessionBusNoticesTest, EachNoticeReplacesThePreviousOne)
{
    PKWFakeNotificationService service(_serviceBus);
    ASSERT_TRUE(service.registered());
    _notices->showNotice(QStringLiteral("Peekwell"), QStringLiteral("first.xls: one"));
    ASSERT_TRUE(waitUntil([&] { return service.calls.size() == 1; }));
    letTheAnswerArrive();
    _notices->showNotice(QStringLiteral("Peekwell"), QStringLiteral("second.bin: two"));
    ASSERT_TRUE(waitUntil([&] { return service.calls.size() == 2; }));
    EXPECT_EQ(service.calls[0].appName, QStringLiteral("Peekwell"));
    EXPECT_EQ(service.calls[0].summary, QStringLiteral("Peekwell"));
    EXPECT_EQ(service.calls[0].body, QStringLiteral("first.xls: one"));
    EXPECT_EQ(service.calls[0].replacesId, 0u);
    EXPECT_EQ(service.calls[1].body, QStringLiteral("second.bin: two"));
    EXPECT_EQ(service.calls[1].replacesId, 1u) << "the second replaces the first";
}

TEST_F(SessionBusNoticesTest, WithoutAServiceNothingWaitsAndALaterServiceGetsTheNext)
{
    // Nobody owns the name: the call is not waited for, and its error is dropped.
    _notices->showNotice(QStringLiteral("Peekwell"), QStringLiteral("lost.bin: gone"));
    letTheAnswerArrive();
    PKWFakeNotificationService service(_serviceBus);
    ASSERT_TRUE(service.registered());
    _notices->showNotice(QStringLiteral("Peekwell"), QStringLiteral("found.bin: here"));
    ASSERT_TRUE(waitUntil([&] { return service.calls.size() == 1; }));
    EXPECT_EQ(service.calls[0].body, QStringLiteral("found.bin: here"));
    EXPECT_EQ(service.calls[0].replacesId, 0u);

    const auto unconnected = PKWMakeSessionBusNotices([] { return QDBusConnection(QString()); });
    unconnected->showNotice(QStringLiteral("Peekwell"), QStringLiteral("nowhere"));
}

}  // namespace
