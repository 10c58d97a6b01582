// SPDX-License-Identifier: MIT
#include "app/Termination.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <iterator>
#include <memory>
#include <utility>

namespace {

constexpr int kTerminationSignals[] = {SIGTERM, SIGINT};

// The write end of the pipe, for the handler; -1 while no instance is installed.
volatile sig_atomic_t gSignalPipeWriteEnd = -1;

extern "C" void writeSignalByte(int signalNumber)
{
    const int savedErrno = errno;
    const int fd = gSignalPipeWriteEnd;
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signalNumber);
        // A full pipe already holds a pending request: dropping this byte loses nothing.
        (void)!write(fd, &byte, 1);
    }
    errno = savedErrno;
}

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : _fd(fd) {}
    UniqueFd(UniqueFd &&other) noexcept : _fd(std::exchange(other._fd, -1)) {}
    UniqueFd &operator=(UniqueFd &&other) noexcept
    {
        UniqueFd taken(std::move(other));
        std::swap(_fd, taken._fd);
        return *this;
    }
    ~UniqueFd()
    {
        if (_fd >= 0) {
            close(_fd);
        }
    }
    int get() const { return _fd; }

private:
    int _fd = -1;
};

}  // namespace

void PKWTerminateApplication()
{
    QCoreApplication *application = QCoreApplication::instance();
    if (!application) {
        return;
    }
    QMetaObject::invokeMethod(application, &QCoreApplication::quit, Qt::QueuedConnection);
}

struct PKWTerminationSignals::State {
    UniqueFd readEnd;
    UniqueFd writeEnd;
    std::unique_ptr<QSocketNotifier> notifier;
    struct sigaction previous[std::size(kTerminationSignals)] = {};
    bool handlerSet[std::size(kTerminationSignals)] = {};
};

PKWTerminationSignals::PKWTerminationSignals() : _state(std::make_unique<State>())
{
    int ends[2];
    // Non-blocking both ways: the handler must never wait, and the reader drains what is there.
    if (gSignalPipeWriteEnd >= 0 || pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    _state->readEnd = UniqueFd(ends[0]);
    _state->writeEnd = UniqueFd(ends[1]);
    _state->notifier =
        std::make_unique<QSocketNotifier>(_state->readEnd.get(), QSocketNotifier::Read);
    const int readEnd = _state->readEnd.get();
    QObject::connect(_state->notifier.get(), &QSocketNotifier::activated, _state->notifier.get(),
                     [readEnd] {
                         unsigned char bytes[64];
                         while (read(readEnd, bytes, sizeof bytes) > 0) {
                         }
                         PKWTerminateApplication();
                     });
    gSignalPipeWriteEnd = _state->writeEnd.get();

    struct sigaction action = {};
    action.sa_handler = writeSignalByte;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    _installed = true;
    for (std::size_t i = 0; i < std::size(kTerminationSignals); ++i) {
        _state->handlerSet[i] =
            sigaction(kTerminationSignals[i], &action, &_state->previous[i]) == 0;
        _installed = _installed && _state->handlerSet[i];
    }
}

PKWTerminationSignals::~PKWTerminationSignals()
{
    for (std::size_t i = 0; i < std::size(kTerminationSignals); ++i) {
        if (_state->handlerSet[i]) {
            sigaction(kTerminationSignals[i], &_state->previous[i], nullptr);
        }
    }
    if (_state->notifier) {
        gSignalPipeWriteEnd = -1;
    }
}
