// SPDX-License-Identifier: MIT
#include "app/DesktopApplication.h"
#include "classify/PathNames.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace {

TEST(DesktopApplication, OnlyLocalFilesAreTakenFromURIs)
{
    const QStringList uris = {
        QStringLiteral("file:///home/u/a%20b.txt"),   QStringLiteral("/home/u/plain path.txt"),
        QStringLiteral("file://localhost/etc/hosts"), QStringLiteral("file://elsewhere/etc/hosts"),
        QStringLiteral("https://example.org/x.pdf"),  QStringLiteral("relative.txt"),
        QStringLiteral("file:///tmp/%E6%97%A5.txt"),  QString(),
    };
    EXPECT_EQ(
        PKWLocalPathsFromURIs(uris),
        QStringList({QStringLiteral("/home/u/a b.txt"), QStringLiteral("/home/u/plain path.txt"),
                     QStringLiteral("/etc/hosts"), QString::fromUtf8("/tmp/日.txt")}));
}

bool waitForLine(QProcess &process, QByteArray &seen, const QString &line)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 10000) {
        seen += process.readAllStandardError();
        if (QString::fromUtf8(seen).contains(line)) {
            return true;
        }
        process.waitForReadyRead(50);
    }
    return false;
}

TEST(DesktopApplication, OpenRequestReachesARunningPeekwell)
{
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) {
        GTEST_SKIP() << "needs dbus-daemon (scripts/install-deps)";
    }
    const PKWPrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    const PKWScratchDir dir;
    // A viewer whose launch file cannot be previewed stays in its event loop, where later
    // open requests are previewed: each refusal shows in the log.
    const QString first = dir.write("first", QByteArray("\0", 1));
    const QString second = dir.write("second file", QByteArray("\0", 1));

    QProcess peekwell;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    peekwell.setProcessEnvironment(environment);
    peekwell.start(qEnvironmentVariable("PEEKWELL_BINARY"), {first});
    QByteArray seen;
    const QString refused = QString::fromUtf8("Peekwell: 対応していない形式です: ");
    ASSERT_TRUE(waitForLine(peekwell, seen, refused + first));

    QDBusConnection connection =
        QDBusConnection::connectToBus(bus.address(), QStringLiteral("desktop-application-test"));
    ASSERT_TRUE(connection.isConnected());
    QDBusMessage open = QDBusMessage::createMethodCall(
        QString::fromLatin1(kPKWApplicationId), QStringLiteral("/io/peekwell/Peekwell"),
        QStringLiteral("org.freedesktop.Application"), QStringLiteral("Open"));
    open << QStringList({QStringLiteral("https://example.org/remote"),
                         QUrl::fromLocalFile(second).toString(QUrl::FullyEncoded)})
         << QVariantMap();
    const QDBusMessage reply = connection.call(open, QDBus::Block, 10000);
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_TRUE(waitForLine(peekwell, seen, refused + second));
    EXPECT_FALSE(QString::fromUtf8(seen).contains(QLatin1String("remote")));

    QDBusConnection::disconnectFromBus(QStringLiteral("desktop-application-test"));
    peekwell.kill();
    peekwell.waitForFinished();
}

}  // namespace
