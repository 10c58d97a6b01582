// SPDX-License-Identifier: MIT
// The quit signals: while an instance lives, SIGTERM and SIGINT call a quit function instead of
// killing the program, so its teardown can run.
#pragma once

#include <functional>
#include <memory>

// The quit function is called from the thread's event loop, never from the signal handler, so
// it may do anything; signals that wait together call it once. A quit never waits for an outside
// program: from the first signal until the instance goes, the process port's runs are cancelled
// (PKWCancelProcessRuns, platform/Process.h). One instance at a time; the destructor puts the
// previous handling back and lets runs start again.
class PKWQuitSignals {
public:
    explicit PKWQuitSignals(std::function<void()> quit);
    ~PKWQuitSignals();
    PKWQuitSignals(const PKWQuitSignals &) = delete;
    PKWQuitSignals &operator=(const PKWQuitSignals &) = delete;

    // False when they could not be set up (or another instance holds them); the signals then
    // keep their previous handling.
    bool installed() const { return _installed; }

private:
    struct State;
    std::unique_ptr<State> _state;
    bool _installed = false;
};
