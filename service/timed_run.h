// A worker run within a timeout, as the window runs each operation: started on a thread of its
// own, waited for in steps, and terminated once the time is up. Free of Qt, so that the tests
// run workers exactly as the window does.
#pragma once

#include "service/worker_result.h"

#include <functional>

struct Countdown {
    DWORD timeoutMs = 3000;
    DWORD stepMs = 500;  // more than 0
    // After each step that the worker outlasted, with the time that was left when the step began:
    // the whole timeout first, one step last. False ends the wait there, as the timeout would.
    std::function<bool(double remainingSeconds)> stillRunning = {};
    // The time is up and the worker still runs: called just before it is terminated.
    std::function<void()> timingOut = {};
};

struct TimedRun {
    HANDLE thread = nullptr;        // the worker's, for the caller to close; null if none was made
    DWORD error = ERROR_SUCCESS;    // why CreateThread failed
    DWORD exitCode = STILL_ACTIVE;  // read after the wait; STILL_ACTIVE: it was terminated then
};

// Starts `worker` with `name`, which must stay valid until the worker has ended, and waits for it
// for as many steps as fit the timeout. The steps are always taken: once the worker has ended,
// each passes at once. A worker still running after them is terminated with terminatedExitCode.
TimedRun runTimed(LPTHREAD_START_ROUTINE worker, const char* name, const Countdown& countdown);
