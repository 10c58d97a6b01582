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
    // Set by "--toggle FILE" (a path or a file: URI): hand FILE to the Peekwell running in the
    // session as a toggle, or preview it here as the viewer does where none runs.
    std::optional<QString> toggleTarget;
    // For a usage error: what was wrong, one line without the program's name.
    QString error;
};

// Reads the arguments after the program name, with Qt's parser: "--help" or "-h" and
// "--version" or "-v" ask for those texts, "--agent" forces agent mode, "--" ends the options,
// other arguments beginning with "-" (those a desktop passes, "-" alone too) are skipped, and
// the first other argument becomes the launch file and ends the scan: what follows it is not
// looked at. "--toggle FILE" (or "--toggle=FILE") names the toggle's target; without its value,
// or beside "--agent", it is a usage error. One of the program's other options given a value
// ("--agent=yes") is a usage error. An argument that is not valid UTF-8 ends the scan with no
// launch file.
PKWCommandLine PKWParseCommandLine(const QList<QByteArray> &arguments);

// The command line's effect on the program: the forced agent mode and the launch file.
void PKWScanArguments(PKWProgram &program, const QList<QByteArray> &arguments);

// The toggle's target as a URI: a file: URI or any other URI as given (the receiver takes only
// local files), a path made absolute against the working directory and encoded.
QString PKWToggleTargetURI(const QString &target);

// "--help"'s text and "--version"'s, each ending in a newline (GNU's layout).
QString PKWHelpText();
QString PKWVersionText(const std::optional<QString> &version);

// "Peekwell <version> 起動", with "(null)" where the build gives no version.
QString PKWStartUpLine(const std::optional<QString> &version);

// The whole process entry; answers the exit status. The command line is read before any
// display is opened, so "--help", "--version" and usage errors need none, nor a toggle that a
// running Peekwell takes (the process then ends at once with status 0). beforeEventLoop, when
// given, runs just before the event loop starts (benchmarks use it to watch for the first painted
// frame).
int PKWRunApplication(
    int argc, char **argv,
    const std::function<void(QApplication &, PKWProgram &)> &beforeEventLoop = {});
