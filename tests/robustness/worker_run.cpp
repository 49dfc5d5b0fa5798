#include "tests/robustness/worker_run.h"

#include <algorithm>

namespace robustness {

WorkerRun runWorker(LPTHREAD_START_ROUTINE worker, const char* name, std::chrono::microseconds timeout,
                    const std::function<bool()>& terminateNow) {
    using std::chrono::milliseconds;
    // Short steps where a run is cut short in milliseconds; a long timeout needs no fine grain.
    const milliseconds step = timeout < std::chrono::seconds(1) ? milliseconds(1) : milliseconds(10);
    const TimedRun timed = runTimed(worker, name,
                                    {
                                        .timeoutMs = static_cast<DWORD>(
                                            std::chrono::ceil<milliseconds>(timeout).count()),
                                        .stepMs = static_cast<DWORD>(step.count()),
                                        .stillRunning = [&](double) { return !terminateNow || !terminateNow(); },
                                    });
    WorkerRun run;
    if (!timed.thread)
        return run;
    run.terminated = timed.exitCode == STILL_ACTIVE;
    run.ended = WaitForSingleObject(timed.thread, 1000) == WAIT_OBJECT_0;
    GetExitCodeThread(timed.thread, &run.exitCode);
    CloseHandle(timed.thread);
    return run;
}

} // namespace robustness
