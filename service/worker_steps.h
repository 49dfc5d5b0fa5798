// What every worker does alike: it owns the handles of its one run, opens the service, queries
// its status and reports the errors it does not tell apart.
#pragma once

#include "service/worker_result.h"

// Closes a manager or service handle when the run ends, also when a terminated worker unwinds.
class ServiceHandle {
public:
    explicit ServiceHandle(SC_HANDLE handle) : m_handle(handle) {}
    ~ServiceHandle() {
        if (m_handle)
            CloseServiceHandle(m_handle);
    }
    ServiceHandle(const ServiceHandle&) = delete;
    ServiceHandle& operator=(const ServiceHandle&) = delete;

    SC_HANDLE get() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr; }

private:
    SC_HANDLE m_handle;
};

// Shows the system's text for `error` and gives the result that says it was shown.
WorkerResult reported(DWORD error);

// The result for a service that OpenServiceA did not open: an unknown name is an answer of its
// own, anything else is reported.
WorkerResult unopened(DWORD error);

// Queries the status into `last` only on success, so that a failed query leaves the last
// status as it was; GetLastError() then tells why.
bool queryStatus(SC_HANDLE service, SERVICE_STATUS& last);
