// SPDX-License-Identifier: MIT
// What a private test session is made of whatever draws its windows: a temporary folder with
// private HOME and XDG folders that this process's environment points at, the programs started
// in it (each with a log in that folder, each ended should this process die), a session D-Bus,
// the accessibility bus launcher with assistive technologies turned on, and on stop the end of
// every process started, and of every process those left behind, by its id. A session derives
// from it, starts its display in between, and publishes the parts its tests use.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class PKWSessionProcesses {
public:
    PKWSessionProcesses(const PKWSessionProcesses &) = delete;
    PKWSessionProcesses &operator=(const PKWSessionProcesses &) = delete;

protected:
    PKWSessionProcesses();
    // Stops the session.
    virtual ~PKWSessionProcesses();

    // How long a program has to start and a part of the session to come up, and the grace time
    // between SIGTERM and SIGKILL.
    static constexpr int kStartTimeoutMilliseconds = 15000;
    static constexpr int kGraceMilliseconds = 3000;

    // The environment the session's programs run in. The session's own part (its display, the
    // toolkits' platform) on top of sessionEnvironment().
    [[nodiscard]] virtual QProcessEnvironment environment() const = 0;
    // This process's environment with the variables named (the session's, as this process has
    // them), the desktop's settings in memory, and no trace of an outside accessibility bus or
    // session manager.
    [[nodiscard]] static QProcessEnvironment sessionEnvironment(
        std::span<const char *const> sessionVariables);

    // Makes the private folders (home, runtime, config, data, cache) and points HOME and the
    // XDG variables at them, AT_SPI_BUS_ADDRESS unset; makes this process the subreaper of the
    // session's orphans. From here on stop() has work to do. False, with the reason in error(),
    // without a temporary folder.
    [[nodiscard]] bool enterFolders();
    // Starts the session bus and points DBUS_SESSION_BUS_ADDRESS at it.
    [[nodiscard]] bool startSessionBus();
    // Starts an accessibility bus (after stopAccessibilityBus(), a new one at a new address),
    // assistive technologies turned on. False, with the reason in error(), when it did not come.
    bool startAccessibilityBus();
    // Ends the accessibility bus: its launcher, and with it the bus's own daemon and the
    // registry. True once the bus is gone (its address takes no connection, the session bus
    // names no org.a11y.Bus).
    bool stopAccessibilityBus();
    // Where the accessibility bus is now; empty while there is none.
    [[nodiscard]] QString accessibilityBusAddress() const;
    // Ends every process started, the last started first, then what they left behind.
    void stop();

    // Starts a program in the session, its output (standard error alone with readOutput) in
    // logPath(program); null, with the reason in error(), when it did not start. Ended at stop()
    // at the latest.
    QProcess *startProcess(const QString &program, const QStringList &arguments,
                           const QProcessEnvironment &environment, bool readOutput = false);
    // startProcess() in environment(), with the extra assignments ("NAME=value") on top; the
    // process id, or 0.
    qint64 launch(const QString &program, const QStringList &arguments,
                  const QStringList &extraEnvironment = {});
    // Runs a short command in environment() to its end: its standard output when it exited
    // with status 0, else nothing (its standard error printed first with reportFailure).
    std::optional<QByteArray> runToEnd(const QString &program, const QStringList &arguments,
                                       int timeoutMilliseconds, bool reportFailure);
    // Ends one started process (SIGTERM, then SIGKILL after a grace time) and reaps it.
    void end(qint64 pid);
    // Whether a started process still runs.
    [[nodiscard]] bool running(qint64 pid) const;
    // Ends one started process and reaps it; it stays among the started ones.
    static void endProcess(QProcess &process);
    [[nodiscard]] static bool processAlive(const QProcess &process);

    [[nodiscard]] QString error() const { return _error; }
    void setError(const QString &error) { _error = error; }
    [[nodiscard]] QString home() const;
    // Where a started program's output goes (standard output and error).
    [[nodiscard]] QString logPath(const QString &program) const;
    // The session's folder, and a file or folder in it.
    [[nodiscard]] QString folder() const { return _root.path(); }
    [[nodiscard]] QString filePath(const QString &name) const { return _root.filePath(name); }
    // Keeps the session's folder, with the programs' logs, after the session.
    void keepFolder() { _root.setAutoRemove(false); }

    // Whether the session's programs, the extra ones and the accessibility bus launcher are
    // installed.
    [[nodiscard]] static bool installed(std::initializer_list<const char *> sessionPrograms,
                                        const std::vector<const char *> &extraPrograms);
    // Turns the event loop until condition holds or the time is up.
    static bool waitUntil(const std::function<bool()> &condition, int timeoutMilliseconds);

private:
    QTemporaryDir _root;
    QString _busAddress;
    // The accessibility bus's launcher, among _processes; null while there is none.
    QProcess *_accessibilityLauncher = nullptr;
    QString _error;
    std::vector<std::unique_ptr<QProcess>> _processes;
    bool _started = false;
};
