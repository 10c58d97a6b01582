// SPDX-License-Identifier: MIT
#include "WaylandSession.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>

namespace {

constexpr int kStartTimeoutMilliseconds = 15000;
constexpr int kGraceMilliseconds = 3000;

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

bool processAlive(const QProcess &process)
{
    return process.state() != QProcess::NotRunning;
}

// The processes whose parent is this one: children the session's programs left behind,
// adopted here because this process is a subreaper.
std::vector<pid_t> adoptedChildren()
{
    std::vector<pid_t> children;
    const pid_t self = getpid();
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number) {
            continue;
        }
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        // pid (comm) state ppid ...: the comm may hold blanks and parentheses.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toInt() == self) {
            children.push_back(pid);
        }
    }
    return children;
}

}  // namespace

PKWWaylandSession::PKWWaylandSession() = default;

PKWWaylandSession::~PKWWaylandSession()
{
    stop();
}

QString PKWWaylandSession::home() const
{
    return _root.filePath(QStringLiteral("home"));
}

QString PKWWaylandSession::logPath(const QString &program) const
{
    return _root.filePath(QFileInfo(program).fileName() + QStringLiteral(".log"));
}

QProcessEnvironment PKWWaylandSession::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : kSessionVariables) {
        environment.insert(QString::fromUtf8(name), qEnvironmentVariable(name));
    }
    // Native Wayland clients, the desktop's settings in memory.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
    environment.remove(QStringLiteral("NO_AT_BRIDGE"));
    environment.remove(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"));
    environment.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
    environment.remove(QStringLiteral("SESSION_MANAGER"));
    return environment;
}

QProcess *PKWWaylandSession::startProcess(const QString &program, const QStringList &arguments,
                                          const QProcessEnvironment &environment, bool readOutput)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment);
    process->setProgram(program);
    process->setArguments(arguments);
    const QString log = logPath(program);
    process->setStandardErrorFile(log, QIODevice::Append);
    if (!readOutput) {
        process->setStandardOutputFile(log, QIODevice::Append);
    }
    process->setChildProcessModifier([] { (void)prctl(PR_SET_PDEATHSIG, SIGTERM); });
    process->start();
    if (!process->waitForStarted(kStartTimeoutMilliseconds)) {
        _error = QStringLiteral("could not start %1").arg(program);
        return nullptr;
    }
    _processes.push_back(std::move(process));
    return _processes.back().get();
}

bool PKWWaylandSession::programsInstalled(const std::vector<const char *> &extraPrograms)
{
    const auto installed = [](const char *program) {
        return !QStandardPaths::findExecutable(QString::fromUtf8(program)).isEmpty();
    };
    for (const char *program : {"sway", "swaymsg", "wtype", "unshare", "dbus-daemon"}) {
        if (!installed(program)) {
            return false;
        }
    }
    for (const char *program : extraPrograms) {
        if (!installed(program)) {
            return false;
        }
    }
    return QFileInfo::exists(QStringLiteral("/usr/libexec/at-spi-bus-launcher"));
}

bool PKWWaylandSession::waitUntil(const std::function<bool()> &condition, int timeoutMilliseconds)
{
    const QDeadlineTimer deadline(timeoutMilliseconds);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
    return true;
}

bool PKWWaylandSession::start()
{
    if (!_root.isValid()) {
        _error = QStringLiteral("no temporary folder");
        return false;
    }
    if (qEnvironmentVariableIsSet("PEEKWELL_KEEP_SESSION")) {
        _root.setAutoRemove(false);
        std::fprintf(stderr, "private session kept in %s\n", qPrintable(_root.path()));
    }
    (void)prctl(PR_SET_CHILD_SUBREAPER, 1);
    const QString runtime = _root.filePath(QStringLiteral("runtime"));
    for (const QString &folder :
         {QStringLiteral("home"), QStringLiteral("runtime"), QStringLiteral("config"),
          QStringLiteral("data"), QStringLiteral("cache")}) {
        (void)QDir(_root.path()).mkpath(folder);
    }
    // This user's, who is sway's uid 1000 inside its namespace: sway makes its sockets here.
    (void)QFile::setPermissions(
        runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("HOME", home().toUtf8());
    qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
    qputenv("XDG_CONFIG_HOME", _root.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", _root.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CACHE_HOME", _root.filePath(QStringLiteral("cache")).toUtf8());
    // sway takes this name for its IPC socket when nothing is there yet.
    qputenv("SWAYSOCK", (runtime + QStringLiteral("/sway-ipc.sock")).toUtf8());
    qunsetenv("AT_SPI_BUS_ADDRESS");
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    _started = true;

    const QString config = _root.filePath(QStringLiteral("sway.conf"));
    QFile configFile(config);
    if (!configFile.open(QIODevice::WriteOnly) ||
        configFile.write(kSwayConfig) != qint64(sizeof kSwayConfig - 1)) {
        _error = QStringLiteral("could not write the compositor's settings");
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
        _error = QStringLiteral("sway did not start (its log: %1/unshare.log)").arg(_root.path());
        _root.setAutoRemove(false);
        return false;
    }
    qputenv("WAYLAND_DISPLAY", display.toUtf8());
    if (!waitUntil(
            [&] {
                return run(QStringLiteral("swaymsg"),
                           {QStringLiteral("-t"), QStringLiteral("get_outputs")}, 2000);
            },
            kStartTimeoutMilliseconds)) {
        _error = QStringLiteral("sway does not answer on its socket");
        return false;
    }

    QProcess *bus = startProcess(QStringLiteral("dbus-daemon"),
                                 {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                  QStringLiteral("--print-address=1")},
                                 environment(), /*readOutput=*/true);
    if (!bus ||
        !waitUntil([&] { return bus->canReadLine() || !processAlive(*bus); },
                   kStartTimeoutMilliseconds) ||
        !bus->canReadLine()) {
        _error = QStringLiteral("the session bus did not start");
        return false;
    }
    _busAddress = QString::fromUtf8(bus->readLine().trimmed());
    qputenv("DBUS_SESSION_BUS_ADDRESS", _busAddress.toUtf8());
    if (!startAccessibilityBus()) {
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
        _error = QStringLiteral("the session's keyboard did not come");
        return false;
    }
    return true;
}

bool PKWWaylandSession::startAccessibilityBus()
{
    if (!startProcess(QStringLiteral("/usr/libexec/at-spi-bus-launcher"), {}, environment())) {
        return false;
    }
    QDBusConnection setup =
        QDBusConnection::connectToBus(_busAddress, QStringLiteral("pkw-wayland-session-setup"));
    const auto hasAddress = [&] {
        QDBusMessage getAddress = QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
            QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
        getAddress.setAutoStartService(false);
        const QDBusMessage reply = setup.call(getAddress, QDBus::Block, 1000);
        return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
               !reply.arguments().front().toString().isEmpty();
    };
    bool enabled = waitUntil(hasAddress, kStartTimeoutMilliseconds);
    if (!enabled) {
        _error = QStringLiteral("the accessibility bus did not start");
    }
    for (const QString &property :
         {QStringLiteral("IsEnabled"), QStringLiteral("ScreenReaderEnabled")}) {
        if (!enabled) {
            break;
        }
        QDBusMessage set = QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
        set << QStringLiteral("org.a11y.Status") << property
            << QVariant::fromValue(QDBusVariant(true));
        if (setup.call(set, QDBus::Block, 3000).type() != QDBusMessage::ReplyMessage) {
            _error = QStringLiteral("could not turn on %1").arg(property);
            enabled = false;
        }
    }
    setup = QDBusConnection(QString());
    QDBusConnection::disconnectFromBus(QStringLiteral("pkw-wayland-session-setup"));
    return enabled;
}

qint64 PKWWaylandSession::launch(const QString &program, const QStringList &arguments,
                                 const QStringList &extraEnvironment)
{
    QProcessEnvironment env = environment();
    for (const QString &assignment : extraEnvironment) {
        const qsizetype equals = assignment.indexOf(u'=');
        env.insert(assignment.left(equals), assignment.mid(equals + 1));
    }
    QProcess *process = startProcess(program, arguments, env);
    return process ? process->processId() : 0;
}

QByteArray PKWWaylandSession::output(const QString &program, const QStringList &arguments,
                                     int timeoutMilliseconds)
{
    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMilliseconds)) {
        process.kill();
        process.waitForFinished(kGraceMilliseconds);
        return {};
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return {};
    }
    return process.readAllStandardOutput();
}

bool PKWWaylandSession::run(const QString &program, const QStringList &arguments,
                            int timeoutMilliseconds)
{
    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMilliseconds)) {
        process.kill();
        process.waitForFinished(kGraceMilliseconds);
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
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

bool PKWWaylandSession::running(qint64 pid) const
{
    for (const auto &process : _processes) {
        if (process->processId() == pid) {
            return processAlive(*process);
        }
    }
    return false;
}

void PKWWaylandSession::endProcess(QProcess &process)
{
    if (!processAlive(process)) {
        return;
    }
    process.terminate();
    if (!process.waitForFinished(kGraceMilliseconds)) {
        process.kill();
        process.waitForFinished(kGraceMilliseconds);
    }
}

void PKWWaylandSession::end(qint64 pid)
{
    for (auto process = _processes.begin(); process != _processes.end(); ++process) {
        if ((*process)->processId() == pid) {
            endProcess(**process);
            _processes.erase(process);
            return;
        }
    }
}

void PKWWaylandSession::stop()
{
    if (!_started) {
        return;
    }
    _started = false;
    // Applications first, the compositor last.
    while (!_processes.empty()) {
        endProcess(*_processes.back());
        _processes.pop_back();
    }
    for (int round = 0; round < 3; ++round) {
        const std::vector<pid_t> orphans = adoptedChildren();
        if (orphans.empty()) {
            break;
        }
        for (const pid_t pid : orphans) {
            (void)kill(pid, round == 2 ? SIGKILL : SIGTERM);
        }
        for (const pid_t pid : orphans) {
            const QDeadlineTimer deadline(kGraceMilliseconds);
            while (waitpid(pid, nullptr, WNOHANG) == 0 && !deadline.hasExpired()) {
                QThread::msleep(10);
            }
        }
    }
}
