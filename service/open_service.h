// Opening a service as every caller does: the manager of the machine the tool works on, then the
// service by its key name, each with full access.
#pragma once

#include "service/service_handle.h"

// How an opening ended. An unknown name is an answer callers give without a box; any other
// failure, that of the manager's open included, is shown with showSystemError.
enum class Opening { Opened, NoSuchService, Failed };

struct OpenedService {
    Opening outcome = Opening::Failed;
    DWORD error = ERROR_SUCCESS;  // GetLastError() right after the call that failed
    ServiceHandle manager;        // both set only when the service was opened
    ServiceHandle service;
};

// The manager's handle is not tested: without one, OpenServiceA fails and says why. A failed
// opening holds no handle, so none stays open behind the box that shows it.
OpenedService openService(LPCSTR name);

struct ServiceStatusRead {
    Opening outcome = Opening::Failed;
    DWORD error = ERROR_SUCCESS;  // of the opening or of the query, whichever failed
    SERVICE_STATUS status{};      // filled when outcome is Opened
};

// Opens `name` and queries its status once; every handle is closed again before it returns.
ServiceStatusRead readServiceStatus(LPCSTR name);
