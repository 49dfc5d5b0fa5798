#include "tests/workers/worker_scenario.h"

#include "tests/support/sim/simulated_system.h"

#include <gtest/gtest.h>

#include <chrono>

namespace workers {
namespace {

constexpr DWORD threadTimeoutMs = 10'000;  // generous: a correct worker ends in milliseconds

// The worker's thread; one that is still running when the test ends is terminated and awaited.
class WorkerThread {
public:
    WorkerThread(LPTHREAD_START_ROUTINE worker, char* name)
        : handle_(CreateThread(nullptr, 0, worker, name, 0, nullptr)) {}
    ~WorkerThread() {
        if (!handle_)
            return;
        TerminateThread(handle_, terminated);
        WaitForSingleObject(handle_, threadTimeoutMs);
        CloseHandle(handle_);
    }
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    HANDLE handle() const { return handle_; }
    DWORD exitCode() const {
        DWORD code = 0;
        EXPECT_TRUE(GetExitCodeThread(handle_, &code));
        return code;
    }

private:
    HANDLE handle_;
};

std::vector<Box> boxesShown(sim::MessageBoxes& boxes) {
    std::vector<Box> shown;
    for (const auto& call : boxes.shown())
        shown.push_back({call.text, call.caption});
    return shown;
}

void expectTrace(const Scenario& scenario, sim::SimulatedSystem& system) {
    EXPECT_EQ(system.manager().calls(), scenario.calls);
    EXPECT_EQ(system.clock().sleeps(), scenario.sleeps);
    EXPECT_EQ(boxesShown(system.boxes()), scenario.boxes);
}

} // namespace

void PrintTo(const Scenario& scenario, std::ostream* out) {
    *out << scenario.title;
}

void run(const Scenario& scenario) {
    std::vector<sim::Service> services = scenario.services;
    for (sim::Service& each : services)
        each.refusalReason = managerReason;
    sim::SimulatedSystem system(std::move(services));
    auto& manager = system.manager();
    auto& clock = system.clock();
    if (scenario.refuseConnect)
        manager.refuseConnect(scenario.refuseConnect);
    if (scenario.tickAtStart)
        clock.advance(static_cast<DWORD>(*scenario.tickAtStart - GetTickCount()));
    if (scenario.controlBeforehand) {
        SERVICE_STATUS ignored{};
        ASSERT_TRUE(manager.control(service, scenario.controlBeforehand, ignored));
        manager.clearCalls();
    }

    // One sleep more than expected parks the worker, so a wait that runs on fails the test
    // instead of spinning through virtual time.
    clock.parkAfter(static_cast<int>(scenario.sleeps.size()));
    std::string name = scenario.name;
    WorkerThread thread(scenario.worker, name.data());
    ASSERT_NE(thread.handle(), nullptr);

    if (scenario.result == terminated) {
        ASSERT_TRUE(clock.waitUntilParked(std::chrono::milliseconds(threadTimeoutMs)))
            << "the worker ended by itself with " << thread.exitCode();
        EXPECT_EQ(thread.exitCode(), STILL_ACTIVE);
        expectTrace(scenario, system);
        ASSERT_TRUE(TerminateThread(thread.handle(), terminated));
    }
    ASSERT_EQ(WaitForSingleObject(thread.handle(), threadTimeoutMs), WAIT_OBJECT_0)
        << "the worker is still waiting after the sleeps expected";
    EXPECT_EQ(thread.exitCode(), scenario.result);
    expectTrace(scenario, system);
    EXPECT_EQ(manager.openServices(), 0) << "a service handle was left open";
    EXPECT_EQ(manager.openConnections(), 0) << "a manager handle was left open";
}

Calls operator+(Calls first, const Calls& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

Calls opened() {
    return {"OpenSCManager", "OpenService " + service};
}

Calls started() {
    return {"StartService " + service};
}

Calls queries(int count) {
    return Calls(count, "QueryServiceStatus " + service);
}

Calls controlled(DWORD control) {
    return {"ControlService " + service + " " + std::to_string(control)};
}

std::vector<DWORD> repeated(int count, DWORD milliseconds) {
    return std::vector<DWORD>(count, milliseconds);
}

std::vector<DWORD> operator+(std::vector<DWORD> first, const std::vector<DWORD>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

Box errorBox(const std::string& text) {
    return {text + "\n", "Error"};  // system texts end with a line break
}

Box refusalBox(const std::string& text) {
    return errorBox(text + "\n" + managerReason);
}

Box unknownErrorBox(DWORD code) {
    return {"Unknown Error (ErrorCode " + std::to_string(code) + ")", "Unknown Error"};
}

SERVICE_STATUS recordIn(DWORD state) {
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    return status;
}

} // namespace workers
