// SPDX-License-Identifier: MIT
// How the program ends: the application's event loop returns, and the process entry then
// releases the program, whose teardown runs.
#pragma once

#include <memory>

class QSocketNotifier;

// Asks the application to terminate. The request is queued, so it takes effect from the event
// loop even when made before the loop runs or from inside a nested one (a modal alert); it also
// ends every nested loop that is running then.
void PKWTerminateApplication();

// While an instance lives, SIGTERM and SIGINT terminate the program through
// PKWTerminateApplication instead of killing it, so the teardown runs. The signal handler only
// writes a byte to a pipe; the event loop reads it. One instance at a time; the destructor puts
// the previous handlers back.
class PKWTerminationSignals {
public:
    PKWTerminationSignals();
    ~PKWTerminationSignals();
    PKWTerminationSignals(const PKWTerminationSignals &) = delete;
    PKWTerminationSignals &operator=(const PKWTerminationSignals &) = delete;

    // False when the pipe or a handler could not be set up; the signals then keep their
    // previous handling.
    bool installed() const { return _installed; }

private:
    struct State;
    std::unique_ptr<State> _state;
    bool _installed = false;
};
