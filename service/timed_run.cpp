#include "service/timed_run.h"

TimedRun runTimed(LPTHREAD_START_ROUTINE worker, const char* name, const Countdown& countdown) {
    TimedRun run;
    // The worker only reads the name.
    run.thread = CreateThread(nullptr, 0, worker, const_cast<char*>(name), 0, nullptr);
    if (!run.thread) {
        run.error = GetLastError();
        return run;
    }
    // Counted in steps, not by the clock: each wait ends early once the worker has ended.
    for (DWORD elapsed = 0; elapsed < countdown.timeoutMs; elapsed += countdown.stepMs) {
        WaitForSingleObject(run.thread, countdown.stepMs);
        DWORD exitCode = STILL_ACTIVE;
        GetExitCodeThread(run.thread, &exitCode);
        if (exitCode == STILL_ACTIVE && countdown.stillRunning &&
            !countdown.stillRunning(double(countdown.timeoutMs - elapsed) / 1000))
            break;
    }
    GetExitCodeThread(run.thread, &run.exitCode);
    if (run.exitCode == STILL_ACTIVE) {
        if (countdown.timingOut)
            countdown.timingOut();
        // On Windows this stops the worker wherever it is, inside a system call too, and runs
        // none of its destructors: its manager and service handles stay open (see
        // docs/performance.md). The Linux layer instead unwinds it from its next blocking call.
        TerminateThread(run.thread, terminatedExitCode);
    }
    return run;
}
