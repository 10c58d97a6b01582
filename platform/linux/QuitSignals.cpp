// SPDX-License-Identifier: MIT
// The quit signals through a self-pipe: the handler only writes a byte to a pipe, and the event
// loop, told by a socket notifier, reads it and calls the quit function. The handler also
// cancels the process port's runs, which may be waiting with no event loop turning.
#include "platform/QuitSignal.h"

#include "platform/Process.h"
#include "platform/linux/UniqueFd.h"

#include <QObject>
#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <iterator>
#include <utility>

namespace {

constexpr int kQuitSignals[] = {SIGTERM, SIGINT};

// The write end of the pipe, for the handler; -1 while no instance is installed.
volatile sig_atomic_t gSignalPipeWriteEnd = -1;

extern "C" void writeSignalByte(int signalNumber)
{
    const int savedErrno = errno;
    const int fd = gSignalPipeWriteEnd;
    if (fd >= 0) {
        PKWCancelProcessRuns();
        const unsigned char byte = static_cast<unsigned char>(signalNumber);
        // A full pipe already holds a pending request: dropping this byte loses nothing.
        (void)!write(fd, &byte, 1);
    }
    errno = savedErrno;
}

}  // namespace

struct PKWQuitSignals::State {
    PKWUniqueFd readEnd;
    PKWUniqueFd writeEnd;
    std::unique_ptr<QSocketNotifier> notifier;
    struct sigaction previous[std::size(kQuitSignals)] = {};
    bool handlerSet[std::size(kQuitSignals)] = {};
};

PKWQuitSignals::PKWQuitSignals(std::function<void()> quit) : _state(std::make_unique<State>())
{
    int ends[2];
    // Non-blocking both ways: the handler must never wait, and the reader drains what is there.
    if (gSignalPipeWriteEnd >= 0 || pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    _state->readEnd.reset(ends[0]);
    _state->writeEnd.reset(ends[1]);
    _state->notifier =
        std::make_unique<QSocketNotifier>(_state->readEnd.get(), QSocketNotifier::Read);
    const int readEnd = _state->readEnd.get();
    QObject::connect(_state->notifier.get(), &QSocketNotifier::activated, _state->notifier.get(),
                     [readEnd, quit = std::move(quit)] {
                         unsigned char bytes[64];
                         while (read(readEnd, bytes, sizeof bytes) > 0) {
                         }
                         if (quit) {
                             quit();
                         }
                     });
    gSignalPipeWriteEnd = _state->writeEnd.get();

    struct sigaction action = {};
    action.sa_handler = writeSignalByte;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    _installed = true;
    for (std::size_t i = 0; i < std::size(kQuitSignals); ++i) {
        _state->handlerSet[i] = sigaction(kQuitSignals[i], &action, &_state->previous[i]) == 0;
        _installed = _installed && _state->handlerSet[i];
    }
}

PKWQuitSignals::~PKWQuitSignals()
{
    for (std::size_t i = 0; i < std::size(kQuitSignals); ++i) {
        if (_state->handlerSet[i]) {
            sigaction(kQuitSignals[i], &_state->previous[i], nullptr);
        }
    }
    if (_state->notifier) {
        gSignalPipeWriteEnd = -1;
        // The quit is over with the instance: later runs may start again.
        PKWResumeProcessRuns();
    }
}
