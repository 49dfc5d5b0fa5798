// The service control functions: handle, name and buffer checks as Windows makes them, then
// the request to the backend of the manager handle.
#include "winapi/connections.h"
#include "winapi/heap.h"
#include "winapi/backend/interrupt.h"
#include "winapi/internal.h"
#include "winapi/backend/manager.h"
#include "winapi/seams.h"

#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>

namespace {

using win32::detail::Connection;
using win32::detail::fail;
using win32::detail::findHandleOf;

// Windows limits key names to 256 characters.
constexpr std::size_t maxServiceName = 256;

// The listing of a call that ended with ERROR_MORE_DATA, with the filter it was made for.
struct HeldListing {
    DWORD serviceType;
    DWORD serviceState;
    win32::ServiceListing records;
};

struct ManagerObject final : win32::detail::Object {
    std::shared_ptr<Connection> connection;
    // Kept for this handle's next call with the same filter, so that the records a caller sized
    // its buffer for are the ones it then receives.
    std::mutex heldMutex;
    std::optional<HeldListing> heldListing;
};

struct ServiceObject final : win32::detail::Object {
    std::shared_ptr<Connection> connection;
    std::unique_ptr<win32::BackendService> backend;

    ~ServiceObject() override {
        if (!connection)
            return;
        std::lock_guard lock(connection->mutex);  // the opened service may still speak to its connection
        backend.reset();
    }
};

std::mutex managerMutex;
std::shared_ptr<win32::ServiceManager> installedManager;

std::shared_ptr<win32::ServiceManager> serviceManager() {
    std::lock_guard lock(managerMutex);
    return installedManager ? installedManager : win32::platformServiceManager();
}

// Why this thread's last OpenSCManagerA found no manager; empty once one was opened.
thread_local std::string whyNoManager;

// One backend request: none once the thread is terminated, and a result that arrives after
// termination is dropped while the thread unwinds.
template <class Request>
BOOL request(Connection& connection, Request&& call) {
    win32::exitIfTerminated();
    win32::Outcome outcome;
    {
        std::lock_guard lock(connection.mutex);
        outcome = call(*connection.backend);
    }
    win32::exitIfTerminated();
    if (!outcome)
        return fail(outcome.error, std::move(outcome.reason));
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

template <class Request>
BOOL serviceRequest(SC_HANDLE handle, Request&& call) {
    const auto service = findHandleOf<ServiceObject>(handle);
    if (!service)
        return fail(ERROR_INVALID_HANDLE);
    return request(*service->connection, [&](win32::ManagerConnection&) { return call(*service->backend); });
}

bool matches(const SERVICE_STATUS& status, DWORD serviceType, DWORD serviceState) {
    if (!(status.dwServiceType & serviceType))
        return false;
    const bool stopped = status.dwCurrentState == SERVICE_STOPPED;
    return (serviceState & (stopped ? SERVICE_INACTIVE : SERVICE_ACTIVE)) != 0;
}

// From this many records on, what a listing leaves free is given back at once (winapi/heap.h).
constexpr std::size_t longListing = 1000;

void release(win32::ServiceListing listing) {
    const bool wasLong = listing.size() >= longListing;
    listing = {};
    if (wasLong)
        win32::detail::releaseFreeMemory();
}

// ERROR_SUCCESS, or the error with which EnumServicesStatusA refuses its arguments.
DWORD refusedArguments(DWORD serviceType, DWORD serviceState, const void* services, DWORD bufferSize,
                       const DWORD* bytesNeeded, const DWORD* servicesReturned) {
    if (!bytesNeeded || !servicesReturned || (!services && bufferSize > 0))
        return ERROR_INVALID_ADDRESS;
    constexpr DWORD knownTypes = 0x3F;  // drivers and Win32 services
    if (!serviceType || (serviceType & ~knownTypes) || !serviceState || (serviceState & ~SERVICE_STATE_ALL))
        return ERROR_INVALID_PARAMETER;
    return ERROR_SUCCESS;
}

// The listing held for this filter since the handle's last call, or else a fresh one from the
// backend, filtered. The caller holds the handle's heldMutex.
BOOL heldOrFreshListing(ManagerObject& manager, DWORD serviceType, DWORD serviceState,
                        win32::ServiceListing& listing) {
    auto& held = manager.heldListing;
    if (held && held->serviceType == serviceType && held->serviceState == serviceState) {
        listing = std::move(held->records);
        held.reset();
        return TRUE;
    }
    held.reset();
    win32::detail::returnFreedMemory();
    const BOOL listed = request(*manager.connection, [&](win32::ManagerConnection& backend) {
        return backend.listServices(listing);
    });
    if (listed)
        listing.retain([&](const SERVICE_STATUS& status) { return matches(status, serviceType, serviceState); });
    return listed;
}

// The name and the display name follow each other in the listing's block, each with its NUL.
std::size_t textBytes(const win32::ServiceListing& listing, std::size_t index) {
    return listing.name(index).size() + 1 + listing.displayName(index).size() + 1;
}

// What the records from `first` on take in a caller's buffer.
std::size_t bytesFrom(const win32::ServiceListing& listing, std::size_t first) {
    std::size_t needed = 0;
    for (std::size_t i = first; i < listing.size(); ++i)
        needed += sizeof(ENUM_SERVICE_STATUSA) + textBytes(listing, i);
    return needed;
}

// Packs the records from `first` on into the buffer: the records from its start, their texts
// from its end, as Windows does; the records are copied in byte by byte, since the caller's
// buffer need not be aligned for them. Returns the index of the first record that did not fit.
std::size_t pack(const win32::ServiceListing& listing, std::size_t first, char* bytes, std::size_t bufferSize) {
    std::size_t textsStart = bufferSize;
    std::size_t next = first;
    for (; next < listing.size(); ++next) {
        const std::size_t written = next - first;
        const std::string_view recordName = listing.name(next);
        const std::size_t texts = textBytes(listing, next);
        if ((written + 1) * sizeof(ENUM_SERVICE_STATUSA) + texts > textsStart)
            break;
        textsStart -= texts;
        char* name = bytes + textsStart;
        std::memcpy(name, recordName.data(), texts);
        const ENUM_SERVICE_STATUSA filled{name, name + recordName.size() + 1, listing.status(next)};
        std::memcpy(bytes + written * sizeof filled, &filled, sizeof filled);
    }
    return next;
}

} // namespace

namespace win32::seams {

void installServiceManager(std::shared_ptr<ServiceManager> manager) {
    std::lock_guard lock(managerMutex);
    installedManager = std::move(manager);
}

} // namespace win32::seams

SC_HANDLE OpenSCManagerA(LPCSTR machineName, LPCSTR databaseName, DWORD) {
    win32::exitIfTerminated();
    // "\\server" and "server" name the same machine, as on Windows; no name or an empty one,
    // this machine.
    std::string_view machine = machineName ? machineName : "";
    if (machine.starts_with("\\\\"))
        machine.remove_prefix(2);
    if (databaseName && std::strcmp(databaseName, "ServicesActive") != 0) {
        fail(ERROR_DATABASE_DOES_NOT_EXIST);
        return nullptr;
    }
    const auto manager = serviceManager();
    if (!manager) {
        fail(RPC_S_SERVER_UNAVAILABLE, "This system has no service manager that the tool can use.");
        return nullptr;
    }
    std::shared_ptr<Connection> connection;
    win32::Outcome outcome = win32::detail::connect(*manager, machine, connection);
    win32::exitIfTerminated();
    if (!outcome) {
        whyNoManager = outcome.reason;
        fail(outcome.error, std::move(outcome.reason));
        return nullptr;
    }
    whyNoManager.clear();
    auto object = std::make_shared<ManagerObject>();
    object->connection = std::move(connection);
    SetLastError(ERROR_SUCCESS);
    return reinterpret_cast<SC_HANDLE>(win32::detail::addHandle(std::move(object)));
}

SC_HANDLE OpenServiceA(SC_HANDLE managerHandle, LPCSTR serviceName, DWORD) {
    const auto manager = findHandleOf<ManagerObject>(managerHandle);
    if (!manager) {
        // The report and the workers pass on a manager handle without testing it: where there is
        // none because the connection failed, the reason for that is the one to show.
        fail(ERROR_INVALID_HANDLE,
             managerHandle || whyNoManager.empty() ? "" : "No manager was opened: " + whyNoManager);
        return nullptr;
    }
    if (!serviceName) {
        fail(ERROR_INVALID_ADDRESS);
        return nullptr;
    }
    const std::string name(serviceName);
    if (name.empty() || name.size() > maxServiceName) {
        fail(ERROR_INVALID_NAME);
        return nullptr;
    }
    auto object = std::make_shared<ServiceObject>();
    object->connection = manager->connection;
    const BOOL opened = request(*object->connection, [&](win32::ManagerConnection& backend) {
        return backend.openService(name, object->backend);
    });
    if (!opened)
        return nullptr;
    return reinterpret_cast<SC_HANDLE>(win32::detail::addHandle(std::move(object)));
}

BOOL EnumServicesStatusA(SC_HANDLE managerHandle, DWORD serviceType, DWORD serviceState,
                         LPENUM_SERVICE_STATUSA services, DWORD bufferSize, LPDWORD bytesNeeded,
                         LPDWORD servicesReturned, LPDWORD resumeHandle) {
    const auto manager = findHandleOf<ManagerObject>(managerHandle);
    if (!manager)
        return fail(ERROR_INVALID_HANDLE);
    if (const DWORD refused = refusedArguments(serviceType, serviceState, services, bufferSize, bytesNeeded,
                                               servicesReturned))
        return fail(refused);
    *servicesReturned = 0;
    *bytesNeeded = 0;

    std::lock_guard held(manager->heldMutex);
    win32::ServiceListing listing;
    if (!heldOrFreshListing(*manager, serviceType, serviceState, listing))
        return FALSE;

    const std::size_t first = resumeHandle ? std::min<std::size_t>(*resumeHandle, listing.size()) : 0;
    const std::size_t next = pack(listing, first, reinterpret_cast<char*>(services), bufferSize);
    *servicesReturned = static_cast<DWORD>(next - first);
    if (next == listing.size()) {
        if (resumeHandle)
            *resumeHandle = 0;
        release(std::move(listing));
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    }
    *bytesNeeded = static_cast<DWORD>(bytesFrom(listing, next));
    if (resumeHandle)
        *resumeHandle = static_cast<DWORD>(next);
    manager->heldListing = HeldListing{serviceType, serviceState, std::move(listing)};
    return fail(ERROR_MORE_DATA);
}

BOOL QueryServiceStatus(SC_HANDLE service, LPSERVICE_STATUS status) {
    if (!status)
        return fail(ERROR_INVALID_ADDRESS);
    return serviceRequest(service, [&](win32::BackendService& backend) { return backend.query(*status); });
}

BOOL StartServiceA(SC_HANDLE service, DWORD argumentCount, LPCSTR*) {
    // The backends start services as configured; they take no start arguments.
    if (argumentCount != 0)
        return fail(ERROR_INVALID_PARAMETER);
    return serviceRequest(service, [&](win32::BackendService& backend) { return backend.start(); });
}

BOOL ControlService(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status) {
    if (!status)
        return fail(ERROR_INVALID_ADDRESS);
    if (control == SERVICE_CONTROL_INTERROGATE)
        return QueryServiceStatus(service, status);
    if (control != SERVICE_CONTROL_STOP && control != SERVICE_CONTROL_PAUSE && control != SERVICE_CONTROL_CONTINUE)
        return fail(ERROR_INVALID_PARAMETER);
    return serviceRequest(service,
                          [&](win32::BackendService& backend) { return backend.control(control, *status); });
}

BOOL CloseServiceHandle(SC_HANDLE handle) {
    if (win32::detail::takeHandleOf<ServiceObject>(handle) || win32::detail::takeHandleOf<ManagerObject>(handle))
        return TRUE;
    return fail(ERROR_INVALID_HANDLE);
}
