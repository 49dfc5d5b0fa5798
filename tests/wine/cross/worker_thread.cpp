#include "worker_thread.h"

#include "service/worker_result.h"

#include <utility>

WorkerThread::WorkerThread(LPTHREAD_START_ROUTINE routine, std::string serviceName, bool answerAtOnce)
    : m_routine(routine), m_serviceName(std::move(serviceName)), m_boxes(answerAtOnce) {
    m_thread = CreateThread(nullptr, 0, run, this, 0, nullptr);
}

WorkerThread::~WorkerThread() {
    if (!m_thread)
        return;
    if (!wait(0))
        terminate();
    CloseHandle(m_thread);
}

// The hook must belong to the worker's thread, so the thread installs it before the routine runs.
DWORD WINAPI WorkerThread::run(LPVOID self) {
    auto* worker = static_cast<WorkerThread*>(self);
    const BoxHook hook(worker->m_boxes);
    const ULONGLONG begin = GetTickCount64();
    const DWORD result = worker->m_routine(worker->m_serviceName.data());
    InterlockedExchange(&worker->m_runMs, static_cast<LONG>(GetTickCount64() - begin));
    return result;
}

bool WorkerThread::wait(DWORD ms) { return WaitForSingleObject(m_thread, ms) == WAIT_OBJECT_0; }

DWORD WorkerThread::exitCode() const {
    DWORD code = 0;
    GetExitCodeThread(m_thread, &code);
    return code;
}

DWORD WorkerThread::runMs() const { return static_cast<DWORD>(m_runMs); }

void WorkerThread::terminate() {
    m_boxes.answer();
    TerminateThread(m_thread, terminatedExitCode);
    WaitForSingleObject(m_thread, 10000);
}

WorkerOutcome runWorker(LPTHREAD_START_ROUTINE routine, const std::string& serviceName, DWORD limitMs) {
    WorkerThread worker(routine, serviceName);
    WorkerOutcome outcome;
    outcome.result = worker.wait(limitMs) ? worker.exitCode() : STILL_ACTIVE;
    outcome.boxes = worker.boxes().boxes();
    outcome.runMs = worker.runMs();
    return outcome;
}
