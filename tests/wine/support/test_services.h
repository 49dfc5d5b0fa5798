// Services of the test service, created in Wine's manager for one test and removed after it.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

// The folder of the running program, where the test service lies beside the driver.
std::string programFolder();

// The system's own text for an error code, as showSystemError asks for it; empty when it has none.
std::string systemText(DWORD code);

class TestService {
public:
    struct Options {
        DWORD startType = SERVICE_DEMAND_START;
        std::vector<std::string> dependencies;
        std::string displayName;  // empty: the name
    };

    // Registers "VarnokTest_<suffix>" running the test service in `mode`.
    TestService(const std::string& suffix, const char* mode, const Options& options);
    TestService(const std::string& suffix, const char* mode) : TestService(suffix, mode, Options{}) {}
    // Releases the service, waits until it has stopped and deletes it.
    ~TestService();
    TestService(const TestService&) = delete;
    TestService& operator=(const TestService&) = delete;

    bool created() const { return service_ != nullptr; }
    const std::string& name() const { return name_; }
    // The creation's error code when created() is false.
    DWORD creationError() const { return creationError_; }

    // The current status; dwCurrentState 0 when the query fails.
    SERVICE_STATUS status() const;
    DWORD state() const { return status().dwCurrentState; }
    // Waits up to `ms` until the state is `state`.
    bool waitFor(DWORD state, DWORD ms = 10000) const;
    // StartServiceA, then waitFor(state).
    bool startAndWaitFor(DWORD state = SERVICE_RUNNING);
    // ControlService; 0 or the error code. `status` receives the record the manager returned.
    DWORD control(DWORD code, SERVICE_STATUS* status = nullptr);
    // Stop, pause and continue controls the service has received, in order.
    std::vector<DWORD> controlsReceived() const;
    // Ends whatever the service is doing: it reports STOPPED and exits.
    void release() const;
    // Ends a stalled pending state (mode stalling) in its target state.
    void finish() const;
    // Changes how the service may be started (SERVICE_DISABLED, SERVICE_DEMAND_START, ...).
    bool setStartType(DWORD startType);

private:
    std::string name_;
    std::string controlLog_;
    SC_HANDLE manager_ = nullptr;
    SC_HANDLE service_ = nullptr;
    DWORD creationError_ = 0;
};

// `count` services "VarnokTest_<stem><n>" with display names of `displayLength` characters,
// never started: a large set at little cost. Stops at the first that cannot be created.
std::vector<std::unique_ptr<TestService>> createServices(const std::string& stem, int count,
                                                         std::size_t displayLength);

struct ListedService {
    std::string name;
    std::string displayName;
    DWORD type;
    DWORD state;
};

// Every Win32 service of the manager, read with EnumServicesStatusExW at the size it asks for:
// a listing independent of the code under test (other function, other character set).
std::vector<ListedService> listServices();
