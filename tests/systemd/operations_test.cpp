// The service functions on real units of a real manager: states, the round trips of start, stop,
// pause and continue with the states they pass, and the refusals callers tell apart.
#include "tests/fixtures/systemd/direct.h"
#include "tests/fixtures/systemd/layer.h"
#include "sandbox_suite.h"

#include "backends/systemd/manager_version.h"

#include <set>
#include <thread>

namespace {

using layer::bringTo;
using layer::Service;

const std::string sleeper = "varnok-test-sleep.service";

bool onlyFrom(const std::vector<DWORD>& seen, std::set<DWORD> allowed) {
    for (const DWORD state : seen)
        if (!allowed.contains(state))
            return false;
    return true;
}

struct SystemdOperations : SandboxSuite<SystemdOperations> {
    static sandbox::Options options() {
        sandbox::Options options;
        options.units.push_back(VARNOK_SYSTEMD_UNITS_DIR);
        return options;
    }
};

TEST_F(SystemdOperations, ReadsRunningStoppedAndFrozenUnitsAsOwnProcessServices) {
    bringTo(sleeper, SERVICE_PAUSED);
    const struct {
        std::string name;
        DWORD state;
    } cases[] = {
        {"varnok-test-early.service", SERVICE_RUNNING},
        {"varnok-test-idle.service", SERVICE_STOPPED},
        {sleeper, SERVICE_PAUSED},
    };
    for (const auto& c : cases) {
        Service service(c.name);
        ASSERT_TRUE(service) << c.name << ": " << service.error();
        const SERVICE_STATUS status = service.status();
        EXPECT_EQ(status.dwCurrentState, c.state) << c.name;
        EXPECT_EQ(status.dwServiceType, SERVICE_WIN32_OWN_PROCESS) << c.name;
        EXPECT_EQ(status.dwCheckPoint, 0u) << c.name;
        EXPECT_EQ(status.dwWaitHint, 0u) << c.name;
    }
    bringTo(sleeper, SERVICE_STOPPED);
}

TEST_F(SystemdOperations, StartAndStopPassOnlyThroughTheirPendingStates) {
    bringTo(sleeper, SERVICE_STOPPED);
    Service service(sleeper);
    ASSERT_EQ(service.start(), 0u);
    std::vector<DWORD> seen;
    ASSERT_TRUE(service.waitFor(SERVICE_RUNNING, &seen));
    EXPECT_TRUE(onlyFrom(seen, {SERVICE_START_PENDING, SERVICE_RUNNING}));

    SERVICE_STATUS record{};
    ASSERT_EQ(service.control(SERVICE_CONTROL_STOP, &record), 0u);
    EXPECT_TRUE(record.dwCurrentState == SERVICE_STOP_PENDING || record.dwCurrentState == SERVICE_STOPPED)
        << record.dwCurrentState;
    seen = {record.dwCurrentState};
    ASSERT_TRUE(service.waitFor(SERVICE_STOPPED, &seen));
    EXPECT_TRUE(onlyFrom(seen, {SERVICE_STOP_PENDING, SERVICE_STOPPED}));
}

TEST_F(SystemdOperations, ASlowStartIsPendingWithARisingCheckpointUntilItRuns) {
    const std::string slow = "varnok-test-slow.service";
    bringTo(slow, SERVICE_STOPPED);
    Service service(slow);
    ASSERT_EQ(service.start(), 0u);
    DWORD lastCheckpoint = 0;
    int pendingReads = 0;
    SERVICE_STATUS status = service.status();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (status.dwCurrentState == SERVICE_START_PENDING && std::chrono::steady_clock::now() < deadline) {
        EXPECT_GT(status.dwCheckPoint, lastCheckpoint);
        EXPECT_EQ(status.dwWaitHint, 500u);
        lastCheckpoint = status.dwCheckPoint;
        ++pendingReads;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        status = service.status();
    }
    EXPECT_GE(pendingReads, 3);  // it takes a second
    EXPECT_EQ(status.dwCurrentState, SERVICE_RUNNING);
    EXPECT_EQ(status.dwCheckPoint, 0u);
    bringTo(slow, SERVICE_STOPPED);
}

TEST_F(SystemdOperations, PauseAndContinueFreezeAndThawAndReportTheStateReached) {
    bringTo(sleeper, SERVICE_RUNNING);
    Service service(sleeper);
    SERVICE_STATUS record{};
    // systemd answers once the freezer is done, so the record already reads the target state.
    ASSERT_EQ(service.control(SERVICE_CONTROL_PAUSE, &record), 0u);
    EXPECT_EQ(record.dwCurrentState, SERVICE_PAUSED);
    EXPECT_EQ(service.state(), SERVICE_PAUSED);
    ASSERT_EQ(service.control(SERVICE_CONTROL_CONTINUE, &record), 0u);
    EXPECT_EQ(record.dwCurrentState, SERVICE_RUNNING);
    EXPECT_EQ(service.state(), SERVICE_RUNNING);

    // A paused service stops as a running one does.
    ASSERT_EQ(service.control(SERVICE_CONTROL_PAUSE, &record), 0u);
    ASSERT_EQ(service.control(SERVICE_CONTROL_STOP, &record), 0u);
    EXPECT_TRUE(service.waitFor(SERVICE_STOPPED));
}

// Stops `unit` while it is frozen until systemd loses the end of the stop's thaw, as it mostly
// does, so that the stopped unit still reads "thawing"; false if it never did.
bool stopFrozenUntilLeftThawing(const std::string& unit) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        bringTo(unit, SERVICE_PAUSED);
        Service frozen(unit);
        if (frozen.control(SERVICE_CONTROL_STOP) != 0 || !frozen.waitFor(SERVICE_STOPPED))
            return false;
        if (direct::freezerState(unit) == "thawing")
            return true;
    }
    return false;
}

// systemd 252 and 254 thaw a unit on each start and stop job. A unit that stays loaded (as an enabled
// service does) and was stopped while frozen may read active and still thawing for a moment after
// its next start, until its new cgroup first reports: that is a start, not a continue. The moment
// lasts as long as the new process takes to be scheduled, so the state is read without pause, and
// the start is made many times.
TEST_F(SystemdOperations, AStartAfterAStopWhileFrozenPassesOnlyThroughStartPending) {
    const std::string version = direct::managerVersion();
    if (!win32::systemd::stopJobThaws(win32::systemd::releaseOf(version)))
        GTEST_SKIP() << "systemd " << version << " stops no frozen unit: the tool thaws it first";
    const std::string loaded = "varnok-loaded-sleeper.service";
    for (int round = 0; round < 30; ++round) {
        ASSERT_TRUE(stopFrozenUntilLeftThawing(loaded)) << "no stop of the frozen unit left it thawing";
        Service service(loaded);
        ASSERT_EQ(service.start(), 0u);
        std::vector<DWORD> seen;
        ASSERT_TRUE(service.waitFor(SERVICE_RUNNING, &seen, std::chrono::seconds(10), std::chrono::milliseconds(0)));
        EXPECT_TRUE(onlyFrom(seen, {SERVICE_START_PENDING, SERVICE_RUNNING}))
            << "round " << round << ": " << testing::PrintToString(seen);
        EXPECT_EQ(direct::freezerState(loaded), "running");
    }
    bringTo(loaded, SERVICE_STOPPED);
}

TEST_F(SystemdOperations, RefusalsComeWithTheCodesCallersTellApart) {
    bringTo(sleeper, SERVICE_STOPPED);
    bringTo("varnok-test-early.service", SERVICE_RUNNING);
    bringTo("varnok-test-oneshot.service", SERVICE_RUNNING);
    const struct {
        std::string name;
        DWORD control;  // 0: StartServiceA
        DWORD error;
    } cases[] = {
        {"varnok-test-early.service", 0, ERROR_SERVICE_ALREADY_RUNNING},
        {sleeper, SERVICE_CONTROL_STOP, ERROR_SERVICE_NOT_ACTIVE},
        {sleeper, SERVICE_CONTROL_PAUSE, ERROR_SERVICE_NOT_ACTIVE},
        {sleeper, SERVICE_CONTROL_CONTINUE, ERROR_SERVICE_NOT_ACTIVE},
        // Active with no process left: nothing the freezer could freeze.
        {"varnok-test-oneshot.service", SERVICE_CONTROL_PAUSE, ERROR_INVALID_SERVICE_CONTROL},
        // Frozen, the bus would carry no answer ever again.
        {"dbus.service", SERVICE_CONTROL_PAUSE, ERROR_INVALID_SERVICE_CONTROL},
    };
    for (const auto& c : cases) {
        Service service(c.name);
        ASSERT_TRUE(service) << c.name;
        const DWORD error = c.control ? service.control(c.control) : service.start();
        EXPECT_EQ(error, c.error) << c.name << " control " << c.control;
    }
    EXPECT_EQ(Service(sleeper).state(), SERVICE_STOPPED);
    EXPECT_EQ(Service("dbus.service").state(), SERVICE_RUNNING);
    bringTo("varnok-test-oneshot.service", SERVICE_STOPPED);
}

// As Windows refuses a start of a service that is not stopped: systemd would fold the start into
// the job under way, or turn a stop under way into a restart.
TEST_F(SystemdOperations, AStartOfAServiceThatIsNotStoppedIsRefused) {
    const std::string slowStart = "varnok-pending-slowstart.service";  // two seconds to start
    const std::string slowStop = "varnok-pending-slowstop.service";    // two seconds to stop
    const std::string queued = "varnok-pending-queued.service";        // starts after slowStart
    ASSERT_TRUE(direct::start(slowStop) && direct::waitFor(slowStop, "active"));
    ASSERT_TRUE(direct::start(slowStart) && direct::start(queued) && direct::stop(slowStop));
    // The calls return with the jobs queued; the units move once the manager runs them.
    ASSERT_TRUE(direct::waitFor(slowStart, "activating") && direct::waitFor(slowStop, "deactivating"));
    const struct {
        std::string name;
        DWORD state;
        std::string reason;
    } cases[] = {
        {slowStart, SERVICE_START_PENDING, "activating, with a start job under way"},
        {queued, SERVICE_START_PENDING, "inactive, with a start job under way"},  // it waits for slowStart
        {slowStop, SERVICE_STOP_PENDING, "deactivating, with a stop job under way"},
    };
    for (const auto& c : cases) {
        Service service(c.name);
        ASSERT_EQ(service.state(), c.state) << c.name;
        EXPECT_EQ(service.start(), ERROR_SERVICE_ALREADY_RUNNING) << c.name;
        EXPECT_EQ(layer::errorText(ERROR_SERVICE_ALREADY_RUNNING),
                  "The service is already running.\nsystemd: " + c.name + " is not stopped but " +
                      c.reason + ".\n");
    }
    EXPECT_TRUE(direct::waitFor(slowStop, "inactive"));  // the stop was not made a restart
    EXPECT_TRUE(direct::waitFor(queued, "active"));
    for (const auto& unit : {queued, slowStart})
        EXPECT_TRUE(direct::stop(unit) && direct::waitFor(unit, "inactive")) << unit;
}

TEST_F(SystemdOperations, NamesThatAreNoServiceDoNotExist) {
    for (const std::string name : {"varnok-test-nosuch.service", "varnok-test-instance@.service", "dbus.socket",
                                   "sandbox.target", "two words.service"}) {
        Service service(name);
        EXPECT_FALSE(service) << name;
        EXPECT_EQ(service.error(), ERROR_SERVICE_DOES_NOT_EXIST) << name;
    }
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_EQ(OpenServiceA(manager, "varnok-test-nosuch.service", SERVICE_ALL_ACCESS), nullptr);
    EXPECT_EQ(layer::errorText(GetLastError()), "The service does not exist.\nsystemd: Unit varnok-test-nosuch.service not found.\n");
    CloseServiceHandle(manager);
}

TEST_F(SystemdOperations, AServiceThatARunningServiceRequiresOrIsBoundToDoesNotStop) {
    const std::string base = "varnok-test-base.service";
    for (const std::string dependent : {"varnok-test-requires-base.service", "varnok-test-binds-base.service"}) {
        bringTo(dependent, SERVICE_RUNNING);  // starts the base with it
        Service service(base);
        ASSERT_EQ(service.state(), SERVICE_RUNNING) << dependent;
        EXPECT_EQ(service.control(SERVICE_CONTROL_STOP), ERROR_DEPENDENT_SERVICES_RUNNING) << dependent;
        EXPECT_EQ(service.state(), SERVICE_RUNNING) << dependent;
        EXPECT_EQ(Service(dependent).state(), SERVICE_RUNNING) << dependent;

        bringTo(dependent, SERVICE_STOPPED);
        EXPECT_EQ(service.control(SERVICE_CONTROL_STOP), 0u) << dependent;
        EXPECT_TRUE(service.waitFor(SERVICE_STOPPED)) << dependent;
    }
}

} // namespace
