#include "service/worker_steps.h"

#include "service/system_error.h"

WorkerResult reportError(DWORD error) {
    showSystemError(error);
    return ResultReported;
}

WorkerResult notOpened(const OpenedService& opened) {
    return opened.outcome == Opening::NoSuchService ? ResultNoSuchService : reportError(opened.error);
}

bool queryStatus(SC_HANDLE service, SERVICE_STATUS& last) {
    SERVICE_STATUS status{};
    if (!QueryServiceStatus(service, &status))
        return false;
    last = status;
    return true;
}
