// SPDX-License-Identifier: MIT
// The tool runner's own cost: a tool writing 1 MiB run through PKWRunTool, against the same
// tool run with its output on the null device (spawn and wait only), in the same run.
#include "recording_reporter.h"
#include "text/ToolRunner.h"

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <map>
#include <string>

extern char **environ;

namespace {

constexpr std::uint32_t kOutputBytes = 1048576;
const char kTool[] = "/usr/bin/head";

QString gInputPath;

QStringList toolArguments()
{
    return {QStringLiteral("-c"), QString::number(kOutputBytes), gInputPath};
}

// The peer: the same tool and arguments, its output on the null device, waited for.
void runToNullDevice()
{
    const QByteArray input = QFile::encodeName(gInputPath);
    const QByteArray count = QByteArray::number(kOutputBytes);
    char *argv[] = {const_cast<char *>(kTool), const_cast<char *>("-c"),
                    const_cast<char *>(count.constData()), const_cast<char *>(input.constData()),
                    nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, kTool, &actions, nullptr, argv, environ) == 0) {
        waitpid(pid, nullptr, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
}

void BM_ToolToNullDevice(benchmark::State &state)
{
    for (auto _ : state) {
        runToNullDevice();
    }
    state.SetBytesProcessed(state.iterations() * kOutputBytes);
}

// Cap above the output: read to its end, as for any document under the cap.
void BM_RunToolReadToTheEnd(benchmark::State &state)
{
    for (auto _ : state) {
        std::optional<QString> text =
            PKWRunTool(QString::fromLatin1(kTool), toolArguments(), 4 * kOutputBytes);
        if (!text || text->size() != kOutputBytes) {
            state.SkipWithError("the runner did not answer the whole output");
            return;
        }
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(state.iterations() * kOutputBytes);
}

// The callers' cap: the output reaches it exactly and the tool is stopped.
void BM_RunToolAtTheCap(benchmark::State &state)
{
    for (auto _ : state) {
        std::optional<QString> text =
            PKWRunTool(QString::fromLatin1(kTool), toolArguments(), kOutputBytes);
        if (!text || text->size() != kOutputBytes) {
            state.SkipWithError("the runner did not answer the whole output");
            return;
        }
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(state.iterations() * kOutputBytes);
}

BENCHMARK(BM_ToolToNullDevice)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunToolReadToTheEnd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunToolAtTheCap)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);  // the runner's wait turns an event loop
    benchmark::Initialize(&argc, argv);

    QTemporaryDir dir;
    gInputPath = dir.filePath(QStringLiteral("input.txt"));
    QFile input(gInputPath);
    if (!dir.isValid() || !input.open(QIODevice::WriteOnly)) {
        return 1;
    }
    const QByteArray line = "The quick brown fox jumps over the lazy dog 0123456789.\n";
    for (qsizetype written = 0; written < 2 * qsizetype(kOutputBytes); written += line.size()) {
        input.write(line);
    }
    input.close();

    PKWBenchRecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto peer = reporter.perIteration.find("BM_ToolToNullDevice");
    if (peer != reporter.perIteration.end() && peer->second > 0) {
        for (const char *name : {"BM_RunToolReadToTheEnd", "BM_RunToolAtTheCap"}) {
            const auto found = reporter.perIteration.find(name);
            if (found != reporter.perIteration.end()) {
                std::printf("%s / BM_ToolToNullDevice = %.2f\n", name,
                            found->second / peer->second);
            }
        }
    }
    return 0;
}
