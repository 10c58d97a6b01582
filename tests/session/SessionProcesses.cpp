// SPDX-License-Identifier: MIT
#include "SessionProcesses.h"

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

// Runs the programs of a private test session as child processes and makes sure they are gone at
// the end. enterFolders() comes first: it redirects this process's HOME and XDG variables and arms
// stop(). startSessionBus() must then precede startAccessibilityBus(), which talks to the launcher
// over that bus. Long-lived programs go through startProcess() into _processes, whose order of
// start stop() undoes from the back; runToEnd() keeps its short commands out of that list.
// Descendants that outlive their parents are adopted by this process, found through /proc and
// ended last.
const char kAccessibilityBusLauncher[] = "/usr/libexec/at-spi-bus-launcher";

// The processes whose parent is this one: children the session's programs left behind,
// adopted here because this process is a subreaper.
std::vector<pid_t> adoptedChildren()
{
    // The list holds direct children of every origin, those of a live QProcess included, so stop()
    // asks for it only after _processes is empty.
    std::vector<pid_t> children;
    const pid_t self = getpid();
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number) {
            continue;
        }
        // A process may end between the listing and this open; it is then skipped.
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        // pid (comm) state ppid ...: the comm may hold blanks and parentheses.
        const QByteArray line = stat.readAll();
        // Cutting after the last ')' and its blank leaves the state as field 0 and the parent as
        // field 1: "812 (a) b) S 700 ..." becomes "S 700 ...", so 700 is compared. An empty read
        // gives a single field and is passed over by the size check.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toInt() == self) {
            children.push_back(pid);
        }
    }
    return children;
}

}  // namespace

PKWSessionProcesses::PKWSessionProcesses() = default;

PKWSessionProcesses::~PKWSessionProcesses()
{
    // The derived part is already destroyed here, so stop() must not come to need environment(),
    // which is pure virtual in this class.
    stop();
}

QString PKWSessionProcesses::home() const
{
    return _root.filePath(QStringLiteral("home"));
}

QString PKWSessionProcesses::logPath(const QString &program) const
{
    // Only the file name counts: "/usr/libexec/at-spi-bus-launcher" logs to
    // "at-spi-bus-launcher.log", and programs with the same file name share one log.
    return _root.filePath(QFileInfo(program).fileName() + QStringLiteral(".log"));
}

bool PKWSessionProcesses::processAlive(const QProcess &process)
{
    // A process still starting counts as alive. QProcess notices an exit only while it handles
    // events or in one of its waitFor calls, so a loop on this needs waitUntil() rather than a
    // bare sleep.
    return process.state() != QProcess::NotRunning;
}

QProcessEnvironment PKWSessionProcesses::sessionEnvironment(
    std::span<const char *const> sessionVariables)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : sessionVariables) {
        // A variable this process does not have is passed on as an empty one, not left out.
        environment.insert(QString::fromUtf8(name), qEnvironmentVariable(name));
    }
    // With the memory backend, GSettings changes made by the session's programs do not reach the
    // user's stored settings.
    environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
    // The first of these would switch the accessibility bridge off and the second would force Qt's
    // on; without them, programs go by what the session's own bus says.
    environment.remove(QStringLiteral("NO_AT_BRIDGE"));
    environment.remove(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"));
    environment.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
    environment.remove(QStringLiteral("SESSION_MANAGER"));
    return environment;
}

QProcess *PKWSessionProcesses::startProcess(const QString &program, const QStringList &arguments,
                                            const QProcessEnvironment &environment, bool readOutput)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment);
    process->setProgram(program);
    process->setArguments(arguments);
    // Output goes to a log in the session's folder (a pipe nobody reads would fill and stop
    // the program); only the bus's address is read from its output.
    const QString log = logPath(program);
    // Appending keeps the output of earlier starts when a program is started again in the same
    // session.
    process->setStandardErrorFile(log, QIODevice::Append);
    if (!readOutput) {
        process->setStandardOutputFile(log, QIODevice::Append);
    }
    // Should this test process die without stopping the session, its programs go with it.
    process->setChildProcessModifier([] { (void)prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // The death signal set above follows the thread that starts the child, not the whole process,
    // so programs must be started from a thread that lives as long as the session.
    process->start();
    if (!process->waitForStarted(kStartTimeoutMilliseconds)) {
        _error = QStringLiteral("could not start %1").arg(program);
        return nullptr;
    }
    // The list owns the process. Callers may keep the plain pointer while the list grows, since
    // only the unique_ptr moves, but it dangles once end() or stop() drops the entry.
    _processes.push_back(std::move(process));
    return _processes.back().get();
}

bool PKWSessionProcesses::installed(std::initializer_list<const char *> sessionPrograms,
                                    const std::vector<const char *> &extraPrograms)
{
    const auto found = [](const char *program) {
        return !QStandardPaths::findExecutable(QString::fromUtf8(program)).isEmpty();
    };
    for (const char *program : sessionPrograms) {
        if (!found(program)) {
            return false;
        }
    }
    for (const char *program : extraPrograms) {
        if (!found(program)) {
            return false;
        }
    }
    // The launcher is checked by its full path because startAccessibilityBus() starts it by that
    // path, not through PATH.
    return QFileInfo::exists(QString::fromUtf8(kAccessibilityBusLauncher));
}

bool PKWSessionProcesses::waitUntil(const std::function<bool()> &condition, int timeoutMilliseconds)
{
    const QDeadlineTimer deadline(timeoutMilliseconds);
    // The condition is tried before the clock is read, so it runs at least once even with a
    // timeout of 0, and once more after the last sleep. A condition that blocks, such as a D-Bus
    // call, can carry the wait past its timeout.
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        // Handling events is what lets QProcess take in output and exits; conditions on
        // canReadLine() or processAlive() would not change without it.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
    return true;
}

bool PKWSessionProcesses::enterFolders()
{
    if (!_root.isValid()) {
        _error = QStringLiteral("no temporary folder");
        return false;
    }
    // For looking into a failure: the programs' logs stay in the session's folder.
    if (qEnvironmentVariableIsSet("PEEKWELL_KEEP_SESSION")) {
        _root.setAutoRemove(false);
        std::fprintf(stderr, "private session kept in %s\n", qPrintable(_root.path()));
    }
    // Orphans of the session's programs come to this process, to be ended at stop().
    (void)prctl(PR_SET_CHILD_SUBREAPER, 1);
    const QString runtime = _root.filePath(QStringLiteral("runtime"));
    for (const QString &folder :
         {QStringLiteral("home"), QStringLiteral("runtime"), QStringLiteral("config"),
          QStringLiteral("data"), QStringLiteral("cache")}) {
        (void)QDir(_root.path()).mkpath(folder);
    }
    // This user's alone (and, for a compositor in a user namespace whose uid maps to this
    // user, that uid's: it makes its sockets here).
    (void)QFile::setPermissions(
        runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("HOME", home().toUtf8());
    qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
    qputenv("XDG_CONFIG_HOME", _root.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", _root.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CACHE_HOME", _root.filePath(QStringLiteral("cache")).toUtf8());
    qunsetenv("AT_SPI_BUS_ADDRESS");
    // Until this is set stop() returns at once, so it has to be set before the first program
    // starts.
    _started = true;
    return true;
}

bool PKWSessionProcesses::startSessionBus()
{
    // The daemon stays in the foreground so that QProcess keeps hold of the real process, and it
    // prints its address to standard output, which is why that is left as a pipe here.
    QProcess *bus = startProcess(QStringLiteral("dbus-daemon"),
                                 {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                  QStringLiteral("--print-address=1")},
                                 environment(), /*readOutput=*/true);
    // The wait also ends when the daemon dies, which saves the full timeout; the second
    // canReadLine() tells that case from a printed address.
    if (!bus ||
        !waitUntil([&] { return bus->canReadLine() || !processAlive(*bus); },
                   kStartTimeoutMilliseconds) ||
        !bus->canReadLine()) {
        _error = QStringLiteral("the session bus did not start");
        return false;
    }
    // The line ends in a newline, which must not become part of the address.
    _busAddress = QString::fromUtf8(bus->readLine().trimmed());
    qputenv("DBUS_SESSION_BUS_ADDRESS", _busAddress.toUtf8());
    return true;
}

QString PKWSessionProcesses::accessibilityBusAddress() const
{
    // A connection of its own name, opened and dropped in each call, so that nothing is left from
    // an earlier bus: QtDBus hands back the existing connection when a name is reused.
    QDBusConnection session =
        QDBusConnection::connectToBus(_busAddress, QStringLiteral("pkw-session-a11y-address"));
    QDBusMessage getAddress = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    // Asking must not start one.
    getAddress.setAutoStartService(false);
    const QDBusMessage reply = session.call(getAddress, QDBus::Block, 1000);
    QDBusConnection::disconnectFromBus(QStringLiteral("pkw-session-a11y-address"));
    // With no owner of org.a11y.Bus the reply is an error, which becomes the empty address that
    // startAccessibilityBus() waits to see end and stopAccessibilityBus() waits to see return.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return {};
    }
    return reply.arguments().front().toString();
}

bool PKWSessionProcesses::startAccessibilityBus()
{
    // The launcher finds the session bus through environment(), so DBUS_SESSION_BUS_ADDRESS must
    // already point at it.
    _accessibilityLauncher =
        startProcess(QString::fromUtf8(kAccessibilityBusLauncher), {}, environment());
    if (!_accessibilityLauncher) {
        return false;
    }
    if (!waitUntil([&] { return !accessibilityBusAddress().isEmpty(); },
                   kStartTimeoutMilliseconds)) {
        _error = QStringLiteral("the accessibility bus did not start");
        return false;
    }
    QDBusConnection setup =
        QDBusConnection::connectToBus(_busAddress, QStringLiteral("pkw-session-setup"));
    bool enabled = true;
    for (const QString &property :
         {QStringLiteral("IsEnabled"), QStringLiteral("ScreenReaderEnabled")}) {
        QDBusMessage set = QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
        // Set takes its value as a D-Bus variant; a bare bool would give the call the wrong
        // signature.
        set << QStringLiteral("org.a11y.Status") << property
            << QVariant::fromValue(QDBusVariant(true));
        if (setup.call(set, QDBus::Block, 3000).type() != QDBusMessage::ReplyMessage) {
            _error = QStringLiteral("could not turn on %1").arg(property);
            enabled = false;
            // Leaves the loop rather than the method, so that the setup connection is still
            // dropped below.
            break;
        }
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("pkw-session-setup"));
    return enabled;
}

bool PKWSessionProcesses::stopAccessibilityBus()
{
    if (!_accessibilityLauncher) {
        return true;
    }
    // Asked before the launcher ends, since afterwards nobody on the session bus can tell the
    // address that busGone() has to probe.
    const QString address = accessibilityBusAddress();
    // The launcher's bus daemon is told to end when the launcher does; the registry ends
    // with its bus. Both come to this process, to be reaped at stop() (not before: the
    // processes this one has are QProcess's to reap).
    end(_accessibilityLauncher->processId());
    const auto busGone = [&] {
        if (address.isEmpty()) {
            return true;
        }
        const QString probe = QStringLiteral("pkw-session-a11y-probe");
        const bool connected = QDBusConnection::connectToBus(address, probe).isConnected();
        // Dropped after every probe; otherwise the next one would get the same connection back
        // instead of trying the address anew.
        QDBusConnection::disconnectFromBus(probe);
        return !connected;
    };
    return waitUntil([&] { return busGone() && accessibilityBusAddress().isEmpty(); },
                     kStartTimeoutMilliseconds);
}

qint64 PKWSessionProcesses::launch(const QString &program, const QStringList &arguments,
                                   const QStringList &extraEnvironment)
{
    QProcessEnvironment env = environment();
    for (const QString &assignment : extraEnvironment) {
        // Split at the first '=', so "A=b=c" sets A to "b=c". Each assignment needs an '='.
        const qsizetype equals = assignment.indexOf(u'=');
        env.insert(assignment.left(equals), assignment.mid(equals + 1));
    }
    QProcess *process = startProcess(program, arguments, env);
    return process ? process->processId() : 0;
}

std::optional<QByteArray> PKWSessionProcesses::runToEnd(const QString &program,
                                                        const QStringList &arguments,
                                                        int timeoutMilliseconds, bool reportFailure)
{
    // Not entered in _processes: running() and end() do not know this command, and its output
    // stays in pipes for the caller instead of going to a log.
    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(program, arguments);
    // False both when the time is up and when the program could not start; neither prints
    // anything, as reportFailure concerns only a command that ended badly.
    if (!process.waitForFinished(timeoutMilliseconds)) {
        process.kill();
        process.waitForFinished(kGraceMilliseconds);
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        if (reportFailure) {
            std::fprintf(stderr, "%s failed: %s\n", qPrintable(program),
                         process.readAllStandardError().constData());
        }
        return std::nullopt;
    }
    // May be empty; callers tell success by the optional having a value, not by its content.
    return process.readAllStandardOutput();
}

bool PKWSessionProcesses::running(qint64 pid) const
{
    for (const auto &process : _processes) {
        if (process->processId() == pid) {
            return processAlive(*process);
        }
    }
    // Reached for an unknown id, and for a process already seen to end, since QProcess then
    // reports 0 as its id.
    return false;
}

void PKWSessionProcesses::endProcess(QProcess &process)
{
    if (!processAlive(process)) {
        return;
    }
    process.terminate();
    // Waiting also reaps the child. A program that ignores SIGTERM costs up to 3000 ms here before
    // it is killed.
    if (!process.waitForFinished(kGraceMilliseconds)) {
        process.kill();
        process.waitForFinished(kGraceMilliseconds);
    }
}

void PKWSessionProcesses::end(qint64 pid)
{
    for (auto process = _processes.begin(); process != _processes.end(); ++process) {
        if ((*process)->processId() == pid) {
            // Cleared before the erase below destroys the object, so that the pointer does not
            // dangle and stopAccessibilityBus() sees that there is no launcher.
            if (process->get() == _accessibilityLauncher) {
                _accessibilityLauncher = nullptr;
            }
            endProcess(**process);
            _processes.erase(process);
            // The erase has made the iterator invalid, so the loop must not go on.
            return;
        }
    }
}

void PKWSessionProcesses::stop()
{
    if (!_started) {
        return;
    }
    _started = false;
    // Applications first, the display last: the reverse of their start.
    _accessibilityLauncher = nullptr;
    while (!_processes.empty()) {
        endProcess(*_processes.back());
        _processes.pop_back();
    }
    // What they left behind (the accessibility bus's own daemon and registry, services the
    // session bus started), each by its id.
    for (int round = 0; round < 3; ++round) {
        // Listed anew each round, because ending one orphan can hand its own children to this
        // process. Rounds 0 and 1 send SIGTERM, round 2 SIGKILL.
        const std::vector<pid_t> orphans = adoptedChildren();
        if (orphans.empty()) {
            break;
        }
        for (const pid_t pid : orphans) {
            (void)kill(pid, round == 2 ? SIGKILL : SIGTERM);
        }
        for (const pid_t pid : orphans) {
            const QDeadlineTimer deadline(kGraceMilliseconds);
            // waitpid() gives 0 while the orphan still runs; its id (now reaped) or -1 (no such
            // child) ends the wait. No QProcess looks after these, so without this they would stay
            // as zombies and be listed again.
            while (waitpid(pid, nullptr, WNOHANG) == 0 && !deadline.hasExpired()) {
                QThread::msleep(10);
            }
        }
    }
}
