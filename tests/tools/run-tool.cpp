// SPDX-License-Identifier: MIT
// run-tool [--event-loop] TOOL [ARGUMENT...]: runs TOOL through the process port with a long
// time limit and copies what it wrote, so that a test can kill this program during the run.
// With --event-loop there is an application, so the port's wait turns the event loop.
#include "platform/Process.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <cstring>
#include <optional>

int main(int argc, char **argv)
{
    using namespace std::chrono_literals;
    const bool eventLoop = argc > 1 && std::strcmp(argv[1], "--event-loop") == 0;
    const int toolIndex = eventLoop ? 2 : 1;
    if (argc <= toolIndex) {
        std::fputs("usage: run-tool [--event-loop] TOOL [ARGUMENT...]\n", stderr);
        return 2;
    }
    QStringList arguments;
    for (int i = toolIndex + 1; i < argc; ++i) {
        arguments.append(QFile::decodeName(argv[i]));
    }
    const QString tool = QFile::decodeName(argv[toolIndex]);
    std::optional<QCoreApplication> application;
    if (eventLoop) {
        application.emplace(argc, argv);
    }
    const std::optional<QByteArray> output = PKWRunProcessForOutput(tool, arguments, 1048576, 600s);
    if (!output) {
        return 1;
    }
    std::fwrite(output->constData(), 1, static_cast<size_t>(output->size()), stdout);
    return 0;
}
