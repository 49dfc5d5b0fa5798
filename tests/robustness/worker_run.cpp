#include "tests/robustness/worker_run.h"

namespace robustness {

WorkerRun runWorker(LPTHREAD_START_ROUTINE worker, const char* name, std::chrono::microseconds timeout,
                    const std::function<bool()>& terminateNow) {
    WorkerRun run;
    HANDLE thread = CreateThread(nullptr, 0, worker, const_cast<char*>(name), 0, nullptr);
    if (!thread)
        return run;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const DWORD waited = WaitForSingleObject(thread, timeout < std::chrono::milliseconds(1) ? 0 : 1);
        GetExitCodeThread(thread, &run.exitCode);
        if (waited == WAIT_OBJECT_0 || run.exitCode != STILL_ACTIVE) {
            run.ended = WaitForSingleObject(thread, 1000) == WAIT_OBJECT_0;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline || (terminateNow && terminateNow())) {
            TerminateThread(thread, terminatedExitCode);
            run.terminated = true;
            run.ended = WaitForSingleObject(thread, 1000) == WAIT_OBJECT_0;
            GetExitCodeThread(thread, &run.exitCode);
            break;
        }
    }
    CloseHandle(thread);
    return run;
}

} // namespace robustness
