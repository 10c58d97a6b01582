// SPDX-License-Identifier: MIT
#include "app/Launch.h"

#include "app/AppDelegate.h"
#include "app/DesktopApplication.h"
#include "app/Termination.h"
#include "text/TextDecoding.h"

#include <QApplication>
#include <QFileOpenEvent>
#include <QTimer>

namespace {

PKWAppDelegate *gApplicationDelegate = nullptr;

// Hands the platform's open-document requests to the delegate.
class FileOpenFilter final : public QObject {
public:
    explicit FileOpenFilter(PKWAppDelegate &delegate) : _delegate(delegate) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::FileOpen) {
            (void)_delegate.applicationOpenFile(static_cast<QFileOpenEvent *>(event)->file());
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    PKWAppDelegate &_delegate;
};

} // namespace

void PKWScanArguments(PKWAppDelegate &delegate, const QList<QByteArray> &arguments)
{
    for (const QByteArray &bytes : arguments) {
        const std::optional<QString> argument = PKWDecodeUTF8(bytes);
        if (!argument) {
            return;
        }
        if (*argument == QLatin1String("--agent")) {
            gPKWForceAgentMode = true;
            continue;
        }
        if (argument->startsWith(QLatin1Char('-'))) {
            continue;
        }
        delegate.setLaunchFilePath(*argument);
        return;
    }
}

QString PKWStartUpLine(const std::optional<QString> &version)
{
    return PKWFormatLogLine("Peekwell %@ 起動", version.value_or(QStringLiteral("(null)")));
}

PKWAppDelegate *PKWApplicationDelegate()
{
    return gApplicationDelegate;
}

void PKWSetApplicationDelegate(PKWAppDelegate *delegate)
{
    gApplicationDelegate = delegate;
}

int PKWRunApplication(int argc, char **argv,
                      const std::function<void(QApplication &, PKWAppDelegate &)> &beforeEventLoop)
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
    // The delegate decides whether a closed last window ends the program.
    application.setQuitOnLastWindowClosed(false);
    // SIGTERM and SIGINT end the program like its Quit entry, so the teardown runs.
    PKWTerminationSignals terminationSignals;

    auto delegate = std::make_unique<PKWAppDelegate>();
    gApplicationDelegate = delegate.get();
    FileOpenFilter fileOpenFilter(*delegate);
    application.installEventFilter(&fileOpenFilter);
    QObject::connect(&application, &QGuiApplication::lastWindowClosed, delegate.get(),
                     [&delegate] {
                         if (delegate->applicationShouldTerminateAfterLastWindowClosed()) {
                             QCoreApplication::quit();
                         }
                     });

    PKWScanArguments(*delegate, arguments);
    // Open requests from the desktop reach the delegate like the platform's own; where the
    // name is taken (another Peekwell runs) this one simply does without.
    new PKWDesktopApplication(delegate.get(), *delegate);
    (void)PKWDesktopApplication::registerOnSessionBus(delegate.get());
    delegate->ports().log->writeLine(PKWStartUpLine(delegate->ports().version->shortVersionString()));

    // Launch completion runs from the event loop's first pass.
    QTimer::singleShot(0, delegate.get(), [&delegate] { delegate->applicationDidFinishLaunching(); });
    if (beforeEventLoop) {
        beforeEventLoop(application, *delegate);
    }
    application.exec();

    application.removeEventFilter(&fileOpenFilter);
    gApplicationDelegate = nullptr;
    delegate.reset();
    return 0;
}
