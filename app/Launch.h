// SPDX-License-Identifier: MIT
// Process entry: the argument scan, the start-up line and the application's event loop.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

class PKWProgram;
class QApplication;

// Scans the arguments after the program name: "--agent" forces agent mode, other
// arguments beginning with "-" are skipped, and the first other argument becomes the launch
// file and ends the scan. An argument that is not valid UTF-8 ends the scan with no launch file.
void PKWScanArguments(PKWProgram &program, const QList<QByteArray> &arguments);

// "Peekwell <version> 起動", with "(null)" where the build gives no version.
QString PKWStartUpLine(const std::optional<QString> &version);

// The whole process entry; answers the exit status. beforeEventLoop, when given, runs just
// before the event loop starts (benchmarks use it to watch for the first painted frame).
int PKWRunApplication(
    int argc, char **argv,
    const std::function<void(QApplication &, PKWProgram &)> &beforeEventLoop = {});
