// SPDX-License-Identifier: MIT
#include "text/ToolRunner.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMetaObject>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>

using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t kOneMiB = 1048576;

std::optional<QString> run(const QString &tool, const QStringList &arguments = {},
                           std::uint32_t cap = kOneMiB)
{
    return PKWRunTool(PKWTestToolPath(tool), arguments, cap);
}

// The bytes fake-write-bytes writes: the lines "0123456789abcde" cut after count bytes.
QByteArray writtenBytes(qsizetype count)
{
    QByteArray bytes;
    while (bytes.size() < count) {
        bytes += "0123456789abcde\n";
    }
    bytes.truncate(count);
    return bytes;
}

QString readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// True once the process is gone or a zombie; it may take a moment after the signal.
bool processEnds(qint64 pid)
{
    for (int attempt = 0; attempt < 200; ++attempt) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) {
            return true;
        }
        const QByteArray fields = stat.readAll();
        const qsizetype afterName = fields.lastIndexOf(')');
        if (afterName >= 0 && fields.mid(afterName + 2, 1) == "Z") {
            return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

}  // namespace

TEST(ToolRunner, StartsNothingWithoutAnExecutableFile)
{
    PKWScratchDir dir;
    // A script that would leave a mark if it ran.
    const QString mark = dir.path(QStringLiteral("ran"));
    const QString script = dir.write(QStringLiteral("not-executable"),
                                     "#!/bin/sh\necho ran > \"" + mark.toUtf8() + "\"\necho ran\n");
    const QString garbage = dir.write(QStringLiteral("garbage"), QByteArray("\x7f"
                                                                            "ELF?",
                                                                            5));
    ASSERT_EQ(::chmod(QFile::encodeName(garbage).constData(), 0755), 0);

    for (const QString &path :
         {dir.path(QStringLiteral("missing")), script, dir.root(), garbage, QString()}) {
        EXPECT_EQ(PKWRunTool(path, {}, kOneMiB), std::nullopt) << path.toStdString();
    }
    EXPECT_FALSE(QFile::exists(mark));
}

TEST(ToolRunner, AnswersStandardOutputOnlyAndIgnoresTheExitStatus)
{
    EXPECT_EQ(run(QStringLiteral("fake-stderr-only")), std::nullopt);
    EXPECT_EQ(run(QStringLiteral("fake-text-then-fail")), QStringLiteral("partial output\n"));
    // Shorter than a chunk and than the cap: read to its end.
    EXPECT_EQ(run(QStringLiteral("fake-write-bytes"), {QStringLiteral("100")}),
              QString::fromLatin1(writtenBytes(100)));
}

TEST(ToolRunner, DecodesUTF8FirstThenShiftJIS)
{
    struct Case {
        const char *escapes;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        // C3 A9 is "é" in UTF-8 and two half-width katakana in Shift JIS: UTF-8 wins.
        {"\\303\\251", QString::fromUtf8("é")},
        // 日本語 in Shift JIS, not valid UTF-8.
        {"\\223\\372\\226\\173\\214\\352", QString::fromUtf8("日本語")},
        // Neither.
        {"\\377\\377", std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(run(QStringLiteral("fake-printf"), {QString::fromLatin1(c.escapes)}), c.expected)
            << c.escapes;
    }
}

TEST(ToolRunner, PassesEachArgumentWholeWithoutAShell)
{
    const QStringList arguments{QStringLiteral("two  blanks"),
                                QStringLiteral("it's \"quoted\""),
                                QStringLiteral("-n"),
                                QStringLiteral("--"),
                                QStringLiteral("$(echo no)"),
                                QStringLiteral("*"),
                                QString(),
                                QString::fromUtf8("日本語 ファイル")};
    QString expected;
    for (const QString &argument : arguments) {
        expected += QLatin1Char('<') + argument + QStringLiteral(">\n");
    }
    EXPECT_EQ(run(QStringLiteral("fake-print-args"), arguments), expected);
}

TEST(ToolRunner, StopsTheToolOnceTheOutputReachesTheCap)
{
    PKWScratchDir dir;
    // Exactly the cap, output left open: the tool is stopped after the read that completes
    // it. A long bound, so that only the cap can be what stopped it.
    const QString mark = dir.path(QStringLiteral("stopped"));
    const std::optional<QString> exact =
        PKWRunToolWithin(PKWTestToolPath(QStringLiteral("fake-write-bytes")),
                         {QStringLiteral("131072"), mark}, 131072, 60s);
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->toLatin1(), writtenBytes(131072));
    EXPECT_EQ(readFile(mark), QStringLiteral("stopped\n"));

    // More than the cap: full chunks give exactly the first cap bytes, the rest is never read.
    const std::optional<QString> capped =
        run(QStringLiteral("fake-write-bytes"), {QStringLiteral("3000000")});
    ASSERT_TRUE(capped);
    EXPECT_EQ(capped->size(), kOneMiB);
    EXPECT_EQ(capped->toLatin1(), writtenBytes(kOneMiB));

    // The cap is tested after each whole chunk, so the last chunk is kept whole.
    const std::optional<QString> overCap =
        run(QStringLiteral("fake-write-bytes"), {QStringLiteral("300000")}, 70000);
    ASSERT_TRUE(overCap);
    EXPECT_EQ(overCap->toLatin1(), writtenBytes(2 * 65536));
}

TEST(ToolRunner, RunsTheToolWithNullInputInASessionOfItsOwn)
{
    // Give the program a standard input with something waiting on it: the tool must not see it.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], "leaked\n", 7), 7);
    const int savedInput = ::dup(STDIN_FILENO);
    ASSERT_GE(savedInput, 0);
    ASSERT_EQ(::dup2(fds[0], STDIN_FILENO), STDIN_FILENO);
    const std::optional<QString> copied = run(QStringLiteral("fake-read-stdin"));
    ::dup2(savedInput, STDIN_FILENO);
    ::close(savedInput);
    ::close(fds[0]);
    ::close(fds[1]);
    EXPECT_EQ(copied, QStringLiteral("end\n"));

    // pid, process group, session, controlling terminal.
    const std::optional<QString> session = run(QStringLiteral("fake-session"));
    ASSERT_TRUE(session);
    const QStringList fields = session->trimmed().split(QLatin1Char(' '));
    ASSERT_EQ(fields.size(), 4) << session->toStdString();
    EXPECT_EQ(fields[1], fields[0]);
    EXPECT_EQ(fields[2], fields[0]);
    EXPECT_EQ(fields[3], QStringLiteral("0"));
}

TEST(ToolRunner, TurnsTheEventLoopWhileWaitingForTheToolToExit)
{
    bool queuedCallRan = false;
    bool timerFired = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { queuedCallRan = true; }, Qt::QueuedConnection);
    QTimer::singleShot(50ms, QCoreApplication::instance(), [&] { timerFired = true; });

    // The tool closes its output at once and exits only after 0.8 s: the call and the timer
    // can only have run inside the wait.
    EXPECT_EQ(run(QStringLiteral("fake-close-output-and-wait"), {QStringLiteral("0.8")}),
              QStringLiteral("done\n"));
    EXPECT_TRUE(queuedCallRan);
    EXPECT_TRUE(timerFired);
}

TEST(ToolRunner, BoundsTheRunAndKeepsWhatWasRead)
{
    // Each tool writes one pid line and then would keep the program waiting for ever: with
    // its output open, with its output closed but never exiting, through a child left holding
    // the output, or ignoring the termination signal.
    const char *tools[] = {"fake-sleep-forever", "fake-close-output-and-wait",
                           "fake-fork-holding-output", "fake-ignore-term"};
    for (const char *tool : tools) {
        const QStringList arguments =
            QString::fromLatin1(tool) == QStringLiteral("fake-close-output-and-wait")
                ? QStringList{QStringLiteral("1000")}
                : QStringList{};
        QElapsedTimer clock;
        clock.start();
        const std::optional<QString> output =
            PKWRunToolWithin(PKWTestToolPath(QString::fromLatin1(tool)), arguments, kOneMiB, 300ms);
        const qint64 elapsed = clock.elapsed();
        ASSERT_TRUE(output) << tool;
        EXPECT_GE(elapsed, 300) << tool;
        EXPECT_LT(elapsed, 300 + kPKWToolStopGraceMs + 5000) << tool;
        if (*output != QStringLiteral("done\n")) {
            bool isNumber = false;
            const qint64 pid = output->trimmed().toLongLong(&isNumber);
            ASSERT_TRUE(isNumber) << tool << ": " << output->toStdString();
            EXPECT_TRUE(processEnds(pid)) << tool;
        }
    }
}

TEST(ToolRunner, StopsAToolThatNeverEndsAfterTheTimeLimit)
{
    QElapsedTimer clock;
    clock.start();
    const std::optional<QString> output = run(QStringLiteral("fake-sleep-forever"));
    ASSERT_TRUE(output);
    EXPECT_GE(clock.elapsed(), kPKWToolRunTimeLimitMs);
    EXPECT_TRUE(processEnds(output->trimmed().toLongLong()));
}
