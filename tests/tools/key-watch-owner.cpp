// SPDX-License-Identifier: MIT
// key-watch-owner STATE-FILE [DECISION-MS]: owns a real key watch (the grab helper with it) on
// the display of DISPLAY, takes every Space press, and turns the watch on again whenever a
// timeout turned it off, as the agent does; so that a test or a benchmark can stop or kill the
// owner of a watch. Each time the watch is enabled, STATE-FILE is replaced by "enabled N" (N
// counts the enables). DECISION-MS, when given, is how long each decision takes (a busy owner).
#include "platform/KeyWatch.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 3) {
        std::fputs("usage: key-watch-owner STATE-FILE [DECISION-MS]\n", stderr);
        return 2;
    }
    const QCoreApplication application(argc, argv);
    const QString stateFile = QFile::decodeName(argv[1]);
    const std::chrono::milliseconds decisionTime(argc > 2 ? std::atoi(argv[2]) : 0);
    int enables = 0;
    std::unique_ptr<PKWKeyWatch> watch;
    const auto enable = [&] {
        watch->setEnabled(true);
        if (!watch->isEnabled()) {
            std::fputs("key-watch-owner: the watch could not be enabled\n", stderr);
            QCoreApplication::exit(1);
            return;
        }
        QSaveFile state(stateFile);
        if (state.open(QIODevice::WriteOnly)) {
            state.write("enabled " + QByteArray::number(++enables) + "\n");
            state.commit();
        }
    };
    watch = PKWSystemKeyWatch().startWatching(
        [&](const PKWKeyPress &) {
            std::this_thread::sleep_for(decisionTime);
            return PKWKeyDecision::take;
        },
        enable);
    if (!watch) {
        std::fputs("key-watch-owner: no key watch on this display\n", stderr);
        return 1;
    }
    enable();
    return QCoreApplication::exec();
}
