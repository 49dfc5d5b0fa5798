// A worker run as the window runs one (runTimed), in steps of a millisecond or ten instead of half
// a second, so that a thousand of them fit in a test.
#pragma once

#include "service/timed_run.h"

#include <chrono>
#include <functional>

namespace robustness {

struct WorkerRun {
    DWORD exitCode = STILL_ACTIVE;  // the worker's result, or the one it was terminated with
    bool terminated = false;        // its time was up before it ended
    bool ended = false;             // it had ended (after its termination: within a second)
};

// Terminates the worker once `timeout` has passed or `terminateNow()` holds, whichever is first.
WorkerRun runWorker(LPTHREAD_START_ROUTINE worker, const char* name, std::chrono::microseconds timeout,
                    const std::function<bool()>& terminateNow = {});

} // namespace robustness
