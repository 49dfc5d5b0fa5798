// The layer's service functions as the tests use them: handles that close themselves, the state
// of a service, and waits for a state that are bounded and remember the states they passed.
// Free of any test framework, but for bringTo.
#pragma once

#include "winapi/winapi.h"

#include <chrono>
#include <string>
#include <vector>

namespace layer {

class Service {
public:
    // Opens the manager and `name`; `error` is GetLastError of the call that failed, else 0.
    explicit Service(const std::string& name);
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    explicit operator bool() const { return service_ != nullptr; }
    SC_HANDLE handle() const { return service_; }
    DWORD error() const { return error_; }

    // QueryServiceStatus; dwCurrentState 0 and `error` set on failure.
    SERVICE_STATUS status();
    DWORD state() { return status().dwCurrentState; }
    // ControlService / StartServiceA: 0 on success, else GetLastError.
    DWORD control(DWORD control, SERVICE_STATUS* status = nullptr);
    DWORD start();

    // Queries every `interval` until the state is `wanted` (true) or `bound` has passed (false).
    // `seen` gets every state read, each change once.
    bool waitFor(DWORD wanted, std::vector<DWORD>* seen = nullptr,
                 std::chrono::milliseconds bound = std::chrono::seconds(10),
                 std::chrono::milliseconds interval = std::chrono::milliseconds(10));

private:
    SC_HANDLE manager_ = nullptr;
    SC_HANDLE service_ = nullptr;
    DWORD error_ = 0;
};

// One record of the list, with its texts.
struct Listed {
    std::string name;
    std::string displayName;
    SERVICE_STATUS status;
};

// EnumServicesStatusA as the window calls it, of every Win32 service in any state, with a block of
// `bytes` that holds them all; empty, with `error` set, where the call fails.
std::vector<Listed> listServices(DWORD& error, DWORD bytes = 4 << 20);

// Brings `name` to `state` (stopped, running or paused) for a test to start from: empty when
// it got there, else what went wrong.
std::string reach(const std::string& name, DWORD state);

// The text FormatMessageA gives for `code`, with the manager's reason when `code` is the calling
// thread's last error; empty when there is none.
std::string errorText(DWORD code);

// The same as a failure of the calling GoogleTest test (bring_to.cpp).
void bringTo(const std::string& name, DWORD state);

} // namespace layer
