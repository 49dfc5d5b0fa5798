// The service control functions: handle, name and buffer checks as Windows makes them, then
// the request to the backend of the manager handle.
#include "winapi/heap.h"
#include "winapi/backend/interrupt.h"
#include "winapi/internal.h"
#include "winapi/backend/manager.h"
#include "winapi/seams.h"

#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>

namespace {

using win32::detail::fail;
using win32::detail::findHandleOf;

// Windows limits key names to 256 characters.
constexpr std::size_t maxServiceName = 256;

// A connection with the lock that serialises its requests; shared by the manager handle and
// the service handles opened through it, which may outlive the manager handle.
struct Connection {
    std::mutex mutex;
    std::unique_ptr<win32::ManagerConnection> backend;
};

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

// A connection to this machine's manager costs next to nothing, and each handle has its own. One to
// another machine costs a handshake (over ssh a third of a second), so every handle on that machine
// shares one while any of them is open.
struct RemoteConnections {
    std::mutex mutex;
    std::condition_variable_any changed;
    std::map<std::string, std::weak_ptr<Connection>, std::less<>> open;
    std::set<std::string, std::less<>> connecting;
};

RemoteConnections& remoteConnections() {
    static RemoteConnections instance;
    return instance;
}

win32::Outcome connectHere(win32::ServiceManager& manager, std::shared_ptr<Connection>& connection) {
    auto made = std::make_shared<Connection>();
    win32::Outcome outcome = manager.connect(made->backend);
    if (outcome)
        connection = std::move(made);
    return outcome;
}

// The connection that the open handles on `machine` share, or a new one. A connect that another
// thread is making to the same machine is waited for, not made a second time.
win32::Outcome connectTo(win32::ServiceManager& manager, std::string_view machine,
                         std::shared_ptr<Connection>& connection) {
    auto& remote = remoteConnections();
    std::unique_lock lock(remote.mutex);
    win32::waitUntil(lock, remote.changed, [&] { return !remote.connecting.contains(machine); });
    if (const auto open = remote.open.find(machine); open != remote.open.end()) {
        if ((connection = open->second.lock()))
            return win32::Outcome::ok();
        remote.open.erase(open);
    }
    const std::string name(machine);
    remote.connecting.insert(name);
    lock.unlock();
    // Also when the thread is terminated while it connects.
    struct Connected {
        RemoteConnections& remote;
        const std::string& name;
        ~Connected() {
            std::lock_guard relock(remote.mutex);
            remote.connecting.erase(name);
            remote.changed.notify_all();
        }
    } connected{remote, name};
    auto made = std::make_shared<Connection>();
    win32::Outcome outcome = manager.connectTo(name, made->backend);
    if (!outcome)
        return outcome;
    std::lock_guard relock(remote.mutex);
    remote.open[name] = made;
    connection = std::move(made);
    return outcome;
}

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

std::size_t bytesFor(const win32::ServiceListing& listing, std::size_t index) {
    return sizeof(ENUM_SERVICE_STATUSA) + listing.name(index).size() + 1 + listing.displayName(index).size() + 1;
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
    win32::Outcome outcome =
        machine.empty() ? connectHere(*manager, connection) : connectTo(*manager, machine, connection);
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
    if (!bytesNeeded || !servicesReturned || (!services && bufferSize > 0))
        return fail(ERROR_INVALID_ADDRESS);
    constexpr DWORD knownTypes = 0x3F;  // drivers and Win32 services
    if (!serviceType || (serviceType & ~knownTypes) || !serviceState || (serviceState & ~SERVICE_STATE_ALL))
        return fail(ERROR_INVALID_PARAMETER);
    *servicesReturned = 0;
    *bytesNeeded = 0;

    std::unique_lock held(manager->heldMutex);
    win32::ServiceListing listing;
    auto& heldListing = manager->heldListing;
    if (heldListing && heldListing->serviceType == serviceType && heldListing->serviceState == serviceState) {
        listing = std::move(heldListing->records);
        heldListing.reset();
    } else {
        heldListing.reset();
        win32::detail::returnFreedMemory();
        const BOOL listed = request(*manager->connection, [&](win32::ManagerConnection& backend) {
            return backend.listServices(listing);
        });
        if (!listed)
            return FALSE;
        listing.retain([&](const SERVICE_STATUS& status) { return matches(status, serviceType, serviceState); });
    }

    // Records from the start of the buffer, their texts packed from its end, as Windows does. The
    // records are copied in byte by byte: the caller's buffer need not be aligned for them.
    const std::size_t first = resumeHandle ? std::min<std::size_t>(*resumeHandle, listing.size()) : 0;
    auto* bytes = reinterpret_cast<char*>(services);
    std::size_t textsStart = bufferSize;
    std::size_t written = 0;
    std::size_t next = first;
    for (; next < listing.size(); ++next) {
        // The name and the display name follow each other in the listing's block, each with its NUL.
        const std::string_view recordName = listing.name(next);
        const std::size_t texts = recordName.size() + 1 + listing.displayName(next).size() + 1;
        const std::size_t recordsEnd = (written + 1) * sizeof(ENUM_SERVICE_STATUSA);
        if (recordsEnd + texts > textsStart)
            break;
        textsStart -= texts;
        char* name = bytes + textsStart;
        std::memcpy(name, recordName.data(), texts);
        const ENUM_SERVICE_STATUSA filled{name, name + recordName.size() + 1, listing.status(next)};
        std::memcpy(bytes + written * sizeof filled, &filled, sizeof filled);
        ++written;
    }
    *servicesReturned = static_cast<DWORD>(written);
    if (next == listing.size()) {
        if (resumeHandle)
            *resumeHandle = 0;
        release(std::move(listing));
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    }
    std::size_t needed = 0;
    for (std::size_t i = next; i < listing.size(); ++i)
        needed += bytesFor(listing, i);
    *bytesNeeded = static_cast<DWORD>(needed);
    if (resumeHandle)
        *resumeHandle = static_cast<DWORD>(next);
    heldListing = HeldListing{serviceType, serviceState, std::move(listing)};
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
