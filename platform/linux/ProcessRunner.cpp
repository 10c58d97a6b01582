// SPDX-License-Identifier: MIT
// The process port on Linux: fork and exec into a session of its own with a parent-death
// signal, the output through a pipe, the end of the program through a process descriptor where
// the kernel has them, and a quit's or a piece of work's cancellation through event descriptors.
#include "platform/Process.h"

#include "platform/linux/ChildSetup.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// How often the end of a program is checked for where the kernel has no process descriptors.
constexpr int kExitPollIntervalMs = 5;

// The most output room reserved before any output has come.
constexpr qsizetype kReserveLimit = qsizetype{16} * 1024 * 1024;

// Set while the runs are cancelled; the signal handler that cancels may only touch lock-free
// atomics.
std::atomic<bool> gRunsCancelled{false};
// The event descriptor that wakes the waits when the runs are cancelled (readable from then
// until they resume); -1 until the first run makes it.
std::atomic<int> gCancelWakeFd{-1};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

// The wake-up descriptor, made once and kept for the life of the program. Made before the first
// run looks at gRunsCancelled, so a cancellation either is seen by that look or wakes the run.
int cancelWakeFd()
{
    static const int fd = [] {
        const int made = PKWAboveStandardFds(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)).release();
        gCancelWakeFd.store(made);
        return made;
    }();
    return fd;
}

// The calling thread's current cancellation (PKWRunCancellationScope), if any.
thread_local std::shared_ptr<PKWRunCancellation> tCurrentCancellation;

bool runsCancelled()
{
    return gRunsCancelled.load() ||
           (tCurrentCancellation != nullptr && tCurrentCancellation->isCancelled());
}

// The current cancellation's wake-up, -1 when there is none.
int workWakeFd()
{
    return tCurrentCancellation != nullptr ? tCurrentCancellation->wakeDescriptor() : -1;
}

// How long a wait may go without looking at the cancellations: without a wake-up descriptor
// for the current one, it is looked at this often.
int cancellationCheckMs(int timeoutMs)
{
    return tCurrentCancellation != nullptr && workWakeFd() < 0
               ? std::min(timeoutMs, kExitPollIntervalMs)
               : timeoutMs;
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

    // Kills the program's group at once when the runs are cancelled; answers whether they are.
    bool stopIfCancelled()
    {
        if (!_cancelled && runsCancelled()) {
            _cancelled = true;
            _killed = true;
            signalGroup(SIGKILL);
        }
        return _cancelled;
    }

    bool cancelled() const
    {
        return _cancelled;
    }

    // Terminates at the deadline and kills after the grace. Answers the next moment at which
    // this has something to do.
    Clock::time_point enforceStop(Clock::time_point deadline)
    {
        if (stopIfCancelled()) {
            return Clock::time_point::max();
        }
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
    bool _cancelled = false;
    std::optional<Clock::time_point> _terminatedAt;
};

bool isExecutableFile(const QByteArray &path)
{
    struct stat status {};
    return !path.isEmpty() && ::stat(path.constData(), &status) == 0 && S_ISREG(status.st_mode) &&
           ::access(path.constData(), X_OK) == 0;
}

// Starts the program: standard input and standard error on the null device, standard output on
// outputFd, a session of its own, a parent-death signal, the signals it stops by set back to
// their defaults, no other descriptor of ours. Answers the child's pid once it runs the program,
// or nothing when it could not be started.
std::optional<pid_t> spawnProgram(const QByteArray &launchPath, const QStringList &arguments,
                                  int outputFd, int nullFd, std::uint64_t addressSpaceLimit)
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

    PKWChildStart start;
    start.launchPath = launchPath.constData();
    start.argv = argv.data();
    start.standardInput = nullFd;
    start.standardOutput = outputFd;
    start.standardError = nullFd;
    start.ownSession = true;
    start.keepIgnoredSignals = true;
    start.addressSpaceLimit = addressSpaceLimit;
    return PKWStartChild(start);
}

enum class ReadEnd { Full, OutputEnded, Failed, TimedOut, Cancelled };

struct ChunkRead {
    qsizetype bytes = 0;
    ReadEnd end = ReadEnd::Full;
};

// Reads until `size` bytes have come or the output has ended, failed, the deadline passed or
// the runs were cancelled.
ChunkRead readChunk(int fd, char *into, qsizetype size, Clock::time_point deadline)
{
    ChunkRead chunk;
    while (chunk.bytes < size) {
        if (runsCancelled()) {
            chunk.end = ReadEnd::Cancelled;
            return chunk;
        }
        pollfd requests[] = {
            {fd, POLLIN, 0}, {cancelWakeFd(), POLLIN, 0}, {workWakeFd(), POLLIN, 0}};
        const int waitMs = cancellationCheckMs(remainingMs(deadline));
        const int ready = ::poll(requests, 3, waitMs);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (requests[0].revents == 0 && (requests[1].revents != 0 || requests[2].revents != 0)) {
            continue;  // the cancellation, seen at the top
        }
        if (ready == 0 && Clock::now() < deadline) {
            continue;  // only a look at the cancellations was due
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

// Waits for the program to exit, stopping it at the deadline or on a cancellation, without
// turning the event loop.
void waitBlocking(StartedProgram &program, Clock::time_point deadline)
{
    while (!program.tryReap()) {
        const int timeoutMs = std::min(remainingMs(program.enforceStop(deadline)),
                                       program.exitFd() >= 0 ? INT32_MAX : kExitPollIntervalMs);
        // Once it is killed for a cancellation the wake-ups stay readable: only the exit counts.
        pollfd requests[] = {{program.exitFd(), POLLIN, 0},
                             {program.cancelled() ? -1 : cancelWakeFd(), POLLIN, 0},
                             {program.cancelled() ? -1 : workWakeFd(), POLLIN, 0}};
        ::poll(requests, 3, program.cancelled() ? timeoutMs : cancellationCheckMs(timeoutMs));
    }
}

// Waits for the program to exit while the thread's event loop turns, so that timers, socket
// notices and queued calls run meanwhile; user input waits until the run is over, so a key
// press can never start another show or a step inside this one. The program is stopped at the
// deadline as in waitBlocking.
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
    // A cancellation ends the loop; the blocking wait below kills the program and reaps it.
    QSocketNotifier cancelNotifier(cancelWakeFd(), QSocketNotifier::Read);
    QObject::connect(&cancelNotifier, &QSocketNotifier::activated, &loop, [&] { loop.quit(); });
    std::optional<QSocketNotifier> workCancelNotifier;
    if (workWakeFd() >= 0) {
        workCancelNotifier.emplace(workWakeFd(), QSocketNotifier::Read);
        QObject::connect(&*workCancelNotifier, &QSocketNotifier::activated, &loop,
                         [&] { loop.quit(); });
    }
    enforce();
    if (!program.tryReap() && !program.cancelled() && !runsCancelled()) {
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    // The loop also ends when the application quits inside it; the program is still waited for.
    waitBlocking(program, deadline);
}

}  // namespace

std::optional<QByteArray> PKWRunProcessForOutput(const QString &launchPath,
                                                 const QStringList &arguments,
                                                 std::uint32_t outputCap,
                                                 std::chrono::milliseconds timeLimit,
                                                 std::uint64_t addressSpaceLimitBytes)
{
    const QByteArray encodedPath = QFile::encodeName(launchPath);
    if (!isExecutableFile(encodedPath)) {
        return std::nullopt;
    }
    const Clock::time_point deadline = Clock::now() + timeLimit;
    // The wake-up first: a cancellation after this look wakes the waits below.
    (void)cancelWakeFd();
    if (runsCancelled()) {
        return std::nullopt;
    }

    PKWUniqueFd nullDevice = PKWAboveStandardFds(::open("/dev/null", O_RDWR | O_CLOEXEC));
    int pipeEnds[2];
    if (!nullDevice.valid() || ::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    PKWUniqueFd readEnd = PKWAboveStandardFds(pipeEnds[0]);
    PKWUniqueFd writeEnd = PKWAboveStandardFds(pipeEnds[1]);
    if (!readEnd.valid() || !writeEnd.valid()) {
        return std::nullopt;
    }

    const std::optional<pid_t> pid = spawnProgram(encodedPath, arguments, writeEnd.get(),
                                                  nullDevice.get(), addressSpaceLimitBytes);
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
        if (chunk.end == ReadEnd::Cancelled) {
            program.stopIfCancelled();
            break;
        }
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

    const QCoreApplication *application = QCoreApplication::instance();
    if (application != nullptr && QThread::currentThread() == application->thread()) {
        waitTurningEventLoop(program, deadline);
    } else {
        waitBlocking(program, deadline);
    }
    if (program.cancelled()) {
        return std::nullopt;
    }
    return output;
}

void PKWCancelProcessRuns()
{
    gRunsCancelled.store(true);
    const int fd = gCancelWakeFd.load();
    if (fd >= 0) {
        const std::uint64_t one = 1;
        (void)!::write(fd, &one, sizeof one);
    }
}

void PKWResumeProcessRuns()
{
    gRunsCancelled.store(false);
    const int fd = gCancelWakeFd.load();
    if (fd >= 0) {
        std::uint64_t count = 0;
        (void)!::read(fd, &count, sizeof count);
    }
}

PKWRunCancellation::PKWRunCancellation()
    : _wakeFd(PKWAboveStandardFds(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)).release())
{
}

PKWRunCancellation::~PKWRunCancellation()
{
    if (_wakeFd >= 0) {
        ::close(_wakeFd);
    }
}

void PKWRunCancellation::cancel()
{
    if (_cancelled.exchange(true) || _wakeFd < 0) {
        return;
    }
    const std::uint64_t one = 1;
    (void)!::write(_wakeFd, &one, sizeof one);
}

PKWRunCancellationScope::PKWRunCancellationScope(std::shared_ptr<PKWRunCancellation> cancellation)
    : _previous(std::exchange(tCurrentCancellation, std::move(cancellation)))
{
}

PKWRunCancellationScope::~PKWRunCancellationScope()
{
    tCurrentCancellation = std::move(_previous);
}
