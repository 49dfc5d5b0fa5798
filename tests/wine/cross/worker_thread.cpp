/*
 * Runs a worker routine on a thread of its own and collects its exit code, message boxes and run
 * time. The thread gets the WorkerThread object as its argument, so the object must outlive it;
 * the destructor sees to that by terminating a routine that still runs. runWorker takes one such
 * thread from start to end.
 */
#include "worker_thread.h"

#include "service/worker_result.h"

#include <utility>

WorkerThread::WorkerThread(LPTHREAD_START_ROUTINE routine, std::string serviceName, bool answerAtOnce)
    : routine_(routine), serviceName_(std::move(serviceName)), boxes_(answerAtOnce) {
    // Comes after the member initialisers because the new thread may read the routine, name and
    // box log at once.
    thread_ = CreateThread(nullptr, 0, run, this, 0, nullptr);
}

WorkerThread::~WorkerThread() {
    if (!thread_)
        return;
    if (!wait(0))
        terminate();
    CloseHandle(thread_);
}

// The hook must belong to the worker's thread, so the thread installs it before the routine runs.
DWORD WINAPI WorkerThread::run(LPVOID self) {
    auto* worker = static_cast<WorkerThread*>(self);
    const BoxHook hook(worker->boxes_);
    const ULONGLONG begin = GetTickCount64();
    const DWORD result = worker->routine_(worker->serviceName_.data());
    InterlockedExchange(&worker->runMs_, static_cast<LONG>(GetTickCount64() - begin));
    return result;
}

bool WorkerThread::wait(DWORD ms) { return WaitForSingleObject(thread_, ms) == WAIT_OBJECT_0; }

DWORD WorkerThread::exitCode() const {
    DWORD code = 0;
    GetExitCodeThread(thread_, &code);
    return code;
}

DWORD WorkerThread::runMs() const { return static_cast<DWORD>(runMs_); }

void WorkerThread::terminate() {
    boxes_.answer();
    TerminateThread(thread_, terminatedExitCode);
    // TerminateThread does not wait for the end, and the members must not go while the thread can
    // still use them.
    WaitForSingleObject(thread_, 10000);
}

WorkerOutcome runWorker(LPTHREAD_START_ROUTINE routine, const std::string& serviceName, DWORD limitMs) {
    WorkerThread worker(routine, serviceName);
    WorkerOutcome outcome;
    outcome.result = worker.wait(limitMs) ? worker.exitCode() : STILL_ACTIVE;
    outcome.boxes = worker.boxes().boxes();
    outcome.runMs = worker.runMs();
    return outcome;
}
