// SPDX-License-Identifier: MIT
// How long a Space press holds the keyboard when the key watch's owner cannot answer, under a
// private Xvfb: the time from the press (XTEST) to its arrival in the focused window. Owner
// stopped (SIGSTOP) before the press, RUNS presses; and a decision that has begun but does not
// end (the owner busy for 3 s inside it), 3 presses. The peer is the same press with no watch
// at all: what the session itself costs. The owner is tests/tools/key-watch-owner, a process
// holding the real watch.
//
//   stopped_owner_hold [RUNS]
#include "X11TestSession.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

QByteArray readState(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
}

bool waitForState(const QString &path, int enables, std::chrono::milliseconds timeout)
{
    const QByteArray wanted = "enabled " + QByteArray::number(enables);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (readState(path) != wanted) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// Milliseconds from a Space press to its arrival in focus; -1 when it never came.
double pressToArrival(const PKWX11TestSession &session, PKWFocusWindow &focus, xcb_keycode_t space)
{
    focus.collect(0ms);
    focus.keys.clear();
    QElapsedTimer clock;
    clock.start();
    session.press(space);
    while (clock.elapsed() < 10000) {
        focus.collect(1ms);
        const bool arrived = std::any_of(focus.keys.begin(), focus.keys.end(), [&](auto &key) {
            return key.press && key.keycode == space;
        });
        if (arrived) {
            const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
            session.release(space);
            focus.collect(20ms);
            return ms;
        }
    }
    session.release(space);
    return -1;
}

void report(const char *what, std::vector<double> times)
{
    if (times.empty() || std::find(times.begin(), times.end(), -1.0) != times.end()) {
        std::printf("%s  failed: a press never arrived\n", what);
        return;
    }
    std::sort(times.begin(), times.end());
    std::printf("%-44s median %7.1f ms  min %7.1f ms  max %7.1f ms  (%zu presses)\n", what,
                times[times.size() / 2], times.front(), times.back(), times.size());
}

// Presses Space runs times while the owner cannot answer: stopped before each press, or (when
// decisionMs is set) busy inside its decision.
std::vector<double> heldPresses(const PKWX11TestSession &session, PKWFocusWindow &focus,
                                xcb_keycode_t space, int runs, int decisionMs)
{
    const QTemporaryDir dir;
    const QString state = dir.filePath(QStringLiteral("state"));
    QStringList arguments{state};
    if (decisionMs > 0) {
        arguments.append(QString::number(decisionMs));
    }
    std::optional<PKWTestChild> owner =
        PKWTestChild::start(qEnvironmentVariable("PEEKWELL_KEY_WATCH_OWNER"), arguments);
    std::vector<double> times;
    for (int run = 1; owner && run <= runs; ++run) {
        // The owner enables the watch at start and again after each timeout.
        if (!waitForState(state, run, std::chrono::milliseconds(decisionMs) + 20s)) {
            std::fprintf(stderr, "stopped_owner_hold: the owner's watch was not enabled\n");
            break;
        }
        if (decisionMs == 0) {
            owner->signal(SIGSTOP);
            std::this_thread::sleep_for(20ms);
        }
        times.push_back(pressToArrival(session, focus, space));
        if (decisionMs == 0) {
            owner->signal(SIGCONT);
        }
    }
    return times;
}

}  // namespace

int main(int argc, char **argv)
{
    const QCoreApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    if (qEnvironmentVariableIsEmpty("PEEKWELL_KEY_WATCH_OWNER")) {
        qputenv("PEEKWELL_KEY_WATCH_OWNER", PEEKWELL_BENCH_KEY_WATCH_OWNER);
    }
    const PKWX11TestSession session(/*withWindowManager=*/false);
    if (!session.valid()) {
        std::fprintf(stderr, "stopped_owner_hold: Xvfb could not be started\n");
        return 1;
    }
    const xcb_keycode_t space = session.keycodeOf(kTestKeysymSpace);
    PKWFocusWindow focus("HoldBench", "hold");
    focus.takeFocus();

    std::vector<double> unwatched;
    for (int run = 0; run < runs; ++run) {
        unwatched.push_back(pressToArrival(session, focus, space));
    }
    const std::vector<double> stopped = heldPresses(session, focus, space, runs, 0);
    const std::vector<double> stuck = heldPresses(session, focus, space, 3, 3000);
    report("Space, owner stopped", stopped);
    report("Space, owner stuck inside its decision", stuck);
    report("Space, no watch (peer)", unwatched);
    std::vector<double> all = stopped;
    all.insert(all.end(), stuck.begin(), stuck.end());
    if (!all.empty()) {
        std::printf("longest keyboard hold: %.1f ms\n", *std::max_element(all.begin(), all.end()));
    }
    return stopped.size() == static_cast<std::size_t>(runs) && stuck.size() == 3 ? 0 : 1;
}
