// SPDX-License-Identifier: MIT
// Process entry: the command line, the start-up line and the application's event loop.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

class PKWProgram;
class QApplication;

// Exit statuses of the process.
inline constexpr int kPKWExitSuccess = 0;
inline constexpr int kPKWExitFailure = 1;     // the viewer's file could not be shown
inline constexpr int kPKWExitUsageError = 2;  // the command line asked for the impossible

// What the command line asks for.
struct PKWCommandLine {
    enum class Request { run, help, version, usageError };
    Request request = Request::run;
    bool forceAgentMode = false;
    std::optional<QString> launchFilePath;
    // For a usage error: what was wrong, one line without the program's name.
    QString error;
};

// Reads the arguments after the program name, with Qt's parser: "--help" or "-h" and
// "--version" or "-v" ask for those texts, "--agent" forces agent mode, "--" ends the options,
// other arguments beginning with "-" (those a desktop passes, "-" alone too) are skipped, and
// the first other argument becomes the launch file and ends the scan: what follows it is not
// looked at. One of the program's options given a value ("--agent=yes") is a usage error. An
// argument that is not valid UTF-8 ends the scan with no launch file.
PKWCommandLine PKWParseCommandLine(const QList<QByteArray> &arguments);

// The command line's effect on the program: the forced agent mode and the launch file.
void PKWScanArguments(PKWProgram &program, const QList<QByteArray> &arguments);

// "--help"'s text and "--version"'s, each ending in a newline (GNU's layout).
QString PKWHelpText();
QString PKWVersionText(const std::optional<QString> &version);

// "Peekwell <version> 起動", with "(null)" where the build gives no version.
QString PKWStartUpLine(const std::optional<QString> &version);

// The whole process entry; answers the exit status. The command line is read before any
// display is opened, so "--help", "--version" and usage errors need none. beforeEventLoop, when
// given, runs just before the event loop starts (benchmarks use it to watch for the first painted
// frame).
int PKWRunApplication(
    int argc, char **argv,
    const std::function<void(QApplication &, PKWProgram &)> &beforeEventLoop = {});
