// SPDX-License-Identifier: MIT
// A private desktop session for tests: Xvfb, a session D-Bus, the accessibility bus launcher
// with assistive technologies turned on before any application starts, openbox, and private
// HOME and XDG folders. The test process joins it (its environment points there), starts
// applications in it, and on stop every process the session started, and every process those
// left behind, is ended by its id.
#pragma once

#include "SessionProcesses.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <vector>

// The session's processes, folders and buses are PKWSessionProcesses' (their contracts are
// there); this adds the display and its window manager.
class PKWPrivateSession : private PKWSessionProcesses {
public:
    PKWPrivateSession();
    ~PKWPrivateSession() override;
    PKWPrivateSession(const PKWPrivateSession &) = delete;
    PKWPrivateSession &operator=(const PKWPrivateSession &) = delete;

    // Starts the session and points this process's environment at it. False, with the reason
    // in error(), when a part did not come up.
    bool start();
    // The display's size in pixels ("1280x800" unless set), for a start to come.
    void setScreenSize(const QString &widthByHeight) { _screenSize = widthByHeight; }
    using PKWSessionProcesses::error;
    using PKWSessionProcesses::home;
    using PKWSessionProcesses::stop;
    QString display() const { return _display; }

    // Starts an application in the session; its process id, or 0. Ended at stop() at the latest.
    using PKWSessionProcesses::launch;
    // Ends the accessibility bus (launcher, bus daemon, registry); true once it is gone.
    using PKWSessionProcesses::stopAccessibilityBus;
    // Starts an accessibility bus (after stopAccessibilityBus(), a new one at a new address),
    // assistive technologies turned on. False, with the reason in error(), when it did not come.
    using PKWSessionProcesses::startAccessibilityBus;
    // Where the accessibility bus is now; empty while there is none.
    using PKWSessionProcesses::accessibilityBusAddress;

    // Runs a short command in the session to its end; true when it exited with status 0 (else
    // its standard error is printed).
    bool run(const QString &program, const QStringList &arguments, int timeoutMilliseconds = 10000);
    // Ends one started application (SIGTERM, then SIGKILL after a grace time) and reaps it.
    using PKWSessionProcesses::end;

    // Whether the programs a session is made of are installed, and the extra ones a test drives
    // it with (xdotool, xrandr...): without them the tests skip rather than fail.
    static bool programsInstalled(const std::vector<const char *> &extraPrograms = {});
    // Turns the event loop until condition holds or the time is up.
    using PKWSessionProcesses::waitUntil;

private:
    QProcessEnvironment environment() const override;

    QString _display;
    QString _screenSize = QStringLiteral("1280x800");
};
