// SPDX-License-Identifier: MIT
// How the program ends: the application's event loop returns, and the process entry then
// releases the program, whose teardown runs.
#pragma once

#include "platform/QuitSignal.h"

// Asks the application to terminate. The request is queued, so it takes effect from the event
// loop even when made before the loop runs or from inside a nested one (a modal alert); it also
// ends every nested loop that is running then.
void PKWTerminateApplication();

// While an instance lives, SIGTERM and SIGINT terminate the program through
// PKWTerminateApplication instead of killing it, so the teardown runs (the quit signals,
// platform/QuitSignal.h). One instance at a time; the destructor puts the previous handlers back.
class PKWTerminationSignals final : public PKWQuitSignals {
public:
    PKWTerminationSignals() : PKWQuitSignals(PKWTerminateApplication) {}
};
