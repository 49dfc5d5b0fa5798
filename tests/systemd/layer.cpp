#include "layer.h"

#include <thread>

namespace layer {

Service::Service(const std::string& name) {
    manager_ = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!manager_) {
        error_ = GetLastError();
        return;
    }
    service_ = OpenServiceA(manager_, name.c_str(), SERVICE_ALL_ACCESS);
    if (!service_)
        error_ = GetLastError();
}

Service::~Service() {
    if (service_)
        CloseServiceHandle(service_);
    if (manager_)
        CloseServiceHandle(manager_);
}

SERVICE_STATUS Service::status() {
    SERVICE_STATUS status{};
    if (!QueryServiceStatus(service_, &status)) {
        error_ = GetLastError();
        status.dwCurrentState = 0;
    }
    return status;
}

DWORD Service::control(DWORD control, SERVICE_STATUS* status) {
    SERVICE_STATUS ignored{};
    return ControlService(service_, control, status ? status : &ignored) ? 0 : GetLastError();
}

DWORD Service::start() {
    return StartServiceA(service_, 0, nullptr) ? 0 : GetLastError();
}

bool Service::waitFor(DWORD wanted, std::vector<DWORD>* seen, std::chrono::milliseconds bound,
                      std::chrono::milliseconds interval) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        const DWORD now = state();
        if (seen && (seen->empty() || seen->back() != now))
            seen->push_back(now);
        if (now == wanted)
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(interval);
    }
}

std::vector<Listed> listServices(DWORD& error, DWORD bytes) {
    error = 0;
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!manager) {
        error = GetLastError();
        return {};
    }
    std::vector<ENUM_SERVICE_STATUSA> block((bytes + sizeof(ENUM_SERVICE_STATUSA) - 1) / sizeof(ENUM_SERVICE_STATUSA));
    DWORD needed = 0, count = 0, resume = 0;
    const BOOL listed = EnumServicesStatusA(manager, SERVICE_WIN32, SERVICE_STATE_ALL, block.data(), bytes, &needed,
                                            &count, &resume);
    error = listed ? 0 : GetLastError();
    CloseServiceHandle(manager);
    std::vector<Listed> records;
    for (DWORD i = 0; listed && i < count; ++i)
        records.push_back({block[i].lpServiceName, block[i].lpDisplayName, block[i].ServiceStatus});
    return records;
}

std::string reach(const std::string& name, DWORD state) {
    Service service(name);
    if (!service)
        return name + ": cannot be opened (" + std::to_string(service.error()) + ")";
    const DWORD now = service.state();
    if (now == state)
        return {};
    if (now == SERVICE_PAUSED)
        service.control(SERVICE_CONTROL_CONTINUE);
    if (state == SERVICE_STOPPED) {
        service.control(SERVICE_CONTROL_STOP);
    } else {
        if (service.state() == SERVICE_STOPPED)
            service.start();
        if (!service.waitFor(SERVICE_RUNNING))
            return name + " did not start";
        if (state == SERVICE_PAUSED)
            service.control(SERVICE_CONTROL_PAUSE);
    }
    if (!service.waitFor(state))
        return name + " did not reach state " + std::to_string(state);
    return {};
}

std::string errorText(DWORD code) {
    LPSTR text = nullptr;
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    std::string message = length ? text : "";
    LocalFree(text);
    return message;
}

} // namespace layer
