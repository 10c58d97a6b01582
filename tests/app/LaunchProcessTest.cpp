// SPDX-License-Identifier: MIT
// The program as a process: arguments in, log lines, windows and exit status out.
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

namespace {

const QString kUnsupported = QString::fromUtf8("Peekwell: 対応していない形式です: ");

// Runs peekwell with the given shell arguments (after "$PEEKWELL") in dir, on the offscreen
// platform, until line appears on standard error or the wait is over; then ends it.
QStringList runUntil(const PKWScratchDir &dir, const QString &shellArguments, const QString &line,
                     int waitMs)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("PEEKWELL"), qEnvironmentVariable("PEEKWELL_BINARY"));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(dir.root());
    process.start(QStringLiteral("/bin/sh"),
                  {QStringLiteral("-c"), QStringLiteral("exec \"$PEEKWELL\" ") + shellArguments});
    EXPECT_TRUE(process.waitForStarted());
    QByteArray standardError;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < waitMs && process.state() == QProcess::Running) {
        process.waitForReadyRead(50);
        standardError += process.readAllStandardError();
        if (!line.isEmpty() && QString::fromUtf8(standardError).contains(line)) {
            break;
        }
    }
    process.kill();
    process.waitForFinished();
    standardError += process.readAllStandardError();
    QStringList lines;
    for (const QString &l : QString::fromUtf8(standardError).split(QLatin1Char('\n'))) {
        if (l.startsWith(QLatin1String("Peekwell"))) {
            lines.append(l);
        }
    }
    return lines;
}

TEST(LaunchProcess, ArgumentScanDecidesTheMode)
{
    // "blob" has no kind, so a viewer-mode launch on it logs the refusal, and an agent-mode
    // launch never looks at it.
    PKWScratchDir dir;
    const QString blob = dir.write("blob", QByteArray("\0\1", 2));
    const QString refusal = kUnsupported + blob;
    struct Case {
        const char *name;
        const char *arguments;
        bool viewer;
    };
    const Case cases[] = {
        {"relative path, made absolute", "blob", true},
        {"agent first", "--agent blob", false},
        {"path first, agent ignored", "blob --agent", true},
        {"only the first path counts", "missing blob", false},
        {"hyphen arguments skipped", "-x --agentx blob", true},
        {"empty argument", "'' blob", false},
        {"invalid utf-8", "\"$(printf '\\377')\" blob", false},
        {"no arguments", "", false},
    };
    for (const Case &c : cases) {
        const QStringList lines = runUntil(dir, QString::fromUtf8(c.arguments),
                                           c.viewer ? refusal : QString(), c.viewer ? 10000 : 1500);
        ASSERT_FALSE(lines.isEmpty()) << c.name;
        EXPECT_EQ(lines.first(), QString::fromUtf8("Peekwell 0.1.0 起動")) << c.name;
        EXPECT_EQ(lines.contains(refusal), c.viewer) << c.name;
        EXPECT_EQ(lines.size(), c.viewer ? 2 : 1) << c.name;
    }
}

struct Finished {
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
};

// Runs peekwell with arguments in environment until it ends by itself (or boundMs pass, when
// it is killed and exitCode stays -1).
Finished runToTheEnd(const QProcessEnvironment &environment, const QStringList &arguments,
                     int boundMs)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(qEnvironmentVariable("PEEKWELL_BINARY"), arguments);
    EXPECT_TRUE(process.waitForStarted());
    Finished finished;
    if (process.waitForFinished(boundMs) && process.exitStatus() == QProcess::NormalExit) {
        finished.exitCode = process.exitCode();
    } else {
        process.kill();
        process.waitForFinished();
    }
    finished.standardOutput = process.readAllStandardOutput();
    finished.standardError = process.readAllStandardError();
    return finished;
}

// Help, version and a wrong command line are answered before a display is looked for: the
// same with none (where opening one would abort) as on the offscreen platform.
TEST(LaunchProcess, HelpVersionAndUsageErrorsNeedNoDisplay)
{
    struct Case {
        const char *name;
        QStringList arguments;
        int exitCode;
        const char *standardOutputStart;
        const char *standardError;
    };
    const Case cases[] = {
        {"--help", {QStringLiteral("--help")}, 0, "Usage: peekwell [--agent] [FILE]\n", ""},
        {"-h", {QStringLiteral("-h")}, 0, "Usage: peekwell [--agent] [FILE]\n", ""},
        {"--version", {QStringLiteral("--version")}, 0, "peekwell (Peekwell) 0.1.0\n", ""},
        {"-v", {QStringLiteral("-v")}, 0, "peekwell (Peekwell) 0.1.0\n", ""},
        {"a value for --agent",
         {QStringLiteral("--agent=yes")},
         2,
         "",
         "peekwell: option '--agent' takes no value\n"
         "Try 'peekwell --help' for more information.\n"},
    };
    for (const bool display : {false, true}) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
            environment.remove(QString::fromLatin1(name));
        }
        if (display) {
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        }
        for (const Case &c : cases) {
            const Finished finished = runToTheEnd(environment, c.arguments, 20000);
            EXPECT_EQ(finished.exitCode, c.exitCode) << c.name << ", display " << display;
            EXPECT_TRUE(finished.standardOutput.startsWith(c.standardOutputStart))
                << c.name << ", display " << display << ": "
                << finished.standardOutput.toStdString();
            EXPECT_EQ(c.standardOutputStart[0] == '\0', finished.standardOutput.isEmpty())
                << c.name;
            EXPECT_EQ(finished.standardError, QByteArray(c.standardError))
                << c.name << ", display " << display;
        }
    }
}

// A file the viewer cannot show, of no kind or unreadable once read, ends it with status 1
// right after its one log line.
TEST(LaunchProcess, AFileThatCannotBeShownEndsTheViewerWithStatusOne)
{
    PKWScratchDir dir;
    struct Case {
        const char *name;
        QString path;
        const char *line;
    };
    const Case cases[] = {
        {"of no kind", dir.write("blob", QByteArray("\0\1", 2)),
         "Peekwell: 対応していない形式です: "},
        {"a damaged image", dir.write("damaged.png", "not a picture"),
         "Peekwell: 画像を読み込めませんでした: "},
        {"a damaged PDF", dir.write("damaged.pdf", "%PDF-1.4 not really"),
         "Peekwell: PDFを読み込めませんでした: "},
    };
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (const Case &c : cases) {
        QProcess viewer;
        viewer.setProcessEnvironment(environment);
        viewer.start(qEnvironmentVariable("PEEKWELL_BINARY"), {c.path});
        ASSERT_TRUE(viewer.waitForStarted()) << c.name;
        const QString line = QString::fromUtf8(c.line) + c.path;
        QByteArray standardError;
        QElapsedTimer clock;
        clock.start();
        // The start under the sanitizers may take a while; the end after the line may not.
        while (!QString::fromUtf8(standardError).contains(line) && clock.elapsed() < 30000 &&
               viewer.state() == QProcess::Running) {
            viewer.waitForReadyRead(50);
            standardError += viewer.readAllStandardError();
        }
        EXPECT_TRUE(viewer.state() == QProcess::NotRunning || viewer.waitForFinished(2000))
            << c.name << ": still running 2 s after its line";
        standardError += viewer.readAllStandardError();
        EXPECT_TRUE(QString::fromUtf8(standardError).contains(line))
            << c.name << ": " << standardError.toStdString();
        EXPECT_EQ(viewer.exitStatus(), QProcess::NormalExit) << c.name;
        EXPECT_EQ(viewer.exitCode(), 1) << c.name;
        if (viewer.state() != QProcess::NotRunning) {
            viewer.kill();
            viewer.waitForFinished();
        }
    }
}

// Each line appears once: on standard error unless standard error is the journal's stream.
TEST(LaunchProcess, UnderTheJournalStandardErrorStaysQuiet)
{
    PKWScratchDir dir;
    const QString blob = dir.write("blob", QByteArray("\0\1", 2));
    const QString output = dir.path("stderr");
    for (const bool underTheJournal : {false, true}) {
        QProcess shell;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("PEEKWELL"), qEnvironmentVariable("PEEKWELL_BINARY"));
        environment.remove(QStringLiteral("JOURNAL_STREAM"));
        shell.setProcessEnvironment(environment);
        // As systemd does for a unit's output: the stream's device and inode, in decimal. The
        // journal itself is not asked; the program writes to it through syslog regardless.
        const QString journal =
            underTheJournal ? QStringLiteral("$(stat -c %d:%i \"$2\")") : QStringLiteral("1:1");
        shell.start(QStringLiteral("/bin/sh"),
                    {QStringLiteral("-c"),
                     QStringLiteral(": >\"$2\"; JOURNAL_STREAM=") + journal +
                         QStringLiteral(" exec \"$PEEKWELL\" \"$1\" 2>>\"$2\""),
                     QStringLiteral("sh"), blob, output});
        ASSERT_TRUE(shell.waitForFinished(30000));
        EXPECT_EQ(shell.exitCode(), 1);
        QFile file(output);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll())
                                      .split(QLatin1Char('\n'))
                                      .filter(QRegularExpression(QStringLiteral("^Peekwell")));
        const QStringList expected = {QString::fromUtf8("Peekwell 0.1.0 起動"),
                                      kUnsupported + blob};
        EXPECT_EQ(lines, underTheJournal ? QStringList() : expected)
            << "under the journal " << underTheJournal;
    }
}

// A private X display for the test, ended with the test.
class PrivateDisplay {
public:
    PrivateDisplay()
    {
        _server.start(QStringLiteral("Xvfb"),
                      {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                       QStringLiteral("0"), QStringLiteral("1280x800x24"),
                       QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (_server.waitForStarted() && _server.waitForReadyRead(10000)) {
            _display = QStringLiteral(":") + QString::fromLatin1(_server.readLine().trimmed());
        }
    }
    ~PrivateDisplay()
    {
        _server.terminate();
        _server.waitForFinished();
    }
    QString name() const { return _display; }

private:
    QProcess _server;
    QString _display;
};

QString runTool(const QString &display, const QString &program, const QStringList &arguments)
{
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    tool.setProcessEnvironment(environment);
    tool.start(program, arguments);
    tool.waitForFinished(10000);
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

// How many buses libdbus' X11 autolaunch has started on this machine.
int autolaunchedBuses()
{
    QProcess pgrep;
    pgrep.start(QStringLiteral("pgrep"),
                {QStringLiteral("-f"), QStringLiteral("dbus-launch --autolaunch")});
    pgrep.waitForFinished(10000);
    return static_cast<int>(pgrep.readAllStandardOutput().count('\n'));
}

TEST(LaunchProcess, ViewerShowsTheWindowAndEndsWhenItCloses)
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        GTEST_SKIP() << "needs Xvfb and xdotool (scripts/install-deps)";
    }
    const PrivateDisplay display;
    ASSERT_FALSE(display.name().isEmpty());
    PKWScratchDir dir;
    dir.write("notes.txt", "hello");

    QProcess viewer;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display.name());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // No session bus: nothing may start a bus daemon of its own that outlives the viewer.
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    const int autolaunchedBefore = autolaunchedBuses();
    viewer.setProcessEnvironment(environment);
    viewer.setWorkingDirectory(dir.root());
    viewer.start(qEnvironmentVariable("PEEKWELL_BINARY"), {QStringLiteral("notes.txt")});
    ASSERT_TRUE(viewer.waitForStarted());

    QString window;
    // Generous: under the sanitizers and a loaded machine the first frame can take a while.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 60000 && window.isEmpty() && viewer.state() == QProcess::Running) {
        viewer.waitForReadyRead(100);  // also keeps its messages for the failure report
        window = runTool(display.name(), QStringLiteral("xdotool"),
                         // Mapped windows only: the title is set before the window is shown.
                         {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                          QStringLiteral("--name"), QStringLiteral("^notes\\.txt$")})
                     .section(QLatin1Char('\n'), 0, 0);
    }
    ASSERT_FALSE(window.isEmpty())
        << "no window titled notes.txt; the viewer said: "
        << viewer.readAllStandardError().toStdString() << "\nthe display has: "
        << runTool(display.name(), QStringLiteral("xwininfo"),
                   {QStringLiteral("-root"), QStringLiteral("-tree")})
               .toStdString();
    const QString geometry = runTool(display.name(), QStringLiteral("xdotool"),
                                     {QStringLiteral("getwindowgeometry"), window});
    EXPECT_TRUE(geometry.contains(QLatin1String("Geometry: 300x120"))) << geometry.toStdString();

    // A close request that reaches Qt in the moment after mapping can go unanswered (the
    // window stays up); a user's click never comes that early, so ask again.
    for (int attempt = 0; attempt < 10 && viewer.state() != QProcess::NotRunning; ++attempt) {
        runTool(display.name(), qEnvironmentVariable("PEEKWELL_CLOSE_WINDOW"), {window});
        viewer.waitForFinished(1000);
    }
    ASSERT_EQ(viewer.state(), QProcess::NotRunning) << "the viewer did not end with its window";
    EXPECT_EQ(viewer.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(viewer.exitCode(), 0);
    EXPECT_EQ(autolaunchedBuses(), autolaunchedBefore);
}

}  // namespace
