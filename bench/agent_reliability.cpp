// SPDX-License-Identifier: MIT
// The agent's reliability runs, in a private desktop session with the stand-in Finder:
//
// 1. CYCLES Space open/close cycles of a text preview in a row: each must open and close, the
//    Finder gets the front back and the tap is on again after each; resident memory
//    (/proc/PID/status VmRSS) every tenth of the way.
// 2. The main thread blocked for 5 s: a document converter that keeps its output open for 5 s
//    before writing (the presenter reads the output on the main thread). During the block, how
//    long other keys and Space presses are held from the Finder, and how soon after it the tap
//    is back on. The held time of a Space press is read
//    from a key typed right after it, which the frozen keyboard delivers only once the press has
//    been answered. The agent is a copy of the program in a scratch install whose converter
//    (libexec/peekwell/textutil next to the program) sleeps.
// 3. The main thread busy decoding a 6000 x 4000 JPEG: a Space press and a key right after it,
//    typed while the picture is built.
//
//   agent_reliability [CYCLES]
#include "agent_bench_session.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QThread>

namespace {

using namespace agentbench;

void makeFiles(const QString &folder)
{
    QFile text(folder + QStringLiteral("/notes.txt"));
    if (text.open(QIODevice::WriteOnly)) {
        text.write("Space opened this.\n");
    }
    QFile rtf(folder + QStringLiteral("/slow.rtf"));
    if (rtf.open(QIODevice::WriteOnly)) {
        rtf.write("{\\rtf1\\ansi slow}\n");
    }
    QImage picture(6000, 4000, QImage::Format_RGB32);
    QPainter painter(&picture);
    QLinearGradient gradient(0, 0, 6000, 4000);
    gradient.setColorAt(0, Qt::darkRed);
    gradient.setColorAt(1, Qt::cyan);
    painter.fillRect(picture.rect(), gradient);
    painter.end();
    picture.save(folder + QStringLiteral("/photo.jpg"), "JPEG", 90);
}

// The time from now until keycode's next press reaches the recorder.
std::optional<double> millisecondsUntilPress(PKWKeyRecorder &keys, xcb_keycode_t keycode,
                                             int before)
{
    const auto took = PKWTimeUntil([&] { return keys.presses(keycode) > before; }, kWait);
    return took ? std::optional<double>(milliseconds(*took)) : std::nullopt;
}

struct Held {
    std::vector<double> otherKey;
    std::vector<double> afterSpace;
    int spacesPassed = 0;
};

// Types an A alone, then a Space with an A right after it, and records how long each A took
// to reach the Finder.
bool typeAndMeasure(PKWDesk &desk, PKWKeyRecorder &keys, Held &held)
{
    const xcb_keycode_t a = desk.keycodeOf(kDeskKeysymA);
    const xcb_keycode_t space = desk.keycodeOf(kDeskKeysymSpace);
    const int spacesBefore = keys.presses(space);
    int before = keys.presses(a);
    desk.tap(kDeskKeysymA);
    const std::optional<double> alone = millisecondsUntilPress(keys, a, before);
    before = keys.presses(a);
    QElapsedTimer clock;
    clock.start();
    desk.press(kDeskKeysymSpace);
    desk.tap(kDeskKeysymA);
    const std::optional<double> afterSpace = millisecondsUntilPress(keys, a, before);
    desk.release(kDeskKeysymSpace);
    if (!alone || !afterSpace) {
        return false;
    }
    held.otherKey.push_back(*alone);
    held.afterSpace.push_back(clock.nsecsElapsed() / 1e6);
    held.spacesPassed += keys.presses(space) > spacesBefore ? 1 : 0;
    return true;
}

void reportHeld(const char *what, const Held &held)
{
    const auto max = [](const std::vector<double> &values) {
        return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
    };
    std::printf(
        "%s: other key held median %.1f ms, max %.1f ms (%zu); key after Space held "
        "median %.1f ms, max %.1f ms (%zu, %d of the Spaces passed on)\n",
        what, median(held.otherKey), max(held.otherKey), held.otherKey.size(),
        median(held.afterSpace), max(held.afterSpace), held.afterSpace.size(), held.spacesPassed);
}

bool runCycles(Bench &bench, int cycles)
{
    if (!bench.select(QStringLiteral("notes.txt"))) {
        return false;
    }
    std::printf("cycles  VmRSS(KiB)\n%6d  %ld\n", 0, bench.agent->residentKiB());
    const int step = std::max(1, cycles / 10);
    QElapsedTimer clock;
    clock.start();
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        if (!bench.spaceUntilShown() || !bench.spaceCloses()) {
            std::fprintf(stderr, "cycle %d did not open and close\n", cycle);
            return false;
        }
        if (cycle % step == 0) {
            std::printf("%6d  %ld\n", cycle, bench.agent->residentKiB());
            std::fflush(stdout);
        }
    }
    std::printf("%d cycles opened and closed in %.1f s\n", cycles, clock.elapsed() / 1000.0);
    return true;
}

QString scratchInstallWithSlowConverter(const QString &under)
{
    const QString program = under + QStringLiteral("/bin/peekwell");
    const QString converter = under + QStringLiteral("/libexec/peekwell/textutil");
    QDir().mkpath(under + QStringLiteral("/bin"));
    QDir().mkpath(under + QStringLiteral("/libexec/peekwell"));
    QFile::remove(program);
    if (!QFile::copy(QStringLiteral(PEEKWELL_BENCH_BINARY), program)) {
        return QString();
    }
    QFile script(converter);
    if (!script.open(QIODevice::WriteOnly)) {
        return QString();
    }
    script.write("#!/bin/sh\nsleep 5\necho 'converted slowly'\n");
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return program;
}

bool runSlowConverter(Bench &bench)
{
    const QString program =
        scratchInstallWithSlowConverter(bench.session().home() + QStringLiteral("/scratch"));
    if (program.isEmpty() || !bench.restartAgent(program) ||
        !bench.select(QStringLiteral("slow.rtf"))) {
        std::fprintf(stderr, "no agent with the slow converter\n");
        return false;
    }
    PKWDesk &desk = bench.desk();
    PKWKeyRecorder keys(bench.finder->window());
    desk.tap(kDeskKeysymSpace);
    QElapsedTimer clock;
    clock.start();
    Held held;
    while (clock.elapsed() < 4500) {
        if (!typeAndMeasure(desk, keys, held)) {
            std::fprintf(stderr, "a key never reached the Finder\n");
            return false;
        }
        QThread::msleep(100);
    }
    reportHeld("main thread blocked 5 s by the converter", held);
    // The press that timed out turned the tap off; the notice turns it on once the thread runs.
    const bool back = PKWTimeUntil([&] { return desk.spaceIsGrabbed(); }, kWait).has_value();
    std::printf("tap on again %lld ms after the block began (the converter sleeps 5000 ms)%s\n",
                clock.elapsed(), back ? "" : ": never");
    // Whatever the presses started settles; the preview, if shown, is closed again.
    const bool shown = PKWTimeUntil([&] { return bench.previewShown(); }, 60s).has_value();
    std::printf("slow document preview shown afterwards: %s\n", shown ? "yes" : "no");
    if (shown) {
        (void)bench.spaceCloses();
    }
    return true;
}

bool runBusyDecode(Bench &bench)
{
    if (!bench.restartAgent(QStringLiteral(PEEKWELL_BENCH_BINARY)) ||
        !bench.select(QStringLiteral("photo.jpg"))) {
        return false;
    }
    PKWDesk &desk = bench.desk();
    PKWKeyRecorder keys(bench.finder->window());
    Held held;
    for (int run = 0; run < 10; ++run) {
        // Space opens the picture; the second Space and its A come while it is decoded.
        desk.tap(kDeskKeysymSpace);
        if (!typeAndMeasure(desk, keys, held)) {
            return false;
        }
        if (PKWTimeUntil([&] { return bench.previewShown(); }, 3s)) {
            (void)bench.spaceCloses();
        }
        (void)bench.waitForFinderFront();
        (void)PKWTimeUntil([&] { return !bench.previewShown() && desk.spaceIsGrabbed(); }, kWait);
    }
    reportHeld("main thread decoding a 6000x4000 JPEG", held);
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    const int cycles = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    Bench bench;
    if (!bench.start(makeFiles)) {
        return 1;
    }
    const bool ok = runCycles(bench, cycles) && runSlowConverter(bench) && runBusyDecode(bench);
    return ok ? 0 : 1;
}
