// SPDX-License-Identifier: MIT
// Reading the file manager's selection through the accessibility bus, on a 2 000-file folder,
// in a private desktop session this program starts and ends: a read with the view already
// found (warm), and the first read of a new process (bus connection and view search included),
// for the stand-in Finder and for Caja. The peer is one round trip on the same bus.
//
//   selection_read_bench [benchmark flags]    both, each in a session of its own (needs Xvfb,
//                                             dbus-daemon, at-spi2-core, openbox; Caja if there)
//   selection_read_bench --against standin|caja [benchmark flags]
//   selection_read_bench --once               one read in the current desktop, its time and
//                                             answer on standard output
//   selection_read_bench --select PATH        the selection-setting script for PATH, then a read
#include "PrivateSession.h"

#include "platform/linux/AtspiBus.h"
#include "platform/linux/AtspiFileManager.h"

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <cstdio>

namespace {

PKWPrivateSession *gSession = nullptr;
QString gFolder;
QString gSelected;

// The child's side, and a way to try the scripts by hand in a running desktop: one run of the
// selection script in a fresh process, nanoseconds and the answer on one line each.
int readOnce()
{
    const std::unique_ptr<PKWAtspiFileManager> atspi = std::make_unique<PKWAtspiFileManager>();
    QElapsedTimer timer;
    timer.start();
    const std::optional<QString> path = atspi->selectionPath();
    const qint64 elapsed = timer.nsecsElapsed();
    std::printf("%lld\n%s\n", static_cast<long long>(elapsed),
                path ? qPrintable(*path) : "(nothing)");
    return path ? 0 : 1;
}

// One run of the selection-setting script for path; the selection read back after it.
int selectOnce(const QString &path)
{
    const std::unique_ptr<PKWAtspiFileManager> atspi = std::make_unique<PKWAtspiFileManager>();
    (void)atspi->selectPath(path);
    const std::optional<QString> now = atspi->selectionPath();
    std::printf("%s\n", now ? qPrintable(*now) : "(nothing)");
    return now == path ? 0 : 1;
}

void checkAnswer(benchmark::State &state, const std::optional<QString> &path)
{
    if (path != gSelected) {
        state.SkipWithError("the read did not answer the selected file");
    }
}

void BM_WarmRead(benchmark::State &state)
{
    PKWAtspiFileManager reader;
    checkAnswer(state, reader.selectionPath());
    for (auto _ : state) {
        std::optional<QString> path = reader.selectionPath();
        benchmark::DoNotOptimize(path);
    }
    checkAnswer(state, reader.selectionPath());
}

void BM_FirstReadInNewProcess(benchmark::State &state)
{
    const QString self = QCoreApplication::applicationFilePath();
    for (auto _ : state) {
        QProcess child;
        child.start(self, {QStringLiteral("--once")});
        if (!child.waitForFinished(30000)) {
            state.SkipWithError("the reading process did not finish");
            break;
        }
        const QList<QByteArray> lines = child.readAllStandardOutput().split('\n');
        if (lines.size() < 2 || QString::fromUtf8(lines[1]) != gSelected) {
            state.SkipWithError("the first read did not answer the selected file");
            break;
        }
        state.SetIterationTime(lines[0].toDouble() / 1e9);
    }
}

// The peer: one call on the accessibility bus (the registry's child count).
void BM_BusRoundTrip(benchmark::State &state)
{
    PKWAtspiBus bus;
    if (!bus.connect()) {
        state.SkipWithError("no accessibility bus");
        return;
    }
    const PKWAtspiObject registry{QStringLiteral("org.a11y.atspi.Registry"),
                                  QStringLiteral("/org/a11y/atspi/accessible/root")};
    for (auto _ : state) {
        benchmark::DoNotOptimize(bus.childCount(registry));
    }
}

bool waitForSelection()
{
    PKWAtspiFileManager reader;
    return PKWPrivateSession::waitUntil([&] { return reader.selectionPath() == gSelected; }, 30000);
}

void runAgainst(const char *fileManager, int argc, char **argv)
{
    std::printf("--- %s, %s selected in a folder of 2000 files\n", fileManager,
                qPrintable(QFileInfo(gSelected).fileName()));
    benchmark::RegisterBenchmark((std::string(fileManager) + "/BusRoundTrip").c_str(),
                                 BM_BusRoundTrip)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((std::string(fileManager) + "/WarmRead").c_str(), BM_WarmRead)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string(fileManager) + "/FirstReadInNewProcess").c_str(),
                                 BM_FirstReadInNewProcess)
        ->UseManualTime()
        ->Iterations(10)
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.value(0) == QStringLiteral("--once")) {
        return readOnce();
    }
    if (arguments.value(0) == QStringLiteral("--select") && arguments.size() == 2) {
        return selectOnce(arguments.value(1));
    }
    if (arguments.value(0) != QStringLiteral("--against")) {
        // Each file manager in a process and a session of its own.
        int status = 0;
        for (const QString &against : {QStringLiteral("standin"), QStringLiteral("caja")}) {
            QProcess run;
            run.setProcessChannelMode(QProcess::ForwardedChannels);
            run.start(QCoreApplication::applicationFilePath(),
                      QStringList{QStringLiteral("--against"), against} + arguments);
            if (!run.waitForFinished(-1) || run.exitCode() != 0) {
                status = 1;
            }
        }
        return status;
    }
    const QString against = arguments.value(1);
    // What is left after --against NAME goes to the benchmark library.
    std::vector<char *> benchmarkArguments{argv[0]};
    for (int i = 3; i < argc; ++i) {
        benchmarkArguments.push_back(argv[i]);
    }
    int benchmarkCount = static_cast<int>(benchmarkArguments.size());

    PKWPrivateSession session;
    if (!session.start()) {
        std::fprintf(stderr, "selection_read_bench: %s\n", qPrintable(session.error()));
        return 1;
    }
    gSession = &session;
    gFolder = session.home() + QStringLiteral("/big");
    QDir().mkpath(gFolder);
    for (int i = 0; i < 2000; ++i) {
        QFile file(gFolder + QStringLiteral("/file-%1.txt").arg(i, 4, 10, QChar(u'0')));
        (void)file.open(QIODevice::WriteOnly);
    }
    gSelected = gFolder + QStringLiteral("/file-1000.txt");

    qint64 pid = 0;
    bool ready = false;
    if (against == QStringLiteral("standin")) {
        // The stand-in, built next to the tests.
        const QString standIn = qEnvironmentVariable("PEEKWELL_FINDER_STANDIN");
        if (standIn.isEmpty()) {
            std::fprintf(stderr, "selection_read_bench: set PEEKWELL_FINDER_STANDIN\n");
            return 1;
        }
        pid = session.launch(standIn, {gFolder});
        ready = PKWPrivateSession::waitUntil(
            [&] {
                return session.run(
                    QStringLiteral("gdbus"),
                    {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("-d"),
                     QStringLiteral("org.peekwell.FinderStandIn"), QStringLiteral("-o"),
                     QStringLiteral("/StandIn"), QStringLiteral("-m"),
                     QStringLiteral("org.peekwell.FinderStandIn.Select"),
                     QStringLiteral("['file-1000.txt']")});
            },
            20000);
    } else if (against == QStringLiteral("caja")) {
        if (QStandardPaths::findExecutable(QStringLiteral("caja")).isEmpty()) {
            std::printf("--- Caja is not installed\n");
            return 0;
        }
        pid = session.launch(QStringLiteral("caja"), {QStringLiteral("--no-desktop"),
                                                      QStringLiteral("--browser"), session.home()});
        (void)PKWPrivateSession::waitUntil([] { return false; }, 2000);
        ready = session.run(QStringLiteral("caja"), {QStringLiteral("--no-desktop"),
                                                     QStringLiteral("--select"), gSelected});
    }
    if (!ready || !waitForSelection()) {
        std::fprintf(stderr, "selection_read_bench: %s did not come up\n", qPrintable(against));
        return 1;
    }
    runAgainst(against == QStringLiteral("caja") ? "Caja" : "StandIn", benchmarkCount,
               benchmarkArguments.data());
    session.end(pid);
    session.stop();
    return 0;
}
