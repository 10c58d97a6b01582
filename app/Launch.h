// SPDX-License-Identifier: MIT
// Process entry: the argument scan, the start-up line and the application's event loop.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

class PKWAppDelegate;
class QApplication;

// Scans the arguments after the program name: "--agent" sets gPKWForceAgentMode, other
// arguments beginning with "-" are skipped, and the first other argument becomes the launch
// file and ends the scan. An argument that is not valid UTF-8 ends the scan with no launch file.
void PKWScanArguments(PKWAppDelegate &delegate, const QList<QByteArray> &arguments);

// "Peekwell <version> 起動", with "(null)" where the build gives no version.
QString PKWStartUpLine(const std::optional<QString> &version);

// The whole process entry; answers the exit status. beforeEventLoop, when given, runs just
// before the event loop starts (benchmarks use it to watch for the first painted frame).
int PKWRunApplication(int argc, char **argv,
                      const std::function<void(QApplication &, PKWAppDelegate &)> &beforeEventLoop = {});

// The running program's delegate, for the code that reaches it through the application (the
// preview window's keys); null before PKWRunApplication has made it and after it has gone.
PKWAppDelegate *PKWApplicationDelegate();

// Makes delegate the one PKWApplicationDelegate() answers (null for none). PKWRunApplication
// sets and clears it itself; tests that drive the window without it set their own.
void PKWSetApplicationDelegate(PKWAppDelegate *delegate);
