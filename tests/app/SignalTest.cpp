// SPDX-License-Identifier: MIT
// SIGTERM and SIGINT end the program through the application's termination.
#include "app/Termination.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <sys/types.h>
#include <csignal>

namespace {

constexpr int kLoopTimedOut = 77;

// Runs the application's event loop until it ends or the bound passes; answers its status.
int runEventLoopBounded(int boundMs)
{
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, [] { QCoreApplication::exit(kLoopTimedOut); });
    bound.start(boundMs);
    return QApplication::exec();
}

using SignalHandler = void (*)(int);

SignalHandler currentHandler(int signalNumber)
{
    struct sigaction action = {};
    sigaction(signalNumber, nullptr, &action);
    return action.sa_handler;
}

TEST(TerminationSignals, EndTheEventLoopAndPutTheOldHandlersBack)
{
    for (const int signalNumber : {SIGTERM, SIGINT}) {
        const SignalHandler before = currentHandler(signalNumber);
        {
            PKWTerminationSignals watcher;
            ASSERT_TRUE(watcher.installed());
            EXPECT_NE(currentHandler(signalNumber), before);
            // A second watcher would steal the first one's signals: it refuses.
            PKWTerminationSignals second;
            EXPECT_FALSE(second.installed());

            QTimer::singleShot(0, [signalNumber] { raise(signalNumber); });
            EXPECT_EQ(runEventLoopBounded(5000), 0) << signalNumber;
            // A signal that came before the loop ran is acted on once it runs.
            raise(signalNumber);
            raise(signalNumber);
            EXPECT_EQ(runEventLoopBounded(5000), 0) << signalNumber;
            // Both were drained: nothing is left to end the next loop.
            EXPECT_EQ(runEventLoopBounded(200), kLoopTimedOut) << signalNumber;
        }
        EXPECT_EQ(currentHandler(signalNumber), before) << signalNumber;
    }
}

TEST(TerminationSignals, AgentProcessExitsCleanly)
{
    struct Case {
        const char *name;
        int signalNumber;
        int delayMs;  // after the start-up line, which is written just before the event loop
    };
    const Case cases[] = {
        {"SIGTERM at once", SIGTERM, 0},
        {"SIGINT at once", SIGINT, 0},
        {"SIGTERM while running", SIGTERM, 700},
    };
    PKWScratchDir dir;
    for (const Case &c : cases) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(dir.root());
        process.start(qEnvironmentVariable("PEEKWELL_BINARY"), {QStringLiteral("--agent")});
        ASSERT_TRUE(process.waitForStarted()) << c.name;

        QByteArray standardError;
        QElapsedTimer clock;
        clock.start();
        while (!standardError.contains("Peekwell") && clock.elapsed() < 10000 &&
               process.state() == QProcess::Running) {
            process.waitForReadyRead(50);
            standardError += process.readAllStandardError();
        }
        ASSERT_TRUE(standardError.contains("Peekwell")) << c.name;
        if (c.delayMs > 0) {
            process.waitForFinished(c.delayMs);
        }
        ASSERT_EQ(process.state(), QProcess::Running) << c.name;

        process.waitForReadyRead(0);
        standardError += process.readAllStandardError();
        clock.restart();
        const pid_t pid = pid_t(process.processId());
        ASSERT_GT(pid, 0) << c.name;
        ASSERT_EQ(kill(pid, c.signalNumber), 0) << c.name;
        const bool finished = process.waitForFinished(10000);
        if (!finished) {
            process.kill();
            process.waitForFinished(5000);
        }
        ASSERT_TRUE(finished) << c.name;
        EXPECT_LT(clock.elapsed(), 5000) << c.name;
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << c.name;
        EXPECT_EQ(process.exitCode(), 0) << c.name;
        // The way out is quiet: no warning from the teardown. Qt's offscreen platform notes
        // what it cannot do (a tray, raising the start-up alert), and may do so after the
        // signal, while the agent's start-up is still under way: those notes are not ours.
        for (const QByteArray &line : process.readAllStandardError().split('\n')) {
            if (!line.isEmpty() && !line.contains("systemTrayWindowChanged") &&
                !line.startsWith("This plugin does not support")) {
                ADD_FAILURE() << c.name << ": " << line.constData();
            }
        }
    }
}

// The viewer converting a document with a converter that never finishes: a quit signal ends
// the conversion and the program at once, through its teardown, leaving no converter behind.
TEST(TerminationSignals, ViewerEndsAtOnceDuringAConversion)
{
    struct Case {
        const char *name;
        int signalNumber;
        const char *converterBody;  // after it has written its pid to the file named PID
    };
    const Case cases[] = {
        {"SIGTERM while its output is read", SIGTERM, "exec sleep 30\n"},
        {"SIGINT while its exit is awaited", SIGINT,
         "printf 'converted\\n'\nexec >&-\nexec sleep 30\n"},
    };
    for (const Case &c : cases) {
        // The layout the program finds its converter in: <bin>/../libexec/peekwell/textutil.
        PKWScratchDir dir;
        ASSERT_TRUE(QDir(dir.root()).mkpath(QStringLiteral("bin")));
        ASSERT_TRUE(QDir(dir.root()).mkpath(QStringLiteral("libexec/peekwell")));
        const QString viewerPath = dir.path(QStringLiteral("bin/peekwell"));
        ASSERT_TRUE(QFile::copy(qEnvironmentVariable("PEEKWELL_BINARY"), viewerPath));
        const QString pidFile = dir.path(QStringLiteral("converter.pid"));
        const QString converter =
            dir.write(QStringLiteral("libexec/peekwell/textutil"),
                      "#!/bin/sh\necho $$ > '" + pidFile.toUtf8() + "'\n" + c.converterBody);
        ASSERT_TRUE(QFile::setPermissions(converter,
                                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        dir.write(QStringLiteral("notes.rtf"), "{\\rtf1 notes}");

        QProcess viewer;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        viewer.setProcessEnvironment(environment);
        viewer.setWorkingDirectory(dir.root());
        viewer.start(viewerPath, {QStringLiteral("notes.rtf")});
        ASSERT_TRUE(viewer.waitForStarted()) << c.name;

        QByteArray pidLine;
        QElapsedTimer clock;
        clock.start();
        while (!pidLine.endsWith('\n') && clock.elapsed() < 10000 &&
               viewer.state() == QProcess::Running) {
            viewer.waitForFinished(20);
            QFile file(pidFile);
            pidLine = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }
        ASSERT_TRUE(pidLine.endsWith('\n')) << c.name << ": the converter never started";
        ASSERT_EQ(viewer.state(), QProcess::Running) << c.name;

        clock.restart();
        ASSERT_EQ(kill(pid_t(viewer.processId()), c.signalNumber), 0) << c.name;
        const bool finished = viewer.waitForFinished(10000);
        const qint64 elapsed = clock.elapsed();
        if (!finished) {
            viewer.kill();
            viewer.waitForFinished(5000);
        }
        ASSERT_TRUE(finished) << c.name;
        EXPECT_LT(elapsed, 1000) << c.name;
        // The teardown ran: the event loop returned and the process entry with it.
        EXPECT_EQ(viewer.exitStatus(), QProcess::NormalExit) << c.name;
        EXPECT_EQ(viewer.exitCode(), 0) << c.name;
        EXPECT_TRUE(PKWProcessEndsWithin(pidLine.trimmed().toLongLong(), 1000)) << c.name;
        // No log line but the start-up line: the cut conversion is not reported as a failure.
        QStringList logLines;
        for (const QByteArray &line : viewer.readAllStandardError().split('\n')) {
            if (line.startsWith("Peekwell")) {
                logLines.append(QString::fromUtf8(line));
            }
        }
        ASSERT_EQ(logLines.size(), 1) << c.name << ": " << logLines.join(u'\n').toStdString();
        EXPECT_TRUE(logLines.first().endsWith(QString::fromUtf8(" 起動"))) << c.name;
    }
}

}  // namespace
