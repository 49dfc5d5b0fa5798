// What every worker does alike: it owns the handles of its one run, opens the service, queries
// its status and reports the errors it does not tell apart.
#pragma once

#include "service/service_handle.h"
#include "service/worker_result.h"

// Shows the system's text for `error` and gives the result that says it was shown.
WorkerResult reported(DWORD error);

// The result for a service that OpenServiceA did not open: an unknown name is an answer of its
// own, anything else is reported.
WorkerResult unopened(DWORD error);

// Queries the status into `last` only on success, so that a failed query leaves the last
// status as it was; GetLastError() then tells why.
bool queryStatus(SC_HANDLE service, SERVICE_STATUS& last);
