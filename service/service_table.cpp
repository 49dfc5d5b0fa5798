#include "service/service_table.h"

#include "service/system_error.h"

#include <limits>

namespace {

// The first attempt's block; most machines' services fit, and a larger set costs one more call.
constexpr DWORD initialBytes = 36000;
// The set may change between calls; past this many attempts the failure is shown.
constexpr int maxAttempts = 8;

DWORD grown(DWORD bytes, DWORD needed) {
    constexpr DWORD limit = std::numeric_limits<DWORD>::max() / 2;
    return bytes > limit - needed ? limit : bytes + needed;
}

} // namespace

ServiceTable ServiceTable::read() {
    ServiceTable table;
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!manager) {
        // The enumeration would only report the missing handle; this says why it is missing.
        showSystemError(GetLastError());
        return table;
    }
    DWORD bytes = initialBytes;
    for (int attempt = 1;; ++attempt) {
        // Zeroed: a manager that reports records it did not write leaves them empty, not garbage.
        table.m_block.assign((bytes + sizeof(ENUM_SERVICE_STATUSA) - 1) / sizeof(ENUM_SERVICE_STATUSA),
                             ENUM_SERVICE_STATUSA{});
        table.m_count = 0;
        DWORD needed = 0;
        DWORD resume = 0;
        if (EnumServicesStatusA(manager, SERVICE_WIN32, SERVICE_STATE_ALL, table.m_block.data(), bytes, &needed,
                                &table.m_count, &resume))
            break;
        const DWORD error = GetLastError();
        const bool tooSmall = error == ERROR_MORE_DATA || error == ERROR_INSUFFICIENT_BUFFER;
        if (tooSmall && attempt < maxAttempts && needed > 0) {
            bytes = grown(bytes, needed);
            continue;
        }
        showSystemError(error);
        break;
    }
    CloseServiceHandle(manager);
    return table;
}

const ENUM_SERVICE_STATUSA* ServiceTable::find(std::string_view name) const {
    for (DWORD i = 0; i < m_count; ++i) {
        const char* key = m_block[i].lpServiceName;
        if (key && name == key)
            return &m_block[i];
    }
    return nullptr;
}
