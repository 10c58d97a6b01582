// SPDX-License-Identifier: MIT
// Space press in the Finder to preview window mapped, under Xvfb with openbox: a text file and a
// 6000 x 4000 JPEG, 20 runs each after one warm-up, median, minimum and maximum. The peer is the
// same wait for the stand-in Finder's own reaction to a key (Shift+Space reaching its window),
// which is the floor of what the session itself costs.
//
//   space_latency [RUNS]
#include "agent_bench_session.h"
#include "bench/space_files.h"

#include <QApplication>

namespace {

using namespace agentbench;

void report(const char *what, const std::vector<double> &runs)
{
    std::printf("%-34s median %7.1f ms  min %7.1f  max %7.1f  (%zu runs)\n", what, median(runs),
                *std::min_element(runs.begin(), runs.end()),
                *std::max_element(runs.begin(), runs.end()), runs.size());
}

}  // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    Bench bench;
    if (!bench.start(PKWMakeSpaceBenchFiles)) {
        return 1;
    }
    PKWDesk &desk = bench.desk();

    // The peer: a key that the agent leaves alone, from press to the Finder's window.
    {
        PKWKeyRecorder keys(bench.finder->window());
        const xcb_keycode_t space = desk.keycodeOf(kDeskKeysymSpace);
        std::vector<double> times;
        for (int i = 0; i < runs; ++i) {
            keys.clear();
            desk.press(kDeskKeysymShiftL);
            const auto start = std::chrono::steady_clock::now();
            desk.press(kDeskKeysymSpace);
            const bool arrived =
                PKWTimeUntil([&] { return keys.presses(space) > 0; }, kWait).has_value();
            const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
                std::chrono::steady_clock::now() - start);
            desk.release(kDeskKeysymSpace);
            desk.release(kDeskKeysymShiftL);
            if (!arrived) {
                std::fprintf(stderr, "Shift+Space never reached the Finder\n");
                return 1;
            }
            times.push_back(milliseconds(took));
        }
        report("Shift+Space to the Finder (peer)", times);
    }

    for (const char *name : {"notes.txt", "photo.jpg"}) {
        if (!bench.select(QString::fromUtf8(name))) {
            std::fprintf(stderr, "could not select %s\n", name);
            return 1;
        }
        std::vector<double> times;
        for (int i = 0; i <= runs; ++i) {
            const auto took = bench.spaceUntilShown();
            if (!took || !bench.spaceCloses()) {
                std::fprintf(stderr, "%s: run %d did not open and close: %s\n", name, i,
                             qPrintable(bench.agent->log()));
                return 1;
            }
            if (i > 0) {
                times.push_back(milliseconds(*took));
            }
        }
        report((std::string("Space to preview mapped, ") + name).c_str(), times);
    }
    return 0;
}
