// The four operations, each a thread routine for CreateThread. The parameter is the service's
// key name as NUL-terminated 8-bit text, which the caller keeps valid until the thread has
// ended; the thread's exit code is a WorkerResult.
#pragma once

#include "service/worker_result.h"

DWORD WINAPI startServiceThread(LPVOID serviceName);
DWORD WINAPI stopServiceThread(LPVOID serviceName);
DWORD WINAPI pauseServiceThread(LPVOID serviceName);
DWORD WINAPI continueServiceThread(LPVOID serviceName);
