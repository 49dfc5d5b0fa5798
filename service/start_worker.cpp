#include "service/worker_steps.h"
#include "service/workers.h"

#include <algorithm>

namespace {

// A pass of the wait sleeps a tenth of the service's wait hint, within these bounds.
constexpr DWORD shortestPass = 200;
constexpr DWORD longestPass = 2000;

DWORD passLength(DWORD waitHint) {
    return std::clamp<DWORD>(waitHint / 10, shortestPass, longestPass);
}

} // namespace

DWORD WINAPI startServiceThread(LPVOID serviceName) {
    const OpenedService opened = openService(static_cast<LPCSTR>(serviceName));
    if (opened.outcome != Opening::Opened)
        return notOpened(opened);
    const SC_HANDLE service = opened.service.get();

    if (!StartServiceA(service, 0, nullptr)) {
        const DWORD error = GetLastError();
        return error == ERROR_SERVICE_ALREADY_RUNNING ? ResultAlreadyRunning : reportError(error);
    }

    SERVICE_STATUS status{};
    if (!queryStatus(service, status))
        return reportError(GetLastError());

    // The service has as long as its wait hint to show progress; each rise of its checkpoint
    // begins a new period. Tick differences are taken modulo 2^32, so a wrap does not end it.
    DWORD lastCheckpoint = status.dwCheckPoint;
    DWORD periodStart = GetTickCount();
    while (status.dwCurrentState == SERVICE_START_PENDING) {
        Sleep(passLength(status.dwWaitHint));
        // A failed query is no answer about the start: the wait ends on the state read before.
        if (!queryStatus(service, status))
            break;
        if (status.dwCheckPoint > lastCheckpoint) {
            lastCheckpoint = status.dwCheckPoint;
            periodStart = GetTickCount();
        } else if (static_cast<DWORD>(GetTickCount() - periodStart) > status.dwWaitHint) {
            break;
        }
    }
    return status.dwCurrentState == SERVICE_RUNNING ? ResultDone : ResultNotRunning;
}
