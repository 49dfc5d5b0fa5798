// The exit code of a service worker thread.
#pragma once

#include "winapi/winapi.h"

enum WorkerResult : DWORD {
    ResultDone = 0,               // the operation's target state was read
    ResultReported = 1,           // an unexpected system error was shown with showSystemError
    ResultNoSuchService = 2,      // the manager does not know the name
    ResultNotRunning = 3,         // start: not running when the wait ended; pause, continue: not active
    ResultAlreadyRunning = 4,     // start: refused as already running; continue: found running
    ResultAlreadyStopped = 6,     // stop: found stopped
    ResultAlreadyPaused = 7,      // pause: found paused
    ResultDependentsRunning = 8,  // stop, pause: other running services depend on it
    ResultNotSupported = 9,       // pause, continue: the service does not accept the control
};

// The exit code of a worker terminated at its timeout; no worker ends with it by itself.
constexpr DWORD terminatedExitCode = 999999;
