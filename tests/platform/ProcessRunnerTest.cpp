// SPDX-License-Identifier: MIT
// The process port answers a program's bytes as they came, telling a program that wrote nothing
// from one that could not be started; its program never outlives ours, and a quit ends a run at
// once. The rest of its behaviour (caps, the time bound, the session, the event loop) is tested
// through PKWRunTool (tests/text/ToolRunnerTest.cpp).
#include "platform/Process.h"

#include "platform/QuitSignal.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <csignal>
#include <thread>

using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t kOneMiB = 1048576;

// The two places a run waits: reading output still open, and waiting for an exit after the
// output closed. Both tools become a single `sleep` process once they run.
struct WaitCase {
    const char *name;
    const char *tool;
    QStringList arguments;
};

const WaitCase kWaitCases[] = {
    {"reading its output", "fake-sleep-forever", {}},
    {"waiting for its exit", "fake-close-output-and-wait", {QStringLiteral("1000")}},
};

TEST(ProcessRunner, TheProgramDiesWithTheProcessThatRunsIt)
{
    for (const bool eventLoop : {false, true}) {
        for (const WaitCase &c : kWaitCases) {
            const std::string name = std::string(c.name) + (eventLoop ? ", event loop" : "");
            QStringList arguments;
            if (eventLoop) {
                arguments.append(QStringLiteral("--event-loop"));
            }
            arguments << PKWTestToolPath(QString::fromLatin1(c.tool)) << c.arguments;
            QProcess runner;
            runner.start(qEnvironmentVariable("PEEKWELL_RUN_TOOL"), arguments);
            ASSERT_TRUE(runner.waitForStarted()) << name;
            const qint64 tool = PKWChildRunning(runner.processId(), "sleep", 10000);
            ASSERT_GT(tool, 0) << name;

            ASSERT_EQ(::kill(pid_t(runner.processId()), SIGKILL), 0) << name;
            const bool ended = PKWProcessEndsWithin(tool, 1000);
            EXPECT_TRUE(ended) << name;
            if (!ended) {
                ::kill(pid_t(tool), SIGKILL);  // nothing left behind when the test fails
            }
            runner.waitForFinished();
        }
    }
}

TEST(ProcessRunner, AQuitSignalEndsTheRunAtOnce)
{
    for (const WaitCase &c : kWaitCases) {
        int quits = 0;
        std::optional<QByteArray> output;
        std::atomic<qint64> tool{-1};
        qint64 elapsed = 0;
        {
            PKWQuitSignals quitSignals([&quits] { ++quits; });
            ASSERT_TRUE(quitSignals.installed()) << c.name;
            // From another thread, as a signal may come on any thread of ours.
            std::thread sender([&tool] {
                tool = PKWChildRunning(::getpid(), "sleep", 10000);
                ::kill(::getpid(), SIGTERM);
            });
            QElapsedTimer clock;
            clock.start();
            output = PKWRunProcessForOutput(PKWTestToolPath(QString::fromLatin1(c.tool)),
                                            c.arguments, kOneMiB, 30s);
            elapsed = clock.elapsed();
            sender.join();
        }
        ASSERT_GT(tool, 0) << c.name;
        EXPECT_EQ(output, std::nullopt) << c.name;
        // Far inside the time limit: the run did not wait for it.
        EXPECT_LT(elapsed, 10000) << c.name;
        EXPECT_TRUE(PKWProcessEndsWithin(tool, 1000)) << c.name;
        EXPECT_LE(quits, 1) << c.name;  // the event loop may not have turned since the signal
    }
    // The quit signals are gone: runs work again.
    EXPECT_EQ(PKWRunProcessForOutput(PKWTestToolPath(QStringLiteral("fake-printf")),
                                     {QStringLiteral("again")}, kOneMiB, 10s),
              QByteArray("again"));
}

TEST(ProcessRunner, AWorksCancellationEndsItsRunAtOnceAndNoOtherRun)
{
    // Cancelled from the main thread while the run waits on a worker thread, in both places a
    // run waits; a second worker's run without that cancellation goes on to its end.
    for (const WaitCase &c : kWaitCases) {
        const auto cancellation = std::make_shared<PKWRunCancellation>();
        std::optional<QByteArray> cancelledOutput{QByteArray("not run")};
        std::optional<QByteArray> otherOutput;
        qint64 elapsed = 0;
        std::thread worker([&] {
            const PKWRunCancellationScope scope(cancellation);
            QElapsedTimer clock;
            clock.start();
            cancelledOutput = PKWRunProcessForOutput(PKWTestToolPath(QString::fromLatin1(c.tool)),
                                                     c.arguments, kOneMiB, 30s);
            elapsed = clock.elapsed();
        });
        std::thread other([&] {
            // A shell whose sleep is not a child of ours: the one found below is the other run's.
            otherOutput = PKWRunProcessForOutput(
                PKWTestToolPath(QStringLiteral("fake-slow-converter")),
                {QStringLiteral("-convert"), QStringLiteral("txt"), QStringLiteral("-stdout"),
                 QStringLiteral("--"), QStringLiteral("other")},
                kOneMiB, 30s);
        });
        const qint64 tool = PKWChildRunning(::getpid(), "sleep", 10000);
        ASSERT_GT(tool, 0) << c.name;
        cancellation->cancel();
        worker.join();
        other.join();
        EXPECT_EQ(cancelledOutput, std::nullopt) << c.name;
        EXPECT_LT(elapsed, 10000) << c.name;
        EXPECT_TRUE(PKWProcessEndsWithin(tool, 1000)) << c.name;
        EXPECT_EQ(otherOutput, QByteArray("other\n")) << c.name;
        // A cancelled piece of work starts nothing more.
        const PKWRunCancellationScope scope(cancellation);
        EXPECT_EQ(PKWRunProcessForOutput(PKWTestToolPath(QStringLiteral("fake-printf")),
                                         {QStringLiteral("late")}, kOneMiB, 10s),
                  std::nullopt)
            << c.name;
    }
}

TEST(ProcessRunner, TheProgramsAddressSpaceIsLimitedWhenAsked)
{
    // The shell reports its own limit, in KiB; "unlimited" without one.
    const QStringList report{QStringLiteral("-c"), QStringLiteral("ulimit -v")};
    EXPECT_EQ(PKWRunProcessForOutput(QStringLiteral("/bin/sh"), report, kOneMiB, 10s,
                                     std::uint64_t{64} << 20),
              QByteArray("65536\n"));
    EXPECT_EQ(PKWRunProcessForOutput(QStringLiteral("/bin/sh"), report, kOneMiB, 10s),
              QByteArray("unlimited\n"));
}

TEST(ProcessRunner, ACancelledRunStartsNothingUntilRunsResume)
{
    PKWScratchDir dir;
    const QString mark = dir.path(QStringLiteral("ran"));
    const QString script = dir.write(QStringLiteral("mark"),
                                     "#!/bin/sh\necho ran > \"" + mark.toUtf8() + "\"\necho ran\n");
    ASSERT_EQ(::chmod(QFile::encodeName(script).constData(), 0755), 0);

    PKWCancelProcessRuns();
    EXPECT_EQ(PKWRunProcessForOutput(script, {}, kOneMiB, 10s), std::nullopt);
    PKWResumeProcessRuns();
    EXPECT_FALSE(QFile::exists(mark));
    EXPECT_EQ(PKWRunProcessForOutput(script, {}, kOneMiB, 10s), QByteArray("ran\n"));
    EXPECT_TRUE(QFile::exists(mark));
}

TEST(ProcessRunner, AnswersTheBytesUndecodedAndEmptyOutputAsOutput)
{
    struct Case {
        const char *name;
        QString launchPath;
        QStringList arguments;
        std::optional<QByteArray> expected;
    };
    const Case cases[] = {
        {"bytes valid in no text encoding",
         PKWTestToolPath(QStringLiteral("fake-printf")),
         {QStringLiteral("\\377\\000\\376")},
         QByteArray("\xff\0\xfe", 3)},
        {"nothing written",
         PKWTestToolPath(QStringLiteral("fake-write-nothing")),
         {},
         QByteArray()},
        {"no program there", PKWTestToolPath(QStringLiteral("missing")), {}, std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PKWRunProcessForOutput(c.launchPath, c.arguments, 1024, 10s), c.expected)
            << c.name;
    }
}

}  // namespace
