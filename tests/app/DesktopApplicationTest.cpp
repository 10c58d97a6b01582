// SPDX-License-Identifier: MIT
#include "app/DesktopApplication.h"
#include "classify/PathNames.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>

#include <functional>
#include <utility>

namespace {

TEST(DesktopApplication, OnlyLocalFilesAreTakenFromURIs)
{
    // Eight entries go in and four come out, in their original order. A file URL counts with no
    // host or with localhost, and its percent escapes are decoded as UTF-8, so %E6%97%A5 becomes
    // one character. A plain path must be absolute; the relative one and the empty one are
    // dropped.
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

// Waits up to ten seconds for line to appear anywhere in the standard error read so far. The
// caller owns seen and passes it to each call, so text that came early is still found later, and
// the caller can also check what did not appear.
bool waitForLine(QProcess &process, QByteArray &seen, const QString &line)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 10000) {
        seen += process.readAllStandardError();
        // Decodes the whole buffer every time, because a read may end in the middle of a line or
        // of a multi-byte character.
        if (QString::fromUtf8(seen).contains(line)) {
            return true;
        }
        // No event loop runs here, so this wait is what takes in the process's output. Its result
        // does not matter; the clock ends the loop.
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
    // A viewer showing its launch file stays in its event loop, where later open requests are
    // previewed: a refusal shows in the log, and the viewer keeps its window.
    const QString first = dir.write("first.txt", "shown");
    // The space in the name puts a percent escape in the URL sent below, while the log line must
    // hold the decoded path. The single NUL byte is what gets the file refused.
    const QString second = dir.write("second file", QByteArray("\0", 1));

    QProcess peekwell;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Points the program at the private bus, so it neither meets nor disturbs a Peekwell in the
    // user's own session.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    peekwell.setProcessEnvironment(environment);
    peekwell.start(qEnvironmentVariable("PEEKWELL_BINARY"), {first});
    QByteArray seen;
    const QString refused = QString::fromUtf8("Peekwell: 対応していない形式です: ");
    // The start-up line comes once the program is on the bus.
    ASSERT_TRUE(waitForLine(peekwell, seen, QString::fromUtf8("Peekwell 0.1.0 起動")));

    QDBusConnection connection =
        QDBusConnection::connectToBus(bus.address(), QStringLiteral("desktop-application-test"));
    ASSERT_TRUE(connection.isConnected());
    QDBusMessage open = QDBusMessage::createMethodCall(
        QString::fromLatin1(kPKWApplicationId), QStringLiteral("/io/peekwell/Peekwell"),
        QStringLiteral("org.freedesktop.Application"), QStringLiteral("Open"));
    // Open takes an array of URIs and a map of platform data. The map is empty but must be sent,
    // as it is part of the method's signature.
    open << QStringList({QStringLiteral("https://example.org/remote"),
                         QUrl::fromLocalFile(second).toString(QUrl::FullyEncoded)})
         << QVariantMap();
    // Blocking this thread is fine because the answer comes from another process.
    const QDBusMessage reply = connection.call(open, QDBus::Block, 10000);
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_TRUE(waitForLine(peekwell, seen, refused + second));
    // Checked after the line for the second file has come. The remote address stood ahead of that
    // file in the same request, and it must have been passed over without a word.
    EXPECT_FALSE(QString::fromUtf8(seen).contains(QLatin1String("remote")));
    EXPECT_FALSE(QString::fromUtf8(seen).contains(refused + first));
    EXPECT_EQ(peekwell.state(), QProcess::Running) << "the viewer ended with its window up";

    QDBusConnection::disconnectFromBus(QStringLiteral("desktop-application-test"));
    peekwell.kill();
    peekwell.waitForFinished();
}

TEST(DesktopApplication, APeekwellThatFindsTheNameHeldTakesItWhenItsHolderEnds)
{
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) {
        GTEST_SKIP() << "needs dbus-daemon (scripts/install-deps)";
    }
    const PKWPrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    const QString id = QString::fromLatin1(kPKWApplicationId);
    const QStringList connections = {QStringLiteral("holder"), QStringLiteral("waiting"),
                                     QStringLiteral("later"), QStringLiteral("watcher")};
    // The three contenders are reached only through temporary QDBusConnection objects. One kept in
    // a variable would hold a reference, and disconnectFromBus would then leave the connection
    // open and the name taken.
    for (const QString &name : connections) {
        ASSERT_TRUE(QDBusConnection::connectToBus(bus.address(), name).isConnected());
    }
    QDBusConnection watcher(QStringLiteral("watcher"));
    QObject holder, waiting, later;
    for (const auto &[host, name] : {std::pair<QObject *, QString>{&holder, connections[0]},
                                     {&waiting, connections[1]},
                                     {&later, connections[2]}}) {
        // True for all three, although only one can own the name at a time: being queued for it
        // counts as success.
        EXPECT_TRUE(PKWDesktopApplication::registerOnBus(host, QDBusConnection(name)))
            << name.toStdString();
    }
    // Compares unique bus names: the one that owns the id against the one the bus gave to the
    // named connection. The loop has no sleep, as each turn is a blocking round trip to the bus.
    const auto ownerBecomes = [&](const QString &name) {
        const QString expected = QDBusConnection(name).baseService();
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 10000) {
            if (watcher.interface()->serviceOwner(id).value() == expected) {
                return true;
            }
        }
        return false;
    };
    // The first keeps it; the others wait in the order they came, and each gets it in turn.
    EXPECT_TRUE(ownerBecomes(connections[0]));
    // Closing a connection makes the bus release its names, and the id goes to the next in the
    // queue.
    QDBusConnection::disconnectFromBus(connections[0]);
    EXPECT_TRUE(ownerBecomes(connections[1]));
    QDBusConnection::disconnectFromBus(connections[1]);
    EXPECT_TRUE(ownerBecomes(connections[2]));
    QDBusConnection::disconnectFromBus(connections[2]);
    QDBusConnection::disconnectFromBus(connections[3]);
    // A connection that was never opened cannot be registered on, and the call reports that.
    EXPECT_FALSE(PKWDesktopApplication::registerOnBus(&holder, QDBusConnection(QString())));
}

// The real program on a private session bus, with nothing else of a desktop: one agent per
// session, and the application id passing to a waiting Peekwell when its holder ends.
TEST(DesktopApplication, OneAgentPerSessionAndTheIdPassesOn)
{
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) {
        GTEST_SKIP() << "needs dbus-daemon (scripts/install-deps)";
    }
    const PKWPrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    const PKWScratchDir dir;
    const QString blob = dir.write("blob", QByteArray("\0", 1));
    QDBusConnection watcher =
        QDBusConnection::connectToBus(bus.address(), QStringLiteral("one-agent-test"));
    ASSERT_TRUE(watcher.isConnected());
    const QString agentName = QStringLiteral("io.peekwell.Peekwell.Agent");
    const QString id = QString::fromLatin1(kPKWApplicationId);
    // Goes from the name to its owner's unique name and from there to the process. The result is 0
    // when nobody owns the name, which is how the test later sees that no agent is left.
    const auto ownerPid = [&](const QString &name) -> qint64 {
        const QString owner = watcher.interface()->serviceOwner(name).value();
        return owner.isEmpty() ? 0 : watcher.interface()->servicePid(owner).value();
    };
    const auto waitFor = [](const std::function<bool()> &condition) {
        QElapsedTimer clock;
        clock.start();
        while (!condition() && clock.elapsed() < 20000) {
            QThread::msleep(50);
        }
        // Asked once more after the loop, so a condition that comes true during the last sleep
        // still counts.
        return condition();
    };
    // Success means only that the process was launched, not that it has reached the bus; callers
    // wait for a name or a log line before relying on it.
    const auto start = [&](QProcess &process, const QStringList &arguments) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        // No accessibility bus: a lone agent stops at its alert, still holding its names.
        environment.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
        process.setProcessEnvironment(environment);
        process.start(qEnvironmentVariable("PEEKWELL_BINARY"), arguments);
        return process.waitForStarted();
    };
    const QString alreadyRunning =
        QString::fromUtf8("Peekwell: エージェントはすでに起動しています");

    QProcess first;
    ASSERT_TRUE(start(first, {QStringLiteral("--agent")}));
    // The later agents may start only once the first holds the agent name; otherwise one of them
    // could win it.
    ASSERT_TRUE(waitFor([&] { return ownerPid(agentName) == first.processId(); }));
    // Checked without a wait: the application id is expected to be held by the time the agent name
    // is.
    ASSERT_EQ(ownerPid(id), first.processId());

    // Agents that come later, forced or for want of a file, say so and end at once.
    struct Later {
        const char *name;
        QStringList arguments;
    };
    // A viewer would refuse the blob with a line of its own, so the last row also shows that
    // --agent decides the mode even when a file follows.
    const Later laterAgents[] = {
        {"forced", {QStringLiteral("--agent")}},
        {"no launch file", {}},
        {"forced, with a file", {QStringLiteral("--agent"), blob}},
    };
    for (const Later &later : laterAgents) {
        QProcess second;
        ASSERT_TRUE(start(second, later.arguments)) << later.name;
        ASSERT_TRUE(second.waitForFinished(20000)) << later.name;
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit) << later.name;
        EXPECT_EQ(second.exitCode(), 0) << later.name;
        // Keeps only the program's own lines; libraries may write to standard error too.
        const QStringList lines = QString::fromUtf8(second.readAllStandardError())
                                      .split(QLatin1Char('\n'))
                                      .filter(QRegularExpression(QStringLiteral("^Peekwell")));
        EXPECT_EQ(lines.count(alreadyRunning), 1) << later.name;
        EXPECT_EQ(lines.size(), 2) << later.name << ": the start-up line and this one";
        EXPECT_EQ(ownerPid(agentName), first.processId()) << later.name;
    }

    // A viewer beside the agent waits for the application id and gets it when the agent ends.
    QProcess viewer;
    ASSERT_TRUE(start(viewer, {dir.write("shown.txt", "shown")}));
    QByteArray seen;
    ASSERT_TRUE(waitForLine(viewer, seen, QString::fromUtf8("Peekwell 0.1.0 起動")));
    // This means something only after the start-up line, when the viewer is on the bus and has had
    // its chance at the id.
    EXPECT_EQ(ownerPid(id), first.processId());
    // A killed process releases nothing itself; the bus frees its names when the connection drops.
    first.kill();
    first.waitForFinished();
    EXPECT_TRUE(waitFor([&] { return ownerPid(id) == viewer.processId(); }));
    // The viewer inherits the application id but not the agent name, which now has no owner.
    EXPECT_EQ(ownerPid(agentName), 0);

    // With the first agent gone, the next one is the session's agent.
    QProcess next;
    ASSERT_TRUE(start(next, {QStringLiteral("--agent")}));
    EXPECT_TRUE(waitFor([&] { return ownerPid(agentName) == next.processId(); }));
    // The two names move separately: the new agent holds one while the viewer keeps the other.
    EXPECT_EQ(ownerPid(id), viewer.processId());

    for (QProcess *process : {&next, &viewer}) {
        process->kill();
        process->waitForFinished();
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("one-agent-test"));
}

}  // namespace
