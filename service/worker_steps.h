// What every worker does alike after openService: the result of an opening that failed, the
// status query, and the report of the errors it does not tell apart.
#pragma once

#include "service/open_service.h"
#include "service/worker_result.h"

// Shows the system's text for `error` and gives the result that says it was shown.
WorkerResult reportError(DWORD error);

// The result for a service that openService did not open: an unknown name is an answer of its
// own, anything else is reported.
WorkerResult notOpened(const OpenedService& opened);

// Queries the status into `last` only on success, so that a failed query leaves the last
// status as it was; GetLastError() then tells why.
bool queryStatus(SC_HANDLE service, SERVICE_STATUS& last);
