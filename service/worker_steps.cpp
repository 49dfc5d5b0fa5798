#include "service/worker_steps.h"

#include "service/system_error.h"

WorkerResult reported(DWORD error) {
    showSystemError(error);
    return ResultReported;
}

WorkerResult unopened(DWORD error) {
    return error == ERROR_SERVICE_DOES_NOT_EXIST ? ResultNoSuchService : reported(error);
}

bool queryStatus(SC_HANDLE service, SERVICE_STATUS& last) {
    SERVICE_STATUS status{};
    if (!QueryServiceStatus(service, &status))
        return false;
    last = status;
    return true;
}
