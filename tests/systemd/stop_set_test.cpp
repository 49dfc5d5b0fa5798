// What a stop takes down with it, one kind of dependency a row, held against systemd itself: a
// stop the tool refuses is then asked of the manager directly, which does take down the services
// the refusal named; a stop the tool lets through leaves every other service running.
#include "tests/fixtures/systemd/direct.h"
#include "tests/fixtures/systemd/layer.h"
#include "sandbox_suite.h"
#include "tests/support/common/eventually.h"
#include "unit_rows.h"
#include "backends/systemd/bus_statistics.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using layer::Service;
using unit_rows::listed;
using unit_rows::startAll;

struct SystemdStopSet : SandboxSuite<SystemdStopSet> {
    static sandbox::Options options() { return {{VARNOK_SYSTEMD_UNITS_DIR}}; }
};

void stopAll(const std::vector<std::string>& units, const std::string& also) {
    unit_rows::stopAll(units);
    unit_rows::stopAll({also});
}

TEST_F(SystemdStopSet, AStopThatWouldTakeDownARunningServiceIsRefusedAndEveryUnitRunsOn) {
    const struct {
        const char* kind;
        std::string stop;
        std::vector<std::string> start;      // started first; they start the rest
        std::vector<std::string> takenDown;  // the running services systemd stops with it, sorted
    } rows[] = {
        {"Requires=", "varnok-dep-requires-base.service", {"varnok-dep-requires.service"},
         {"varnok-dep-requires.service"}},
        {"Requisite=", "varnok-dep-requisite-base.service",
         {"varnok-dep-requisite-base.service", "varnok-dep-requisite.service"}, {"varnok-dep-requisite.service"}},
        {"BindsTo=", "varnok-dep-binds-base.service", {"varnok-dep-binds.service"}, {"varnok-dep-binds.service"}},
        {"PartOf=", "varnok-dep-partof-base.service",
         {"varnok-dep-partof-base.service", "varnok-dep-partof.service"}, {"varnok-dep-partof.service"}},
        {"PropagatesStopTo=", "varnok-dep-propagates-base.service",
         {"varnok-dep-propagates-base.service", "varnok-dep-propagated.service"}, {"varnok-dep-propagated.service"}},
        {"StopPropagatedFrom=", "varnok-dep-propagated-from-base.service",
         {"varnok-dep-propagated-from-base.service", "varnok-dep-propagated-from.service"},
         {"varnok-dep-propagated-from.service"}},
        {"Requires= through a target", "varnok-dep-target-base.service", {"varnok-dep-through-target.service"},
         {"varnok-dep-through-target.service"}},
        {"Requires= through a socket bound to it", "varnok-dep-socket-base.service",
         {"varnok-dep-through-socket.service"}, {"varnok-dep-through-socket.service"}},
        {"StopWhenUnneeded= of what it requires", "varnok-dep-unneeding-base.service",
         {"varnok-dep-unneeding-base.service"}, {"varnok-dep-unneeded.service"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kind);
        ASSERT_TRUE(startAll(row.start, row.stop));
        {
            Service service(row.stop);
            ASSERT_TRUE(service) << service.error();
            EXPECT_EQ(service.control(SERVICE_CONTROL_STOP), ERROR_DEPENDENT_SERVICES_RUNNING);
            EXPECT_EQ(layer::errorText(ERROR_DEPENDENT_SERVICES_RUNNING),
                      "Other running services depend on this service.\nsystemd: " + listed(row.takenDown) +
                          (row.takenDown.size() == 1 ? " runs" : " run") + " and would be stopped along with " +
                          row.stop + ".\n");
        }
        for (const auto& unit : row.start)
            EXPECT_EQ(direct::activeState(unit), "active") << unit;
        for (const auto& unit : row.takenDown)
            EXPECT_EQ(direct::activeState(unit), "active") << unit;
        EXPECT_EQ(direct::activeState(row.stop), "active");

        // What systemd makes of the same stop: every service named goes down with it.
        ASSERT_TRUE(direct::stop(row.stop));
        EXPECT_TRUE(direct::waitFor(row.stop, "inactive"));
        for (const auto& unit : row.takenDown)
            EXPECT_TRUE(direct::waitFor(unit, "inactive")) << unit;
        stopAll(row.start, row.stop);
    }
}

TEST_F(SystemdStopSet, AStopThatTakesDownNoOtherRunningServiceGoesAhead) {
    const struct {
        const char* kind;
        std::string stop;
        std::vector<std::string> start;
        std::vector<std::string> runOn;  // after the stop
    } rows[] = {
        {"Wants=", "varnok-dep-wants-base.service", {"varnok-dep-wants.service"}, {"varnok-dep-wants.service"}},
        {"a dependant that is stopped", "varnok-dep-stopped-dependant-base.service",
         {"varnok-dep-stopped-dependant-base.service"}, {}},
        {"a target alone", "varnok-dep-alone-base.service", {"varnok-dep-alone.target"}, {}},
        {"Requires= through a one-shot service that has finished", "varnok-dep-done-base.service",
         {"varnok-dep-after-done.service"}, {"varnok-dep-after-done.service"}},
        {"StopWhenUnneeded= of what another running service requires too", "varnok-dep-still-needing-base.service",
         {"varnok-dep-still-needing-base.service", "varnok-dep-still-needing.service"},
         {"varnok-dep-still-needed.service", "varnok-dep-still-needing.service"}},
        // Upheld, the target would start again and pull the unit in; but systemd finds the stop of
        // the unit still queued then, and gives the start up.
        {"Upholds= of a target that requires it", "varnok-dep-upheld-target-base.service",
         {"varnok-dep-upholds-target.service"}, {"varnok-dep-upholds-target.service"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kind);
        ASSERT_TRUE(startAll(row.start, row.stop));
        {
            Service service(row.stop);
            ASSERT_TRUE(service) << service.error();
            EXPECT_EQ(service.control(SERVICE_CONTROL_STOP), 0u) << layer::errorText(GetLastError());
        }
        EXPECT_TRUE(direct::waitFor(row.stop, "inactive"));
        for (const auto& unit : row.runOn)
            EXPECT_EQ(direct::activeState(unit), "active") << unit;
        stopAll(row.start, row.stop);
    }
}

// systemd starts a unit that a running unit upholds again as soon as it is down: the stop would
// be undone at once, by a new process.
TEST_F(SystemdStopSet, AStopThatARunningUpholderWouldUndoIsRefused) {
    const std::string base = "varnok-dep-upholds-base.service", upholder = "varnok-dep-upholds.service";
    ASSERT_TRUE(startAll({upholder}, base));
    const std::uint32_t mainPid = direct::mainPid(base);
    {
        Service service(base);
        ASSERT_TRUE(service) << service.error();
        EXPECT_EQ(service.control(SERVICE_CONTROL_STOP), ERROR_DEPENDENT_SERVICES_RUNNING);
        EXPECT_EQ(layer::errorText(ERROR_DEPENDENT_SERVICES_RUNNING),
                  "Other running services depend on this service.\nsystemd: " + upholder + " runs and upholds " + base +
                      ", which systemd would start again at once.\n");
    }
    EXPECT_EQ(direct::mainPid(base), mainPid);

    // What systemd makes of the same stop.
    ASSERT_TRUE(direct::stop(base));
    EXPECT_TRUE(sim::eventually([&] {
        const std::uint32_t now = direct::mainPid(base);
        return now != 0 && now != mainPid && direct::activeState(base) == "active";
    })) << direct::activeState(base);
    stopAll({upholder}, base);
}

// A unit that a thousand others require (as dbus.socket is on a desktop): the walk asks for
// each level at once, so its round trips do not grow with the width.
struct SystemdWideStop : GeneratedUnitsSuite<SystemdWideStop> {
    static constexpr int dependants = 1000;
    static constexpr const char* unitsName = "varnok-wide-stop";
    static void writeUnits(const fs::path& folder) {
        std::ofstream all(folder / "varnok-wide-all.target");
        all << "[Unit]\n";
        for (int i = 0; i < dependants; ++i) {
            const std::string name = "varnok-wide-" + std::to_string(i) + ".target";
            std::ofstream(folder / name) << "[Unit]\nRequires=varnok-wide-base.service\n";
            all << "Wants=" << name << "\n";
        }
        std::ofstream(folder / "varnok-wide-base.service") << "[Service]\nExecStart=/bin/sleep infinity\n";
        // One service among the targets, two steps away.
        std::ofstream(folder / "varnok-wide-last.service")
            << "[Unit]\nRequires=varnok-wide-" << dependants - 1 << ".target\n[Service]\nExecStart=/bin/sleep infinity\n";
    }
};

TEST_F(SystemdWideStop, TakesARoundTripForEachStepAwayNotForEachDependant) {
    ASSERT_TRUE(direct::start("varnok-wide-all.target"));
    ASSERT_TRUE(direct::waitFor("varnok-wide-all.target", "active"));
    const std::string last = "varnok-wide-last.service";
    for (const bool serviceToo : {true, false}) {
        SCOPED_TRACE(serviceToo ? "with a service two steps away" : "targets only");
        if (serviceToo) {
            ASSERT_TRUE(direct::start(last) && direct::waitFor(last, "active"));
        }
        Service service("varnok-wide-base.service");
        ASSERT_TRUE(service);
        const auto trips = win32::systemd::busRoundTripCount();
        const auto calls = win32::systemd::busCallCount();
        const auto before = std::chrono::steady_clock::now();
        const DWORD error = service.control(SERVICE_CONTROL_STOP);
        const auto took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before);
        std::printf("stop of a unit with %d dependants (%s): %.1f ms, %llu calls, %llu round trips\n", dependants,
                    serviceToo ? "refused" : "done", took.count(),
                    static_cast<unsigned long long>(win32::systemd::busCallCount() - calls),
                    static_cast<unsigned long long>(win32::systemd::busRoundTripCount() - trips));
        // The unit's own level, the thousand, the service, what may be unneeded; then the stop
        // itself and its status when it goes ahead.
        EXPECT_LE(win32::systemd::busRoundTripCount() - trips, serviceToo ? 5u : 7u);
        if (serviceToo) {
            EXPECT_EQ(error, ERROR_DEPENDENT_SERVICES_RUNNING);
            EXPECT_EQ(direct::activeState(last), "active");
            direct::stop(last);
            ASSERT_TRUE(direct::waitFor(last, "inactive"));
        } else {
            EXPECT_EQ(error, 0u);  // the targets go down with it
            EXPECT_TRUE(direct::waitFor("varnok-wide-0.target", "inactive"));
        }
    }
}

} // namespace
