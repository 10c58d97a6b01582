// SPDX-License-Identifier: MIT
// Building the sorted sibling list of a folder of 100 000 files whose names hold numbers,
// against `ls -v` (version sort) listing the same folder in the same run.
#include "navigation/FileOrder.h"
#include "navigation/Stepping.h"
#include "platform/Beep.h"
#include "platform/Log.h"
#include "preview/PreviewController.h"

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

// Names as cameras, scanners and people make them, in a shuffled creation order: numbered
// pictures, numbered notes, version-like names, some of no previewable kind.
void makeFolder(const QString &path, int fileCount = kFileCount)
{
    std::vector<QByteArray> names;
    names.reserve(fileCount);
    const char *patterns[] = {"IMG_%d.JPG",           "photo %d.png",   "notes-%d.txt",
                              "Scan %d page 2.pdf",   "build-1.%d.log", "track%d.mp3",
                              "Report v%d final.docx"};
    for (int i = 0; i < fileCount; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, patterns[i % 7], i / 7 * 3 + 1);
        names.emplace_back(name);
    }
    std::shuffle(names.begin(), names.end(), std::mt19937(7));
    const QByteArray folder = QFile::encodeName(path);
    for (const QByteArray &name : names) {
        const int fd = open((folder + '/' + name).constData(), O_CREAT | O_WRONLY, 0644);
        if (fd >= 0) {
            close(fd);
        }
    }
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
    for (auto _ : state) {
        state.PauseTiming();
        PKWPorts ports;
        ports.log = &log;
        ports.beep = &beep;
        PKWPreviewController controller(ports);
        bool stepped = false;
        QObject::connect(&controller, &PKWPreviewController::steppedTo,
                         [&stepped](const QString &) { stepped = true; });
        controller.showPreviewForPath(first, false);
        while (controller.showPending()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        turnEventLoopFor(pauseMs);
        state.ResumeTiming();
        controller.stepPreviewBy(+1);
        while (!stepped && controller.stepping()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        if (!stepped) {
            state.SkipWithError("the step showed nothing");
            return;
        }
    }
}
BENCHMARK(BM_FirstStep)
    ->Args({kSmallFileCount, 300})
    ->Args({kFileCount, 300})
    ->Args({kFileCount, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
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
