// SPDX-License-Identifier: MIT
// The toggle of the file managers' hooks for Space: "peekwell --toggle FILE" hands FILE to the
// Peekwell holding the application id on the session bus, which dismisses its shown preview or
// previews FILE; with none there, the process previews FILE itself as the viewer does.
#include "agent/AgentFakes.h"
#include "app/DesktopApplication.h"
#include "app/Launch.h"
#include "app/Program.h"
#include "classify/PathNames.h"
#include "preview/PreviewController.h"
#include "support/PreviewHarness.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QUrl>

#include <optional>

namespace {

TEST(Toggle, TheCommandLineNamesTheTarget)
{
    using Request = PKWCommandLine::Request;
    struct Case {
        const char *name;
        QList<QByteArray> arguments;
        Request request;
        std::optional<QString> target;
        const char *error;
    };
    const Case cases[] = {
        {"a path", {"--toggle", "/f"}, Request::run, QStringLiteral("/f"), ""},
        {"joined to its value", {"--toggle=/f"}, Request::run, QStringLiteral("/f"), ""},
        {"a name beginning with a hyphen",
         {"--toggle", "-f"},
         Request::run,
         QStringLiteral("-f"),
         ""},
        {"a URI", {"--toggle", "file:///a%20b"}, Request::run, QStringLiteral("file:///a%20b"), ""},
        {"among the desktop's options",
         {"--desktop-thing", "--toggle", "/f", "--other"},
         Request::run,
         QStringLiteral("/f"),
         ""},
        {"after the file it is not looked at",
         {"/f", "--toggle", "/g"},
         Request::run,
         std::nullopt,
         ""},
        {"after the double hyphen it is a file",
         {"--", "--toggle", "/g"},
         Request::run,
         std::nullopt,
         ""},
        {"no value",
         {"--toggle"},
         Request::usageError,
         std::nullopt,
         "option '--toggle' requires an argument"},
        {"no value after other options",
         {"-x", "--toggle"},
         Request::usageError,
         std::nullopt,
         "option '--toggle' requires an argument"},
        {"an empty value",
         {"--toggle="},
         Request::usageError,
         std::nullopt,
         "option '--toggle' requires an argument"},
        {"beside --agent",
         {"--agent", "--toggle", "/f"},
         Request::usageError,
         std::nullopt,
         "options '--agent' and '--toggle' exclude each other"},
        {"help wins", {"--toggle", "/f", "--help"}, Request::help, QStringLiteral("/f"), ""},
    };
    for (const Case &c : cases) {
        const PKWCommandLine commandLine = PKWParseCommandLine(c.arguments);
        EXPECT_EQ(commandLine.request, c.request) << c.name;
        EXPECT_EQ(commandLine.error, QString::fromUtf8(c.error)) << c.name;
        if (c.request != Request::usageError) {
            EXPECT_EQ(commandLine.toggleTarget, c.target) << c.name;
        }
        EXPECT_FALSE(commandLine.forceAgentMode && commandLine.toggleTarget) << c.name;
    }
}

// Every name the receiver reads back from the URI as the same local path.
TEST(Toggle, TheTargetTravelsAsAURIThatNamesTheSameFile)
{
    const QString here = QDir::currentPath();
    struct Case {
        QString target;
        QString path;
    };
    const Case cases[] = {
        {QStringLiteral("/tmp/plain.txt"), QStringLiteral("/tmp/plain.txt")},
        {QStringLiteral("/a b/c%20d#e?f.txt"), QStringLiteral("/a b/c%20d#e?f.txt")},
        {QString::fromUtf8("/日本語/line\nfeed\\x.txt"),
         QString::fromUtf8("/日本語/line\nfeed\\x.txt")},
        {QStringLiteral("relative.txt"), here + QStringLiteral("/relative.txt")},
        {QStringLiteral("-hyphen"), here + QStringLiteral("/-hyphen")},
        {QStringLiteral("file:///x/a%20b.txt"), QStringLiteral("/x/a b.txt")},
    };
    for (const Case &c : cases) {
        const QString uri = PKWToggleTargetURI(c.target);
        EXPECT_EQ(PKWLocalPathsFromURIs({uri}), QStringList{c.path}) << c.target.toStdString();
    }
    // A URI of elsewhere stays one, and the receiver refuses it.
    EXPECT_TRUE(
        PKWLocalPathsFromURIs({PKWToggleTargetURI(QStringLiteral("file://host/x"))}).isEmpty());
}

TEST(Toggle, ThePlatformDataCarriesTheActivationTokens)
{
    struct Case {
        const char *name;
        QStringList environment;
        QVariantMap platformData;
    };
    const Case cases[] = {
        {"none", {}, {}},
        {"Wayland's",
         {QStringLiteral("XDG_ACTIVATION_TOKEN=tok-1")},
         {{QStringLiteral("activation-token"), QStringLiteral("tok-1")}}},
        {"X11's",
         {QStringLiteral("DESKTOP_STARTUP_ID=id_TIME42")},
         {{QStringLiteral("desktop-startup-id"), QStringLiteral("id_TIME42")}}},
        {"both, and an empty one left out",
         {QStringLiteral("XDG_ACTIVATION_TOKEN=t"), QStringLiteral("DESKTOP_STARTUP_ID=s"),
          QStringLiteral("OTHER=o")},
         {{QStringLiteral("activation-token"), QStringLiteral("t")},
          {QStringLiteral("desktop-startup-id"), QStringLiteral("s")}}},
        {"empty", {QStringLiteral("XDG_ACTIVATION_TOKEN=")}, {}},
    };
    for (const Case &c : cases) {
        QProcessEnvironment environment;
        for (const QString &entry : c.environment) {
            environment.insert(entry.section(QLatin1Char('='), 0, 0),
                               entry.section(QLatin1Char('='), 1));
        }
        EXPECT_EQ(PKWActivationPlatformData(environment), c.platformData) << c.name;
    }
}

bool haveDbusDaemon()
{
    return !QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty();
}

// The environment of a "peekwell --toggle" as a file manager starts it, on bus: with no display
// at all unless one is asked for, so that a toggle handed over shows it opened none.
QProcessEnvironment toggleEnvironment(const QString &busAddress, bool display)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "AT_SPI_BUS_ADDRESS",
                             "DBUS_SESSION_BUS_ADDRESS"}) {
        environment.remove(QString::fromLatin1(name));
    }
    if (display) {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }
    if (!busAddress.isEmpty()) {
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    }
    return environment;
}

struct Ended {
    bool finished = false;
    int exitCode = -1;
    QByteArray standardError;
};

// Runs peekwell with arguments to its end, turning this process's event loop meanwhile (the
// Peekwell it hands the toggle to may be this one).
Ended runPeekwell(const QProcessEnvironment &environment, const QStringList &arguments,
                  int boundMs = 20000)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(qEnvironmentVariable("PEEKWELL_BINARY"), arguments);
    Ended ended;
    if (!process.waitForStarted()) {
        return ended;
    }
    QElapsedTimer clock;
    clock.start();
    while (process.state() != QProcess::NotRunning && clock.elapsed() < boundMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        process.waitForFinished(10);
    }
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    } else {
        ended.finished = process.exitStatus() == QProcess::NormalExit;
        ended.exitCode = process.exitCode();
    }
    ended.standardError = process.readAllStandardError();
    return ended;
}

// An agent of fake ports in this process, holding the application id on a private bus, as the
// session's agent holds it on the session bus.
class ToggleToAnAgent : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!haveDbusDaemon()) {
            GTEST_SKIP() << "needs dbus-daemon (scripts/install-deps)";
        }
        ASSERT_FALSE(bus.address().isEmpty());
        connection = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(bus.address(), QStringLiteral("toggle-agent")));
        ASSERT_TRUE(connection->isConnected());
        program = std::make_unique<PKWProgram>(rig.ports);
        program->applicationDidFinishLaunching();
        ASSERT_TRUE(program->agentMode());
        ASSERT_NE(program->agent(), nullptr);
        new PKWDesktopApplication(program.get(), *program);
        ASSERT_TRUE(PKWDesktopApplication::registerOnBus(program.get(), *connection));
    }
    void TearDown() override
    {
        program.reset();
        connection.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("toggle-agent"));
    }

    // A toggle from a second process, and the preview work it started.
    Ended toggle(const QString &target)
    {
        const Ended ended = runPeekwell(toggleEnvironment(bus.address(), /*display=*/false),
                                        {QStringLiteral("--toggle"), target});
        PKWFinishPreviewWork(program->controller());
        return ended;
    }

    const PKWPreviewController &controller() const { return program->controller(); }

    PKWPrivateBus bus;
    PKWScratchDir dir;
    PKWAgentRig rig;
    std::unique_ptr<QDBusConnection> connection;
    std::unique_ptr<PKWProgram> program;
};

TEST_F(ToggleToAnAgent, ASecondPeekwellHandsTheFileOverAndASecondToggleDismisses)
{
    const QString first = dir.write("first file.txt", "first");
    const QString second = dir.write("second.txt", "second");

    // No preview: the file is shown. The toggling process opened no display (it has none).
    Ended ended = toggle(first);
    EXPECT_TRUE(ended.finished);
    EXPECT_EQ(ended.exitCode, 0) << ended.standardError.toStdString();
    EXPECT_TRUE(ended.standardError.isEmpty()) << ended.standardError.toStdString();
    EXPECT_TRUE(controller().previewVisible());
    EXPECT_EQ(controller().currentPath(), first);

    // A preview shown: whichever file the toggle names, the preview goes.
    ended = toggle(second);
    EXPECT_EQ(ended.exitCode, 0) << ended.standardError.toStdString();
    EXPECT_FALSE(controller().previewVisible());
    EXPECT_TRUE(program->agentMode());

    // Relative to the toggling process's folder, as a file manager's hook may name it.
    QProcess relative;
    QProcessEnvironment environment = toggleEnvironment(bus.address(), /*display=*/false);
    relative.setProcessEnvironment(environment);
    relative.setWorkingDirectory(dir.root());
    relative.start(qEnvironmentVariable("PEEKWELL_BINARY"),
                   {QStringLiteral("--toggle"), QStringLiteral("second.txt")});
    ASSERT_TRUE(relative.waitForStarted());
    while (relative.state() != QProcess::NotRunning) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        relative.waitForFinished(10);
    }
    PKWFinishPreviewWork(controller());
    EXPECT_EQ(relative.exitCode(), 0);
    EXPECT_EQ(controller().currentPath(), second);
    EXPECT_TRUE(controller().previewVisible());
}

// Requests the toggle does not make: each is answered and changes nothing.
TEST_F(ToggleToAnAgent, OtherActionsAndParametersAreIgnored)
{
    const QString file = dir.write("shown.txt", "text");
    const QString uri = QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded);
    struct Case {
        const char *name;
        QString action;
        QVariantList parameter;
    };
    const Case cases[] = {
        {"another action", QStringLiteral("open"), {QVariant::fromValue(QDBusVariant(uri))}},
        {"no parameter", QStringLiteral("toggle"), {}},
        {"two parameters",
         QStringLiteral("toggle"),
         {QVariant::fromValue(QDBusVariant(uri)), QVariant::fromValue(QDBusVariant(uri))}},
        {"not a string", QStringLiteral("toggle"), {QVariant::fromValue(QDBusVariant(42))}},
        {"a remote file",
         QStringLiteral("toggle"),
         {QVariant::fromValue(QDBusVariant(QStringLiteral("https://example.org/x.txt")))}},
        {"a relative path",
         QStringLiteral("toggle"),
         {QVariant::fromValue(QDBusVariant(QStringLiteral("shown.txt")))}},
        {"nothing there",
         QStringLiteral("toggle"),
         {QVariant::fromValue(QDBusVariant(uri + QStringLiteral(".missing")))}},
    };
    QDBusConnection caller =
        QDBusConnection::connectToBus(bus.address(), QStringLiteral("toggle-caller"));
    ASSERT_TRUE(caller.isConnected());
    for (const Case &c : cases) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QString::fromLatin1(kPKWApplicationId), QStringLiteral("/io/peekwell/Peekwell"),
            QStringLiteral("org.freedesktop.Application"), QStringLiteral("ActivateAction"));
        call << c.action << c.parameter << QVariantMap();
        QDBusPendingCall pending = caller.asyncCall(call, 10000);
        while (!pending.isFinished()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        EXPECT_EQ(pending.reply().type(), QDBusMessage::ReplyMessage) << c.name;
        PKWFinishPreviewWork(controller());
        EXPECT_FALSE(controller().previewVisible()) << c.name;
        EXPECT_EQ(controller().currentPath(), std::nullopt) << c.name;
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("toggle-caller"));
}

// A toggle while the file is still being read drops that show.
TEST_F(ToggleToAnAgent, AToggleDuringTheReadDropsTheShow)
{
    const QString first = dir.write("first.txt", "first");
    const QString second = dir.write("second.txt", "second");
    program->togglePreviewForPath(first);
    ASSERT_TRUE(controller().showPending());
    program->togglePreviewForPath(second);
    EXPECT_FALSE(controller().showPending());
    PKWFinishPreviewWork(controller());
    EXPECT_FALSE(controller().previewVisible());
    program->togglePreviewForPath(second);
    PKWFinishPreviewWork(controller());
    EXPECT_EQ(controller().currentPath(), second);
    EXPECT_TRUE(controller().previewVisible());
}

bool waitForLine(QProcess &process, QByteArray &seen, const QString &line)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 20000) {
        seen += process.readAllStandardError();
        if (QString::fromUtf8(seen).contains(line)) {
            return true;
        }
        process.waitForReadyRead(50);
    }
    return false;
}

// With no Peekwell on the bus the toggling process is the viewer of its file, which the next
// toggle then closes.
TEST(Toggle, WithNobodyOnTheBusItShowsAsTheViewerDoes)
{
    if (!haveDbusDaemon()) {
        GTEST_SKIP() << "needs dbus-daemon (scripts/install-deps)";
    }
    const PKWPrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    const PKWScratchDir dir;
    const QString file = dir.write("shown.txt", "shown");

    QProcess viewer;
    viewer.setProcessEnvironment(toggleEnvironment(bus.address(), /*display=*/true));
    viewer.start(qEnvironmentVariable("PEEKWELL_BINARY"), {QStringLiteral("--toggle"), file});
    QByteArray seen;
    ASSERT_TRUE(waitForLine(viewer, seen, QString::fromUtf8("Peekwell 0.1.0 起動")));
    // On the bus and showing its file: still running, its window up.
    EXPECT_FALSE(viewer.waitForFinished(1000)) << seen.toStdString();

    const Ended second = runPeekwell(toggleEnvironment(bus.address(), /*display=*/false),
                                     {QStringLiteral("--toggle"), file});
    EXPECT_TRUE(second.finished);
    EXPECT_EQ(second.exitCode, 0) << second.standardError.toStdString();
    EXPECT_TRUE(viewer.waitForFinished(20000)) << "the toggle did not close the viewer";
    EXPECT_EQ(viewer.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(viewer.exitCode(), 0);
    if (viewer.state() != QProcess::NotRunning) {
        viewer.kill();
        viewer.waitForFinished();
    }
}

// Without a session bus, or with nothing to show, the viewer's own answers: its log line and
// status 1 for a file of no kind, and no agent for a file that is not there.
TEST(Toggle, WithoutABusTheFileIsTheViewersOwn)
{
    const PKWScratchDir dir;
    const QString blob = dir.write("blob", QByteArray("\0\1", 2));
    struct Case {
        const char *name;
        QString target;
        int exitCode;
        QString standardError;
    };
    const Case cases[] = {
        {"of no kind", blob, 1, QString::fromUtf8("Peekwell: 対応していない形式です: ") + blob},
        {"not there", dir.path("missing.txt"), 1,
         QStringLiteral("peekwell: cannot preview '%1': no such local file")
             .arg(dir.path("missing.txt"))},
        {"a remote file", QStringLiteral("file://elsewhere/x.txt"), 1,
         QStringLiteral("peekwell: cannot preview 'file://elsewhere/x.txt': no such local file")},
    };
    for (const Case &c : cases) {
        QProcessEnvironment environment = toggleEnvironment(QString(), /*display=*/true);
        // Nor the per-user bus of a systemd session.
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.root());
        const Ended ended = runPeekwell(environment, {QStringLiteral("--toggle"), c.target});
        EXPECT_TRUE(ended.finished) << c.name;
        EXPECT_EQ(ended.exitCode, c.exitCode) << c.name;
        EXPECT_TRUE(QString::fromUtf8(ended.standardError).contains(c.standardError))
            << c.name << ": " << ended.standardError.toStdString();
        EXPECT_FALSE(
            QString::fromUtf8(ended.standardError).contains(QString::fromUtf8("エージェント")))
            << c.name;
    }
}

}  // namespace
