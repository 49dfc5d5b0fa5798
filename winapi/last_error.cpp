/*
 * Keeps a code and a reason for each thread, both replaced together, so that a reason never
 * outlives the code it came with.
 */
#include "winapi/internal.h"

namespace {
thread_local DWORD lastError = ERROR_SUCCESS;
thread_local std::string lastReason;
} // namespace

DWORD GetLastError() {
    return lastError;
}

void SetLastError(DWORD code) {
    lastError = code;
    lastReason.clear();
}

namespace win32::detail {

void setLastError(DWORD code, std::string reason) {
    lastError = code;
    lastReason = std::move(reason);
}

const std::string& lastErrorReason() {
    return lastReason;
}

} // namespace win32::detail
