// SPDX-License-Identifier: MIT
// A private desktop session for tests: Xvfb, a session D-Bus, the accessibility bus launcher
// with assistive technologies turned on before any application starts, openbox, and private
// HOME and XDG folders. The test process joins it (its environment points there), starts
// applications in it, and on stop every process the session started, and every process those
// left behind, is ended by its id.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

class PKWPrivateSession {
public:
    PKWPrivateSession();
    ~PKWPrivateSession();
    PKWPrivateSession(const PKWPrivateSession &) = delete;
    PKWPrivateSession &operator=(const PKWPrivateSession &) = delete;

    // Starts the session and points this process's environment at it. False, with the reason
    // in error(), when a part did not come up.
    bool start();
    // The display's size in pixels ("1280x800" unless set), for a start to come.
    void setScreenSize(const QString &widthByHeight) { _screenSize = widthByHeight; }
    void stop();
    QString error() const { return _error; }
    QString home() const;
    QString display() const { return _display; }

    // Starts an application in the session; its process id, or 0. Ended at stop() at the latest.
    qint64 launch(const QString &program, const QStringList &arguments,
                  const QStringList &extraEnvironment = {});
    // Ends the accessibility bus: its launcher, and with it the bus's own daemon and the
    // registry. True once the bus is gone (its address takes no connection, the session bus
    // names no org.a11y.Bus).
    bool stopAccessibilityBus();
    // Starts an accessibility bus (after stopAccessibilityBus(), a new one at a new address),
    // assistive technologies turned on. False, with the reason in error(), when it did not come.
    bool startAccessibilityBus();
    // Where the accessibility bus is now; empty while there is none.
    QString accessibilityBusAddress() const;

    // Runs a short command in the session to its end; true when it exited with status 0.
    bool run(const QString &program, const QStringList &arguments, int timeoutMilliseconds = 10000);
    // Ends one started application (SIGTERM, then SIGKILL after a grace time) and reaps it.
    void end(qint64 pid);

    // Whether the programs a session is made of are installed, and the extra ones a test drives
    // it with (xdotool, xrandr...): without them the tests skip rather than fail.
    static bool programsInstalled(const std::vector<const char *> &extraPrograms = {});
    // Turns the event loop until condition holds or the time is up.
    static bool waitUntil(const std::function<bool()> &condition, int timeoutMilliseconds);

private:
    QProcess *startProcess(const QString &program, const QStringList &arguments,
                           const QProcessEnvironment &environment, bool readOutput = false);
    QProcessEnvironment environment() const;
    void endProcess(QProcess &process);

    QTemporaryDir _root;
    QString _display;
    QString _screenSize = QStringLiteral("1280x800");
    QString _busAddress;
    // The accessibility bus's launcher, among _processes; null while there is none.
    QProcess *_accessibilityLauncher = nullptr;
    QString _error;
    std::vector<std::unique_ptr<QProcess>> _processes;
    bool _started = false;
};
