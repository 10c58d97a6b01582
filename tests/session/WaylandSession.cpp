// SPDX-License-Identifier: MIT
#include "WaylandSession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const char *const kSessionVariables[] = {
    "HOME",           "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
    "XDG_CACHE_HOME", "WAYLAND_DISPLAY", "SWAYSOCK",        "DBUS_SESSION_BUS_ADDRESS"};

// No X display, no Xwayland: every client is a Wayland client. The one output is the size of
// the X11 session's screen.
const char kSwayConfig[] =
    "xwayland disable\n"
    "output HEADLESS-1 resolution 1280x800\n"
    "default_border none\n"
    "focus_on_window_activation focus\n";

}  // namespace

PKWWaylandSession::PKWWaylandSession() = default;

// The processes are ended by ~PKWSessionProcesses().
PKWWaylandSession::~PKWWaylandSession() = default;

QProcessEnvironment PKWWaylandSession::environment() const
{
    QProcessEnvironment environment = sessionEnvironment(kSessionVariables);
    // Native Wayland clients.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    return environment;
}

bool PKWWaylandSession::programsInstalled(const std::vector<const char *> &extraPrograms)
{
    return installed({"sway", "swaymsg", "wtype", "unshare", "dbus-daemon"}, extraPrograms);
}

bool PKWWaylandSession::start()
{
    // The runtime folder is this user's, who is sway's uid 1000 inside its namespace: sway
    // makes its sockets there.
    if (!enterFolders()) {
        return false;
    }
    const QString runtime = filePath(QStringLiteral("runtime"));
    // sway takes this name for its IPC socket when nothing is there yet.
    qputenv("SWAYSOCK", (runtime + QStringLiteral("/sway-ipc.sock")).toUtf8());
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");

    const QString config = filePath(QStringLiteral("sway.conf"));
    QFile configFile(config);
    if (!configFile.open(QIODevice::WriteOnly) ||
        configFile.write(kSwayConfig) != qint64(sizeof kSwayConfig - 1)) {
        setError(QStringLiteral("could not write the compositor's settings"));
        return false;
    }
    configFile.close();
    QProcessEnvironment swayEnvironment = environment();
    swayEnvironment.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
    swayEnvironment.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
    swayEnvironment.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
    swayEnvironment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    QProcess *sway = startProcess(
        QStringLiteral("unshare"),
        {QStringLiteral("--user"), QStringLiteral("--map-user=1000"),
         QStringLiteral("--map-group=1000"), QStringLiteral("sway"), QStringLiteral("-c"), config},
        swayEnvironment);
    if (!sway) {
        return false;
    }
    // The compositor's socket, the first wayland-N of the runtime folder; its IPC answers once
    // it is set up.
    QString display;
    const auto ready = [&] {
        const QStringList sockets =
            QDir(runtime).entryList({QStringLiteral("wayland-*")}, QDir::System);
        for (const QString &socket : sockets) {
            if (!socket.endsWith(QStringLiteral(".lock"))) {
                display = socket;
            }
        }
        return !display.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/sway-ipc.sock"));
    };
    if (!waitUntil([&] { return ready() || !processAlive(*sway); }, kStartTimeoutMilliseconds) ||
        !processAlive(*sway)) {
        setError(QStringLiteral("sway did not start (its log: %1/unshare.log)").arg(folder()));
        keepFolder();
        return false;
    }
    qputenv("WAYLAND_DISPLAY", display.toUtf8());
    if (!waitUntil(
            [&] {
                return run(QStringLiteral("swaymsg"),
                           {QStringLiteral("-t"), QStringLiteral("get_outputs")}, 2000);
            },
            kStartTimeoutMilliseconds)) {
        setError(QStringLiteral("sway does not answer on its socket"));
        return false;
    }

    if (!startSessionBus() || !startAccessibilityBus()) {
        return false;
    }
    // The keyboard that stays: a wtype that waits (its pauses are in milliseconds).
    QProcess *keyboard =
        startProcess(QStringLiteral("wtype"), {QStringLiteral("-s"), QStringLiteral("2000000000")},
                     environment());
    const auto hasKeyboard = [&] {
        return output(QStringLiteral("swaymsg"),
                      {QStringLiteral("-t"), QStringLiteral("get_seats")})
            .contains("\"capabilities\": 2");
    };
    if (!keyboard || !waitUntil(hasKeyboard, kStartTimeoutMilliseconds)) {
        setError(QStringLiteral("the session's keyboard did not come"));
        return false;
    }
    return true;
}

QByteArray PKWWaylandSession::output(const QString &program, const QStringList &arguments,
                                     int timeoutMilliseconds)
{
    return runToEnd(program, arguments, timeoutMilliseconds, /*reportFailure=*/false)
        .value_or(QByteArray());
}

bool PKWWaylandSession::run(const QString &program, const QStringList &arguments,
                            int timeoutMilliseconds)
{
    // Quiet: the start polls sway's socket with it until sway answers.
    return runToEnd(program, arguments, timeoutMilliseconds, /*reportFailure=*/false).has_value();
}

bool PKWWaylandSession::hasFocusedWindow(const QString &appId)
{
    // The tree's focused node names its app_id a few lines after "focused": true.
    const QByteArray tree =
        output(QStringLiteral("swaymsg"), {QStringLiteral("-t"), QStringLiteral("get_tree")});
    qsizetype at = 0;
    while ((at = tree.indexOf("\"focused\": true", at)) >= 0) {
        const qsizetype next = tree.indexOf("\"focused\"", at + 1);
        const QByteArray node = tree.mid(at, next < 0 ? -1 : next - at);
        if (node.contains("\"app_id\": \"" + appId.toUtf8() + '"')) {
            return true;
        }
        at += 1;
    }
    return false;
}

bool PKWWaylandSession::type(const QStringList &wtypeArguments)
{
    return run(QStringLiteral("wtype"), wtypeArguments);
}
