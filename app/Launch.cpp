// SPDX-License-Identifier: MIT
#include "app/Launch.h"

#include "app/DesktopApplication.h"
#include "app/Program.h"
#include "app/Termination.h"
#include "app/UserSettings.h"
#include "classify/PathNames.h"
#include "classify/PreviewKind.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/SessionBus.h"
#include "platform/Settings.h"
#include "preview/ContentLoader.h"
#include "preview/PreviewController.h"
#include "text/TextDecoding.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDBusConnection>
#include <QDir>
#include <QFileInfo>
#include <QFileOpenEvent>
#include <QImageReader>
#include <QProcessEnvironment>
#include <QTimer>
#include <QUrl>

#include <cstdio>

namespace {

// Hands the platform's open-document requests to the program.
class FileOpenFilter final : public QObject {
public:
    explicit FileOpenFilter(PKWProgram &program) : _program(program) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::FileOpen) {
            (void)_program.applicationOpenFile(static_cast<QFileOpenEvent *>(event)->file());
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    PKWProgram &_program;
};

}  // namespace

PKWCommandLine PKWParseCommandLine(const QList<QByteArray> &arguments)
{
    // The parser reads the arguments up to the first that is not UTF-8: that one ends the scan
    // with no launch file (a file found before it has ended the scan already). "-" alone,
    // which the parser would take for a file, is skipped like every argument beginning with
    // a hyphen, until "--" or the first file.
    QStringList decoded{QStringLiteral("peekwell")};
    bool optionsEnded = false;
    for (const QByteArray &bytes : arguments) {
        const std::optional<QString> argument = PKWDecodeUTF8(bytes);
        if (!argument) {
            break;
        }
        if (!optionsEnded && *argument == QLatin1String("-")) {
            continue;
        }
        optionsEnded = optionsEnded || *argument == QLatin1String("--") ||
                       !argument->startsWith(QLatin1Char('-'));
        decoded.append(*argument);
    }

    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    // What follows the file is not looked at, options included.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
    const QCommandLineOption agent(QStringLiteral("agent"));
    const QCommandLineOption toggle(QStringLiteral("toggle"), QString(), QStringLiteral("FILE"));
    parser.addOptions({help, version, agent, toggle});

    PKWCommandLine commandLine;
    const auto usageError = [&commandLine](const QString &error) {
        commandLine.request = PKWCommandLine::Request::usageError;
        commandLine.error = error;
        return commandLine;
    };
    if (!parser.parse(decoded)) {
        // Options the program does not know are the desktop's or the toolkit's, and are
        // skipped. A value given to one of the program's own is a mistake worth saying.
        for (const QString &argument : decoded.mid(1)) {
            if (argument == QLatin1String("--") || !argument.startsWith(QLatin1Char('-'))) {
                break;
            }
            const QString name = argument.section(QLatin1Char('='), 0, 0);
            for (const QCommandLineOption &option : {help, version, agent}) {
                if (argument.contains(QLatin1Char('=')) && option.names().contains(name.mid(2)) &&
                    name.startsWith(QLatin1String("--"))) {
                    return usageError(QStringLiteral("option '%1' takes no value").arg(name));
                }
            }
        }
    }
    // The parser leaves an option whose value is missing unset: "--toggle" last among the
    // options.
    bool toggleWithoutValue = false;
    for (qsizetype i = 1; i < decoded.size(); ++i) {
        const QString &argument = decoded.at(i);
        if (argument == QLatin1String("--") || !argument.startsWith(QLatin1Char('-'))) {
            break;
        }
        if (argument == QLatin1String("--toggle")) {
            toggleWithoutValue = i + 1 == decoded.size();
            ++i;
        }
    }
    if (toggleWithoutValue || (parser.isSet(toggle) && parser.value(toggle).isEmpty())) {
        return usageError(QStringLiteral("option '--toggle' requires an argument"));
    }
    if (parser.isSet(toggle) && parser.isSet(agent)) {
        return usageError(QStringLiteral("options '--agent' and '--toggle' exclude each other"));
    }
    if (parser.isSet(help)) {
        commandLine.request = PKWCommandLine::Request::help;
    } else if (parser.isSet(version)) {
        commandLine.request = PKWCommandLine::Request::version;
    }
    commandLine.forceAgentMode = parser.isSet(agent);
    if (parser.isSet(toggle)) {
        commandLine.toggleTarget = parser.value(toggle);
    }
    if (!parser.positionalArguments().isEmpty()) {
        commandLine.launchFilePath = parser.positionalArguments().constFirst();
    }
    return commandLine;
}

namespace {

void applyCommandLine(PKWProgram &program, const PKWCommandLine &commandLine)
{
    if (commandLine.forceAgentMode) {
        program.setForceAgentMode(true);
    }
    if (commandLine.launchFilePath) {
        program.setLaunchFilePath(*commandLine.launchFilePath);
    }
}

// The toggle's hand-over, on a connection of its own that ends with it: the application made
// later, where none takes the toggle, keeps the session bus to itself.
bool handToggleToRunningPeekwell(const QString &uri)
{
    if (!PKWSessionBusExists()) {
        return false;
    }
    const QString name = QStringLiteral("peekwell-toggle");
    bool taken = false;
    {
        const QDBusConnection bus =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
        taken = PKWDesktopApplication::sendToggle(
            bus, uri, PKWActivationPlatformData(QProcessEnvironment::systemEnvironment()));
    }
    QDBusConnection::disconnectFromBus(name);
    return taken;
}

// Drops what it is given: the settings are read a second time, for the early read only, and
// the program's own read writes their one log line.
class QuietLog final : public PKWLogPort {
public:
    void writeLine(const QString &) override {}
};

// The viewer's file, read on a thread of its own while the program starts: a picture from
// before the application object is made, a PDF document from once it is; nothing for the
// agent, or for the other kinds (PKWEarlyRead::readsKind).
std::unique_ptr<PKWEarlyRead> startEarlyRead(const PKWCommandLine &commandLine,
                                             bool applicationMade)
{
    if (commandLine.forceAgentMode || !commandLine.launchFilePath) {
        return nullptr;
    }
    const QString path = PKWAbsoluteLaunchPath(*commandLine.launchFilePath);
    // Only regular files: opening a FIFO named like a picture would wait for a writer.
    if (!PKWIsRegularFile(path)) {
        return nullptr;
    }
    // By the name alone, as PKWKindForPath names a picture: a file's content is looked at
    // only for text, which is not read early.
    const PKWPreviewKind kind = PKWKindForExtension(PKWPathExtension(path).toLower());
    if (!PKWEarlyRead::readsKind(kind, applicationMade)) {
        return nullptr;
    }
    QuietLog quiet;
    const PKWSettings settings = PKWReadSettingsFile(PKWSettingsFilePath(), quiet);
    if (!applicationMade) {
        // Qt's plugin loaders read the library paths when they are made, and the application
        // object's making rewrites those paths: a reader's first use on the read's thread could
        // crash meanwhile. The image formats' loader is made here, on this thread, so the read
        // never asks for the paths (telling the file's format loads only its own plugin).
        (void)QImageReader::imageFormat(path);
    }
    return std::make_unique<PKWEarlyRead>(path, kind, settings.imageLongestSide);
}

// GNU's rule for --help and --version: a failed write to standard output is a failure.
int flushStandardOutput()
{
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? kPKWExitSuccess : kPKWExitFailure;
}

}  // namespace

void PKWScanArguments(PKWProgram &program, const QList<QByteArray> &arguments)
{
    applyCommandLine(program, PKWParseCommandLine(arguments));
}

QString PKWToggleTargetURI(const QString &target)
{
    if (target.startsWith(QLatin1String("file:"))) {
        return target;
    }
    const QString path =
        QDir::isAbsolutePath(target) ? target : QDir::currentPath() + QLatin1Char('/') + target;
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
}

QString PKWHelpText()
{
    return QStringLiteral(
        "Usage: peekwell [--agent] [FILE]\n"
        "  or:  peekwell --toggle FILE\n"
        "Preview FILE in a window of its own; Space or Escape closes it, the arrow keys step\n"
        "through its folder. With --agent, or without a FILE that exists, stay in the\n"
        "background with an icon in the tray and preview the file selected in the file\n"
        "manager when Space is pressed there.\n"
        "\n"
        "      --agent        run as the agent even when a FILE is given\n"
        "      --toggle FILE  hand FILE to the Peekwell running in this session, which\n"
        "                     closes its preview if one is shown and previews FILE\n"
        "                     otherwise, then exit; with none running, preview FILE\n"
        "                     (file managers' hooks for Space use this)\n"
        "  -h, --help         display this help and exit\n"
        "  -v, --version      output version information and exit\n"
        "\n"
        "Other arguments beginning with '-' are ignored; use '--' before a FILE whose name\n"
        "begins with '-'. Only the first FILE is looked at.\n"
        "\n"
        "Exit status: 0 on success, 1 when FILE could not be shown, 2 for a wrong command\n"
        "line. Messages go to the journal (journalctl -t peekwell).\n");
}

QString PKWVersionText(const std::optional<QString> &version)
{
    return QStringLiteral("peekwell (Peekwell) ") + version.value_or(QStringLiteral("(null)")) +
           QStringLiteral(
               "\n"
               "Copyright (C) 2026 The Peekwell developers\n"
               "License MIT: <https://opensource.org/licenses/MIT>.\n"
               "This is free software: you are free to change and redistribute it.\n"
               "There is NO WARRANTY, to the extent permitted by law.\n");
}

QString PKWStartUpLine(const std::optional<QString> &version)
{
    return PKWFormatLogLine("Peekwell %@ 起動", version.value_or(QStringLiteral("(null)")));
}

int PKWRunApplication(int argc, char **argv,
                      const std::function<void(QApplication &, PKWProgram &)> &beforeEventLoop)
{
    // The scan sees the arguments as given; QApplication removes the ones it takes for itself.
    QList<QByteArray> arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.append(QByteArray(argv[i]));
    }
    // Before any display is opened: help, version and a wrong command line need none.
    PKWCommandLine commandLine = PKWParseCommandLine(arguments);
    switch (commandLine.request) {
        case PKWCommandLine::Request::help:
            std::fputs(PKWHelpText().toUtf8().constData(), stdout);
            return flushStandardOutput();
        case PKWCommandLine::Request::version:
            std::fputs(PKWVersionText(PKWBuildVersion().shortVersionString()).toUtf8().constData(),
                       stdout);
            return flushStandardOutput();
        case PKWCommandLine::Request::usageError:
            std::fprintf(stderr, "peekwell: %s\nTry 'peekwell --help' for more information.\n",
                         commandLine.error.toUtf8().constData());
            return kPKWExitUsageError;
        case PKWCommandLine::Request::run: break;
    }

    PKWPreventSessionBusAutolaunch();
    if (commandLine.toggleTarget) {
        // Still no display: a running Peekwell takes the toggle, and this one is done.
        const QString uri = PKWToggleTargetURI(*commandLine.toggleTarget);
        if (handToggleToRunningPeekwell(uri)) {
            return kPKWExitSuccess;
        }
        // None runs: this one previews the file as a viewer.
        const QStringList paths = PKWLocalPathsFromURIs({uri});
        if (paths.isEmpty() || !QFileInfo::exists(paths.constFirst())) {
            std::fprintf(stderr, "peekwell: cannot preview '%s': no such local file\n",
                         commandLine.toggleTarget->toUtf8().constData());
            return kPKWExitFailure;
        }
        commandLine.launchFilePath = paths.constFirst();
    }
    // The longest part of a viewer's start is the application object's; its picture is read
    // meanwhile, and the show takes the read when it asks for the same one.
    std::unique_ptr<PKWEarlyRead> earlyRead =
        startEarlyRead(commandLine, /*applicationMade=*/false);
    QApplication application(argc, argv);
    // A PDF document's read (its module's load above all) goes on while the program is set up.
    if (!earlyRead) {
        earlyRead = startEarlyRead(commandLine, /*applicationMade=*/true);
    }
    application.setApplicationName(QStringLiteral("peekwell"));
    // No display name: Qt would append it to every window title, and the preview's title is
    // the file name alone.
    application.setDesktopFileName(QString::fromLatin1(kPKWApplicationId));
    // The program decides whether a closed last window ends it.
    application.setQuitOnLastWindowClosed(false);
    // SIGTERM and SIGINT end the program like its Quit entry, so the teardown runs.
    PKWTerminationSignals terminationSignals;

    auto program = std::make_unique<PKWProgram>(PKWPortsWithUserSettings());
    FileOpenFilter fileOpenFilter(*program);
    application.installEventFilter(&fileOpenFilter);
    QObject::connect(&application, &QGuiApplication::lastWindowClosed, program.get(), [&program] {
        if (program->applicationShouldTerminateAfterLastWindowClosed()) {
            QCoreApplication::quit();
        }
    });

    applyCommandLine(*program, commandLine);
    if (earlyRead) {
        program->controller().adoptEarlyRead(std::move(earlyRead));
    }
    // Open requests from the desktop reach the program like the platform's own; where the
    // name is taken (another Peekwell runs) this one waits for it in the bus's queue.
    new PKWDesktopApplication(program.get(), *program);
    (void)PKWDesktopApplication::registerOnSessionBus(program.get());
    program->ports().log->writeInfoLine(
        PKWStartUpLine(program->ports().version->shortVersionString()));

    // Launch completion runs from the event loop's first pass.
    QTimer::singleShot(0, program.get(), [&program] { program->applicationDidFinishLaunching(); });
    if (beforeEventLoop) {
        beforeEventLoop(application, *program);
    }
    application.exec();

    application.removeEventFilter(&fileOpenFilter);
    const int status = program->exitStatus();
    program.reset();
    return status;
}
