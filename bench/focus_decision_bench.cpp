// SPDX-License-Identifier: MIT
// What the focus check adds to the key watch's Space decision: reading the watcher's kept
// answer, and the whole decision with a file manager in front (a fake front application, so the
// figure is the decision's own and not the window manager's).
#include "agent/Agent.h"
#include "platform/FocusedField.h"
#include "platform/Ports.h"
#include "preview/PreviewController.h"

#include <benchmark/benchmark.h>
#include <QApplication>

namespace {

class FileManagerInFront final : public PKWFrontApplicationPort {
public:
    std::optional<PKWFrontApplication> frontApplication() override { return front; }
    std::optional<PKWFrontWatchFailure> startWatching(std::function<void()>) override
    {
        return PKWFrontWatchFailure::changesNotReported;
    }
    void stopWatching() override {}
    PKWFrontApplication front{QStringLiteral("Thunar"), QStringLiteral("thunar"),
                              /*isFileManager=*/true, 0};
};

class KeptAnswer final : public PKWFocusedFieldPort {
public:
    explicit KeptAnswer(PKWFocusedField answer) : _answer(answer) {}
    void followFocus() override {}
    PKWFocusedField focusedField() const override { return _answer; }
    PKWFocusedField focusedFieldOf(std::uint32_t) const override { return _answer; }

private:
    PKWFocusedField _answer;
};

void BM_WatcherAnswerRead(benchmark::State &state)
{
    PKWFocusedFieldPort &watch = PKWSystemFocusedField();
    for (auto _ : state) {
        benchmark::DoNotOptimize(watch.focusedField());
    }
}
BENCHMARK(BM_WatcherAnswerRead);

// The answer kept for one application, as the decision reads it when the front names its
// process.
void BM_WatcherAnswerOfApplicationRead(benchmark::State &state)
{
    const PKWFocusedFieldPort &watch = PKWSystemFocusedField();
    for (auto _ : state) {
        benchmark::DoNotOptimize(watch.focusedFieldOf(4242));
    }
}
BENCHMARK(BM_WatcherAnswerOfApplicationRead);

void decision(benchmark::State &state, PKWFocusedField focused, bool namesProcess = false)
{
    FileManagerInFront front;
    if (namesProcess) {
        // This process: whatever is looked up about the front's process is there to be found.
        front.front.pid = static_cast<std::uint32_t>(QCoreApplication::applicationPid());
    }
    KeptAnswer focus(focused);
    PKWPorts ports;
    ports.frontApplication = &front;
    ports.focusedField = &focus;
    PKWPreviewController controller(ports);
    PKWAgent agent(ports, controller);
    for (auto _ : state) {
        benchmark::DoNotOptimize(agent.shouldConsumeSpaceKey());
    }
}
void BM_SpaceDecisionInTextField(benchmark::State &state)
{
    decision(state, PKWFocusedField::editableText);
}
BENCHMARK(BM_SpaceDecisionInTextField);
void BM_SpaceDecisionInFileView(benchmark::State &state)
{
    decision(state, PKWFocusedField::other);
}
BENCHMARK(BM_SpaceDecisionInFileView);
// The front window names its process: the answer kept for it, and what else the decision looks
// up about that process.
void BM_SpaceDecisionInFileViewOfANamedProcess(benchmark::State &state)
{
    decision(state, PKWFocusedField::other, true);
}
BENCHMARK(BM_SpaceDecisionInFileViewOfANamedProcess);

}  // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
