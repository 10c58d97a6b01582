// SPDX-License-Identifier: MIT
// Building the sorted sibling list of a folder of 100 000 files whose names hold numbers,
// against `ls -v` (version sort) listing the same folder in the same run.
#include "navigation/FileOrder.h"
#include "navigation/Stepping.h"
#include "platform/Beep.h"
#include "platform/Log.h"
#include "preview/PreviewController.h"
#include "stepping_folder.h"

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <random>

extern char **environ;

namespace {

constexpr int kFileCount = 100000;
constexpr int kSmallFileCount = 1000;

QTemporaryDir *gFolder = nullptr;
QTemporaryDir *gSmallFolder = nullptr;

void makeFolder(const QString &path, int fileCount = kFileCount)
{
    PKWMakeSteppingFolder(path, fileCount);
}

void BM_PreviewableSiblingsInFolder(benchmark::State &state)
{
    qsizetype count = 0;
    for (auto _ : state) {
        const QStringList list = PKWPreviewableSiblingsInFolder(gFolder->path());
        count = list.size();
        benchmark::DoNotOptimize(list.constData());
    }
    state.counters["entries"] = static_cast<double>(count);
}
BENCHMARK(BM_PreviewableSiblingsInFolder)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The peer: `ls -v -1 --color=never FOLDER > /dev/null`, spawned and waited for.
void BM_LsVersionSort(benchmark::State &state)
{
    const QByteArray folder = QFile::encodeName(gFolder->path());
    char *argv[] = {const_cast<char *>("ls"),
                    const_cast<char *>("-v"),
                    const_cast<char *>("-1"),
                    const_cast<char *>("--color=never"),
                    const_cast<char *>(folder.constData()),
                    nullptr};
    for (auto _ : state) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        if (posix_spawnp(&pid, "ls", &actions, nullptr, argv, environ) != 0) {
            state.SkipWithError("ls could not be started");
            posix_spawn_file_actions_destroy(&actions);
            return;
        }
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        waitpid(pid, &status, 0);
    }
}
// Real time: the work is in the child, so this process's CPU time would stretch the run.
BENCHMARK(BM_LsVersionSort)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// The order alone: sorting the 100 000 names (already read) with PKWCompareFilenames.
void BM_SortNamesOnly(benchmark::State &state)
{
    QStringList names;
    for (const QString &path : PKWPreviewableSiblingsInFolder(gFolder->path())) {
        names.append(path.mid(gFolder->path().size() + 1));
    }
    std::shuffle(names.begin(), names.end(), std::mt19937(11));
    for (auto _ : state) {
        QStringList copy = names;
        std::sort(copy.begin(), copy.end(),
                  [](const QString &a, const QString &b) { return PKWCompareFilenames(a, b) < 0; });
        benchmark::DoNotOptimize(copy.constData());
    }
}
BENCHMARK(BM_SortNamesOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0);

class QuietLog final : public PKWLogPort {
public:
    void writeLine(const QString &) override {}
};

class QuietBeep final : public PKWBeepPort {
public:
    void beep() override {}
};

void turnEventLoopFor(int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

// The first arrow in a folder: a preview of one of its text files is shown by a new controller
// (not timed), the user takes pauseMs to press the arrow, and the step is timed until the next
// file is shown. Argument 0: the folder's size; argument 1: the pause.
void BM_FirstStep(benchmark::State &state)
{
    const QTemporaryDir *folder = state.range(0) == kFileCount ? gFolder : gSmallFolder;
    const int pauseMs = static_cast<int>(state.range(1));
    const QString first = PKWPreviewableSiblingsInFolder(folder->path()).value(2);
    QuietLog log;
    QuietBeep beep;
    PKWPorts ports;
    ports.log = &log;
    ports.beep = &beep;
    for (auto _ : state) {
        // A controller of its own each time; made and, after the step, ended off the clock (the
        // end of a controller, its window and its lists is no part of a step).
        PKWPreviewController controller(ports);
        std::optional<QElapsedTimer> shownAfter;
        QObject::connect(&controller, &PKWPreviewController::steppedTo,
                         [&shownAfter](const QString &) { shownAfter.emplace().start(); });
        controller.showPreviewForPath(first, false);
        while (controller.showPending()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        turnEventLoopFor(pauseMs);
        QElapsedTimer clock;
        clock.start();
        controller.stepPreviewBy(+1);
        while (!shownAfter && controller.stepping()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        if (!shownAfter) {
            state.SkipWithError("the step showed nothing");
            return;
        }
        // Until the next file was shown: what the event loop did after it is not the step's.
        state.SetIterationTime(double(clock.nsecsElapsed() - shownAfter->nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_FirstStep)
    ->Args({kSmallFileCount, 300})
    ->Args({kFileCount, 300})
    ->Args({kFileCount, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10);

}  // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QTemporaryDir folder;
    if (!folder.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    makeFolder(folder.path());
    gFolder = &folder;
    QTemporaryDir smallFolder;
    makeFolder(smallFolder.path(), kSmallFileCount);
    gSmallFolder = &smallFolder;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gFolder = nullptr;
    gSmallFolder = nullptr;
    return 0;
}
