#include "service/service_table.h"

#include "service/machine.h"
#include "service/system_error.h"

#include <algorithm>
#include <future>
#include <mutex>
#include <optional>
#include <system_error>

namespace {

// The first call's block; most machines' services fit.
constexpr DWORD initialBytes = 36000;
// Windows fills at most 256 KiB per call; a larger set is read on from the resume handle.
constexpr DWORD largestBlock = 256 * 1024;
// The set may change between calls; past this many larger blocks the failure is shown.
constexpr int maxRetries = 8;

std::vector<ENUM_SERVICE_STATUSA> blockOf(DWORD bytes) {
    // Zeroed: a manager that reports records it did not write leaves them empty, not garbage.
    return std::vector<ENUM_SERVICE_STATUSA>((bytes + sizeof(ENUM_SERVICE_STATUSA) - 1) /
                                             sizeof(ENUM_SERVICE_STATUSA));
}

std::mutex readingMutex;
std::optional<std::future<ServiceTable>> readingAhead;

} // namespace

void ServiceTable::readAhead() {
    std::lock_guard lock(readingMutex);
    if (readingAhead)
        return;
    try {
        readingAhead = std::async(std::launch::async, [] { return readNow(EnumServicesStatusA); });
    } catch (const std::system_error&) {
        // No thread for it: read() reads then.
    }
}

ServiceTable ServiceTable::read() {
    std::unique_lock lock(readingMutex);
    if (!readingAhead)
        return readNow(EnumServicesStatusA);
    std::future<ServiceTable> reading = std::move(*readingAhead);
    readingAhead.reset();
    lock.unlock();
    return reading.get();
}

ServiceTable ServiceTable::readWith(const Enumerate& enumerate) {
    return readNow(enumerate);
}

ServiceTable ServiceTable::readNow(const Enumerate& enumerate) {
    ServiceTable table;
    ServiceHandle manager(OpenSCManagerA(machineNameForManager(), nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager) {
        // The enumeration would only report the missing handle; this says why it is missing, and
        // what that means for the list.
        table.managerOpened_ = false;
        showSystemError(GetLastError(), startAgain);
        return table;
    }
    DWORD bytes = initialBytes;
    DWORD resume = 0;
    int retries = 0;
    for (;;) {
        auto block = blockOf(bytes);
        DWORD needed = 0;
        DWORD count = 0;
        const DWORD from = resume;
        if (enumerate(manager.get(), SERVICE_WIN32, SERVICE_STATE_ALL, block.data(), bytes, &needed, &count, &resume)) {
            table.keep(std::move(block), count);
            break;
        }
        const DWORD error = GetLastError();
        const bool tooSmall = (error == ERROR_MORE_DATA || error == ERROR_INSUFFICIENT_BUFFER) && needed > 0;
        if (tooSmall && bytes < largestBlock && retries < maxRetries) {
            // A block sized from the bytes needed holds the rest in one call: read it again.
            ++retries;
            bytes = std::min(largestBlock, bytes + needed);
            resume = from;
            continue;
        }
        if (tooSmall && count == 0 && bytes < needed && retries < maxRetries) {
            // Not even the next record fits the largest block: one block for all the rest.
            ++retries;
            bytes = needed;
            resume = from;
            continue;
        }
        table.keep(std::move(block), count);
        if (tooSmall && bytes >= largestBlock && count > 0 && resume > from) {
            // A full block: read on from where it ended, into a block no larger than the rest needs.
            bytes = std::min(largestBlock, needed);
            continue;
        }
        showSystemError(error);
        break;
    }
    if (machineNameForManager())
        table.manager_ = std::move(manager);
    return table;
}

void ServiceTable::keep(std::vector<ENUM_SERVICE_STATUSA> block, DWORD count) {
    count = std::min<DWORD>(count, static_cast<DWORD>(block.size()));
    records_.reserve(records_.size() + count);
    // Some managers (Wine) count records that they did not write; those stay zeroed. Moving the
    // block keeps its records where they are.
    for (DWORD i = 0; i < count; ++i)
        if (block[i].lpServiceName)
            records_.push_back(&block[i]);
    blocks_.push_back(std::move(block));
}

const ENUM_SERVICE_STATUSA* ServiceTable::find(std::string_view name) const {
    for (const ENUM_SERVICE_STATUSA* record : records_) {
        if (name == record->lpServiceName)
            return record;
    }
    return nullptr;
}
