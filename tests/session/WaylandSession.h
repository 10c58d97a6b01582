// SPDX-License-Identifier: MIT
// A private Wayland session for tests: a headless sway (no X display, Xwayland off), a session
// D-Bus, the accessibility bus launcher with assistive technologies turned on before any
// application starts, and private HOME and XDG folders. sway refuses to run as root, so it runs
// in a user namespace whose uid 1000 is this process's user: the runtime folder and the sockets
// it makes there belong to this user outside, and the applications, started as this process,
// reach them. A keyboard of wtype's stays connected for the whole session, so that the seat
// always has one (wtype's own keyboards come and go with each call, and an application's first
// key after a keyboard appears is lost). On stop every process the session started, and every
// process those left behind, is ended by its id.
#pragma once

#include "SessionProcesses.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <vector>

// The session's processes, folders and buses are PKWSessionProcesses' (their contracts are
// there); this adds the compositor and its keyboard.
class PKWWaylandSession : private PKWSessionProcesses {
public:
    PKWWaylandSession();
    ~PKWWaylandSession() override;
    PKWWaylandSession(const PKWWaylandSession &) = delete;
    PKWWaylandSession &operator=(const PKWWaylandSession &) = delete;

    // Starts the session and points this process's environment at it (WAYLAND_DISPLAY, no
    // DISPLAY). False, with the reason in error(), when a part did not come up.
    bool start();
    using PKWSessionProcesses::error;
    using PKWSessionProcesses::home;
    using PKWSessionProcesses::stop;
    // Where a started program's output goes (standard output and error).
    using PKWSessionProcesses::logPath;

    // Starts an application in the session, natively on Wayland (GDK_BACKEND, QT_QPA_PLATFORM);
    // its process id, or 0. Ended at stop() at the latest.
    using PKWSessionProcesses::launch;
    // Runs a short command in the session to its end; true when it exited with status 0.
    bool run(const QString &program, const QStringList &arguments, int timeoutMilliseconds = 10000);
    // What a command in the session printed on its standard output; empty when it failed.
    QByteArray output(const QString &program, const QStringList &arguments,
                      int timeoutMilliseconds = 10000);
    // Ends one started application (SIGTERM, then SIGKILL after a grace time) and reaps it.
    using PKWSessionProcesses::end;
    // Whether a started application still runs.
    using PKWSessionProcesses::running;

    // Whether a window of app_id is focused, from sway's tree.
    bool hasFocusedWindow(const QString &appId);
    // Types keys into the focused window (wtype's arguments: "-k", "space", or text).
    bool type(const QStringList &wtypeArguments);

    // Whether the programs a session is made of are installed (sway, wtype, dbus-daemon,
    // at-spi2-core, unshare), and the extra ones a test drives it with.
    static bool programsInstalled(const std::vector<const char *> &extraPrograms = {});
    // Turns the event loop until condition holds or the time is up.
    using PKWSessionProcesses::waitUntil;

private:
    QProcessEnvironment environment() const override;
};
