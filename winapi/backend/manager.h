// The interface a service manager backend implements: systemd on Linux, a simulated manager in tests.
// The service control functions of the layer check handles, names and buffers, and dispatch here.
#pragma once

#include "winapi/backend/service_listing.h"
#include "winapi/backend/windows_types.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace win32 {

// How a backend request ended: success, or a Win32 error code with the manager's own reason,
// which the message text of the code then carries after ours.
struct Outcome {
    DWORD error = ERROR_SUCCESS;
    std::string reason;

    static Outcome ok() { return {}; }
    static Outcome failure(DWORD code, std::string reason = {}) { return {code, std::move(reason)}; }
    explicit operator bool() const { return error == ERROR_SUCCESS; }
};

// One opened service (one per OpenServiceA).
class BackendService {
public:
    virtual ~BackendService() = default;
    virtual Outcome query(SERVICE_STATUS& status) = 0;
    virtual Outcome start() = 0;
    // On success `status` holds the service's latest status.
    virtual Outcome control(DWORD control, SERVICE_STATUS& status) = 0;
};

// One connection to the manager (one per OpenSCManagerA). The layer serialises the calls on a
// connection and keeps it alive as long as a service opened through it.
class ManagerConnection {
public:
    virtual ~ManagerConnection() = default;
    // Every service the manager knows, of every type and state, in the manager's order.
    virtual Outcome listServices(ServiceListing& services) = 0;
    // `name` is never empty; an unknown name fails with ERROR_SERVICE_DOES_NOT_EXIST.
    virtual Outcome openService(const std::string& name, std::unique_ptr<BackendService>& service) = 0;
};

class ServiceManager {
public:
    virtual ~ServiceManager() = default;
    virtual Outcome connect(std::unique_ptr<ManagerConnection>& connection) = 0;
    // The manager of another machine, named as OpenSCManagerA's caller named it, less the two
    // leading backslashes. The layer gives this connection to every handle on that machine while
    // any of them is open, and serialises their calls on it. By default no other machine can be
    // reached.
    virtual Outcome connectTo(const std::string& machine, std::unique_ptr<ManagerConnection>& connection);
};

// The manager the platform provides, created on first use: defined by the backend that CMake
// builds for the platform (backends/systemd on Linux).
std::shared_ptr<ServiceManager> platformServiceManager();

} // namespace win32
