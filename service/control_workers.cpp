// Stop, pause and continue: one procedure, driven by the row of the operation.
#include "service/worker_steps.h"
#include "service/workers.h"

#include <span>

namespace {

// A refusal of the control that the worker answers with a result of its own, without a box.
struct KnownRefusal {
    DWORD error;
    WorkerResult result;
};

struct ControlOperation {
    DWORD target;
    WorkerResult alreadyThere;
    DWORD pending;
    DWORD (*pendingInterval)(const SERVICE_STATUS& last);
    DWORD control;
    std::span<const KnownRefusal> knownRefusals;
};

// How often the worker looks again for the target state once it has sent the control.
constexpr DWORD pollInterval = 100;

// A stop under way is given its wait hint in full; a hint of 0 is read as a poll, as it would
// otherwise query back to back, spinning a core and flooding the manager.
DWORD waitHintOrAPoll(const SERVICE_STATUS& last) {
    return last.dwWaitHint ? last.dwWaitHint : pollInterval;
}

DWORD poll(const SERVICE_STATUS&) {
    return pollInterval;
}

constexpr KnownRefusal stopCodes[] = {
    {ERROR_DEPENDENT_SERVICES_RUNNING, ResultDependentsRunning},
};
constexpr KnownRefusal pauseCodes[] = {
    {ERROR_DEPENDENT_SERVICES_RUNNING, ResultDependentsRunning},
    {ERROR_INVALID_SERVICE_CONTROL, ResultNotSupported},
    {ERROR_SERVICE_NOT_ACTIVE, ResultNotRunning},
};
constexpr KnownRefusal continueCodes[] = {
    {ERROR_INVALID_SERVICE_CONTROL, ResultNotSupported},
    {ERROR_SERVICE_NOT_ACTIVE, ResultNotRunning},
};

constexpr ControlOperation stopOperation{
    .target = SERVICE_STOPPED,
    .alreadyThere = ResultAlreadyStopped,
    .pending = SERVICE_STOP_PENDING,
    .pendingInterval = waitHintOrAPoll,
    .control = SERVICE_CONTROL_STOP,
    .knownRefusals = stopCodes,
};
constexpr ControlOperation pauseOperation{
    .target = SERVICE_PAUSED,
    .alreadyThere = ResultAlreadyPaused,
    .pending = SERVICE_PAUSE_PENDING,
    .pendingInterval = poll,
    .control = SERVICE_CONTROL_PAUSE,
    .knownRefusals = pauseCodes,
};
constexpr ControlOperation continueOperation{
    .target = SERVICE_RUNNING,
    .alreadyThere = ResultAlreadyRunning,
    .pending = SERVICE_CONTINUE_PENDING,
    .pendingInterval = poll,
    .control = SERVICE_CONTROL_CONTINUE,
    .knownRefusals = continueCodes,
};

DWORD runControl(const ControlOperation& operation, LPVOID serviceName) {
    const OpenedService opened = openService(static_cast<LPCSTR>(serviceName));
    if (opened.outcome != Opening::Opened)
        return notOpened(opened);
    const SC_HANDLE service = opened.service.get();

    SERVICE_STATUS status{};
    if (!queryStatus(service, status))
        return reportError(GetLastError());
    if (status.dwCurrentState == operation.target)
        return operation.alreadyThere;

    if (status.dwCurrentState == operation.pending) {
        // The same operation is under way already: wait for its outcome instead of asking again.
        do {
            Sleep(operation.pendingInterval(status));
            if (!queryStatus(service, status))
                return reportError(GetLastError());
        } while (status.dwCurrentState == operation.pending);
        if (status.dwCurrentState == operation.target)
            return ResultDone;
    }

    if (!ControlService(service, operation.control, &status)) {
        const DWORD error = GetLastError();
        for (const KnownRefusal& known : operation.knownRefusals) {
            if (known.error == error)
                return known.result;
        }
        return reportError(error);
    }

    // No limit of its own: the runner's timeout ends a target state that never comes.
    while (status.dwCurrentState != operation.target) {
        Sleep(pollInterval);
        if (!queryStatus(service, status))
            return reportError(GetLastError());
    }
    return ResultDone;
}

} // namespace

DWORD WINAPI stopServiceThread(LPVOID serviceName) {
    return runControl(stopOperation, serviceName);
}

DWORD WINAPI pauseServiceThread(LPVOID serviceName) {
    return runControl(pauseOperation, serviceName);
}

DWORD WINAPI continueServiceThread(LPVOID serviceName) {
    return runControl(continueOperation, serviceName);
}
