// SPDX-License-Identifier: MIT
#include "app/Launch.h"

#include "app/DesktopApplication.h"
#include "app/Program.h"
#include "app/Termination.h"
#include "app/UserSettings.h"
#include "text/TextDecoding.h"

#include <QApplication>
#include <QFileOpenEvent>
#include <QTimer>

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

void PKWScanArguments(PKWProgram &program, const QList<QByteArray> &arguments)
{
    for (const QByteArray &bytes : arguments) {
        const std::optional<QString> argument = PKWDecodeUTF8(bytes);
        if (!argument) {
            return;
        }
        if (*argument == QLatin1String("--agent")) {
            program.setForceAgentMode(true);
            continue;
        }
        if (argument->startsWith(QLatin1Char('-'))) {
            continue;
        }
        program.setLaunchFilePath(*argument);
        return;
    }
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

    PKWPreventSessionBusAutolaunch();
    QApplication application(argc, argv);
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

    PKWScanArguments(*program, arguments);
    // Open requests from the desktop reach the program like the platform's own; where the
    // name is taken (another Peekwell runs) this one waits for it in the bus's queue.
    new PKWDesktopApplication(program.get(), *program);
    (void)PKWDesktopApplication::registerOnSessionBus(program.get());
    program->ports().log->writeLine(PKWStartUpLine(program->ports().version->shortVersionString()));

    // Launch completion runs from the event loop's first pass.
    QTimer::singleShot(0, program.get(), [&program] { program->applicationDidFinishLaunching(); });
    if (beforeEventLoop) {
        beforeEventLoop(application, *program);
    }
    application.exec();

    application.removeEventFilter(&fileOpenFilter);
    program.reset();
    return 0;
}
