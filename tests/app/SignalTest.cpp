// SPDX-License-Identifier: MIT
// SIGTERM and SIGINT end the program through the application's termination.
#include "app/Termination.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QElapsedTimer>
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

}  // namespace
