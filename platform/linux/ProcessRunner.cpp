// SPDX-License-Identifier: MIT
// The process port on Linux: posix_spawn into a session of its own, the output through a pipe,
// the end of the program through a process descriptor where the kernel has them.
#include "platform/Process.h"

#include "platform/linux/UniqueFd.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <optional>
#include <vector>

// POSIX leaves this declaration to the program; unistd.h has it only under _GNU_SOURCE.
extern char **environ;  // NOLINT(readability-redundant-declaration)

namespace {

using Clock = std::chrono::steady_clock;

// How often the end of a program is checked for where the kernel has no process descriptors.
constexpr int kExitPollIntervalMs = 5;

// The most output room reserved before any output has come.
constexpr qsizetype kReserveLimit = qsizetype{16} * 1024 * 1024;

// Moves fd above the standard descriptors, so that setting up the child's 0, 1 and 2 can never
// overwrite it (it could be 0, 1 or 2 when the program was started with those closed).
PKWUniqueFd aboveStandardFds(int fd)
{
    if (fd < 0 || fd > STDERR_FILENO) {
        return PKWUniqueFd(fd);
    }
    PKWUniqueFd original(fd);
    return PKWUniqueFd(::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
}

int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, INT32_MAX));
}

// The started program. It leads a session (and so a process group) of its own, so stopping
// signals go to the group: helpers it started stop with it. The owner reaps it; if the owner
// goes before the program has exited, it kills the group and reaps the program then.
class StartedProgram {
public:
    StartedProgram(pid_t pid, std::chrono::milliseconds grace) : _pid(pid), _grace(grace)
    {
#ifdef SYS_pidfd_open
        _exitFd = PKWUniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
#endif
    }
    StartedProgram(const StartedProgram &) = delete;
    StartedProgram &operator=(const StartedProgram &) = delete;
    ~StartedProgram()
    {
        if (!_reaped) {
            signalGroup(SIGKILL);
            while (::waitpid(_pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
    }

    // Readable once the program has exited; invalid where the kernel has no process descriptors.
    int exitFd() const
    {
        return _exitFd.get();
    }

    bool tryReap()
    {
        if (!_reaped) {
            pid_t answer;
            do {
                answer = ::waitpid(_pid, nullptr, WNOHANG);
            } while (answer < 0 && errno == EINTR);
            _reaped = answer == _pid || (answer < 0 && errno == ECHILD);
        }
        return _reaped;
    }

    // Asks the program to stop; it is killed once the grace has passed (see enforceStop).
    void terminate()
    {
        if (!_terminatedAt) {
            _terminatedAt = Clock::now();
            signalGroup(SIGTERM);
        }
    }

    // Terminates at the deadline and kills after the grace. Answers the next moment at which
    // this has something to do.
    Clock::time_point enforceStop(Clock::time_point deadline)
    {
        const Clock::time_point now = Clock::now();
        if (!_terminatedAt && now >= deadline) {
            terminate();
        }
        if (!_terminatedAt) {
            return deadline;
        }
        const Clock::time_point killAt = *_terminatedAt + _grace;
        if (!_killed && now >= killAt) {
            _killed = true;
            signalGroup(SIGKILL);
        }
        return _killed ? Clock::time_point::max() : killAt;
    }

private:
    void signalGroup(int signal) const
    {
        if (!_reaped) {
            ::kill(-_pid, signal);
        }
    }

    pid_t _pid;
    std::chrono::milliseconds _grace;
    PKWUniqueFd _exitFd;
    bool _reaped = false;
    bool _killed = false;
    std::optional<Clock::time_point> _terminatedAt;
};

class SpawnSetup {
public:
    SpawnSetup()
    {
        _fileActionsReady = ::posix_spawn_file_actions_init(&fileActions) == 0;
        _attributesReady = ::posix_spawnattr_init(&attributes) == 0;
    }
    SpawnSetup(const SpawnSetup &) = delete;
    SpawnSetup &operator=(const SpawnSetup &) = delete;
    ~SpawnSetup()
    {
        if (_fileActionsReady) {
            ::posix_spawn_file_actions_destroy(&fileActions);
        }
        if (_attributesReady) {
            ::posix_spawnattr_destroy(&attributes);
        }
    }
    bool ready() const { return _fileActionsReady && _attributesReady; }

    posix_spawn_file_actions_t fileActions{};
    posix_spawnattr_t attributes{};

private:
    bool _fileActionsReady = false;
    bool _attributesReady = false;
};

bool isExecutableFile(const QByteArray &path)
{
    struct stat status {};
    return !path.isEmpty() && ::stat(path.constData(), &status) == 0 && S_ISREG(status.st_mode) &&
           ::access(path.constData(), X_OK) == 0;
}

// Starts the program: standard input and standard error on the null device, standard output on
// outputFd, a session of its own, the signals it stops by set back to their defaults, no other
// descriptor of ours. Answers the child's pid, or nothing when it could not be started.
std::optional<pid_t> spawnProgram(const QByteArray &launchPath, const QStringList &arguments,
                                  int outputFd, int nullFd)
{
    QByteArrayList encoded;
    encoded.reserve(arguments.size() + 1);
    encoded.append(launchPath);
    for (const QString &argument : arguments) {
        encoded.append(QFile::encodeName(argument));
    }
    std::vector<char *> argv;
    argv.reserve(encoded.size() + 1);
    for (QByteArray &argument : encoded) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    SpawnSetup setup;
    if (!setup.ready()) {
        return std::nullopt;
    }
    sigset_t noSignals;
    sigemptyset(&noSignals);
    sigset_t stoppingSignals;
    sigemptyset(&stoppingSignals);
    for (int signal : {SIGPIPE, SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
        sigaddset(&stoppingSignals, signal);
    }
    bool ok =
        ::posix_spawn_file_actions_adddup2(&setup.fileActions, nullFd, STDIN_FILENO) == 0 &&
        ::posix_spawn_file_actions_adddup2(&setup.fileActions, outputFd, STDOUT_FILENO) == 0 &&
        ::posix_spawn_file_actions_adddup2(&setup.fileActions, nullFd, STDERR_FILENO) == 0 &&
        ::posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK |
                                                          POSIX_SPAWN_SETSIGDEF) == 0 &&
        ::posix_spawnattr_setsigmask(&setup.attributes, &noSignals) == 0 &&
        ::posix_spawnattr_setsigdefault(&setup.attributes, &stoppingSignals) == 0;
#if defined(__GLIBC__) && __GLIBC_PREREQ(2, 34)
    // Descriptors some library opened without close-on-exec must not reach it either.
    ok = ok &&
         ::posix_spawn_file_actions_addclosefrom_np(&setup.fileActions, STDERR_FILENO + 1) == 0;
#endif
    if (!ok) {
        return std::nullopt;
    }
    pid_t pid = -1;
    if (::posix_spawn(&pid, launchPath.constData(), &setup.fileActions, &setup.attributes,
                      argv.data(), environ) != 0) {
        return std::nullopt;
    }
    return pid;
}

enum class ReadEnd { Full, OutputEnded, Failed, TimedOut };

struct ChunkRead {
    qsizetype bytes = 0;
    ReadEnd end = ReadEnd::Full;
};

// Reads until `size` bytes have come or the output has ended, failed or the deadline passed.
ChunkRead readChunk(int fd, char *into, qsizetype size, Clock::time_point deadline)
{
    ChunkRead chunk;
    while (chunk.bytes < size) {
        pollfd request{fd, POLLIN, 0};
        const int ready = ::poll(&request, 1, remainingMs(deadline));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0) {
            chunk.end = ReadEnd::Failed;
            return chunk;
        }
        if (ready == 0) {
            chunk.end = ReadEnd::TimedOut;
            return chunk;
        }
        const ssize_t got = ::read(fd, into + chunk.bytes, static_cast<size_t>(size - chunk.bytes));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            chunk.end = got == 0 ? ReadEnd::OutputEnded : ReadEnd::Failed;
            return chunk;
        }
        chunk.bytes += got;
    }
    return chunk;
}

// Waits for the program to exit, stopping it at the deadline, without turning the event loop.
void waitBlocking(StartedProgram &program, Clock::time_point deadline)
{
    while (!program.tryReap()) {
        const int timeoutMs = std::min(remainingMs(program.enforceStop(deadline)),
                                       program.exitFd() >= 0 ? INT32_MAX : kExitPollIntervalMs);
        if (program.exitFd() >= 0) {
            pollfd request{program.exitFd(), POLLIN, 0};
            ::poll(&request, 1, timeoutMs);
        } else {
            ::usleep(static_cast<useconds_t>(timeoutMs) * 1000);
        }
    }
}

// Waits for the program to exit while the thread's event loop turns, so that timers and queued
// calls run meanwhile. The program is stopped at the deadline as in waitBlocking.
void waitTurningEventLoop(StartedProgram &program, Clock::time_point deadline)
{
    if (program.tryReap()) {
        return;
    }
    QEventLoop loop;
    QTimer stopTimer;
    stopTimer.setSingleShot(true);
    auto enforce = [&] {
        if (program.tryReap()) {
            loop.quit();
            return;
        }
        const Clock::time_point next = program.enforceStop(deadline);
        if (next != Clock::time_point::max()) {
            stopTimer.start(std::max(remainingMs(next), 1));
        }
    };
    QObject::connect(&stopTimer, &QTimer::timeout, &loop, enforce);

    std::optional<QSocketNotifier> exitNotifier;
    QTimer exitPoll;
    auto checkExit = [&] {
        if (program.tryReap()) {
            loop.quit();
        }
    };
    if (program.exitFd() >= 0) {
        exitNotifier.emplace(program.exitFd(), QSocketNotifier::Read);
        QObject::connect(&*exitNotifier, &QSocketNotifier::activated, &loop, checkExit);
    } else {
        QObject::connect(&exitPoll, &QTimer::timeout, &loop, checkExit);
        exitPoll.start(kExitPollIntervalMs);
    }
    enforce();
    if (!program.tryReap()) {
        loop.exec();
    }
    // The loop also ends when the application quits inside it; the program is still waited for.
    waitBlocking(program, deadline);
}

}  // namespace

std::optional<QByteArray> PKWRunProcessForOutput(const QString &launchPath,
                                                 const QStringList &arguments,
                                                 std::uint32_t outputCap,
                                                 std::chrono::milliseconds timeLimit)
{
    const QByteArray encodedPath = QFile::encodeName(launchPath);
    if (!isExecutableFile(encodedPath)) {
        return std::nullopt;
    }
    const Clock::time_point deadline = Clock::now() + timeLimit;

    PKWUniqueFd nullDevice = aboveStandardFds(::open("/dev/null", O_RDWR | O_CLOEXEC));
    int pipeEnds[2];
    if (!nullDevice.valid() || ::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    PKWUniqueFd readEnd = aboveStandardFds(pipeEnds[0]);
    PKWUniqueFd writeEnd = aboveStandardFds(pipeEnds[1]);
    if (!readEnd.valid() || !writeEnd.valid()) {
        return std::nullopt;
    }

    const std::optional<pid_t> pid =
        spawnProgram(encodedPath, arguments, writeEnd.get(), nullDevice.get());
    if (!pid) {
        return std::nullopt;
    }
    StartedProgram program(*pid, std::chrono::milliseconds(kPKWProcessStopGraceMs));
    // Only the program may hold the write end, or the output would never end.
    writeEnd.reset();
    nullDevice.reset();

    QByteArray output;
    // Room for the whole capped output at once, so it is never copied while it grows; the
    // pages are only touched as the output comes. Past kReserveLimit it grows as it must.
    output.reserve(std::min<qsizetype>(outputCap, kReserveLimit) + kPKWProcessReadChunkBytes);
    for (;;) {
        const qsizetype before = output.size();
        output.resize(before + kPKWProcessReadChunkBytes);
        const ChunkRead chunk =
            readChunk(readEnd.get(), output.data() + before, kPKWProcessReadChunkBytes, deadline);
        output.resize(before + chunk.bytes);
        if (chunk.bytes == 0 && chunk.end != ReadEnd::TimedOut) {
            break;
        }
        if (static_cast<std::uint64_t>(output.size()) >= outputCap ||
            chunk.end == ReadEnd::TimedOut) {
            program.terminate();
            break;
        }
        if (chunk.end != ReadEnd::Full) {
            break;
        }
    }
    // Nothing more is read: a program still writing gets a broken pipe instead of blocking.
    readEnd.reset();

    if (QCoreApplication::instance() != nullptr) {
        waitTurningEventLoop(program, deadline);
    } else {
        waitBlocking(program, deadline);
    }

    return output;
}
