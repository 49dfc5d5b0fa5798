// What a start takes down on its way, one kind of dependency a row, held against systemd itself:
// a start the tool refuses is then asked of the manager directly, which does stop the services the
// refusal named; a start the tool lets through leaves every other service running.
#include "tests/fixtures/systemd/direct.h"
#include "tests/fixtures/systemd/layer.h"
#include "sandbox_suite.h"
#include "unit_rows.h"

namespace {

using layer::Service;
using unit_rows::listed;
using unit_rows::startAll;
using unit_rows::stopAll;

struct SystemdStartSet : SandboxSuite<SystemdStartSet> {
    static sandbox::Options options() { return {{VARNOK_SYSTEMD_UNITS_DIR}}; }
};

const std::string base = "varnok-con-base.service";  // what most rows' starts would stop

TEST_F(SystemdStartSet, AStartThatWouldStopARunningServiceIsRefusedAndNothingIsStarted) {
    const struct {
        const char* kind;
        std::string start;
        std::vector<std::string> running;    // started first
        std::vector<std::string> takenDown;  // the running services systemd stops for the start, sorted
    } rows[] = {
        {"Conflicts=", "varnok-con-conflicts.service", {base}, {base}},
        {"Conflicts= the other way", "varnok-con-conflicted.service", {"varnok-con-conflicting.service"},
         {"varnok-con-conflicting.service"}},
        {"Requires= what conflicts", "varnok-con-requires.service", {base}, {base}},
        {"Wants= what conflicts", "varnok-con-wants.service", {base}, {base}},
        {"BindsTo= what conflicts", "varnok-con-binds.service", {base}, {base}},
        {"Upholds= what conflicts", "varnok-con-upholds.service", {base}, {base}},
        {"Requires= through a target", "varnok-con-through-target.service", {base}, {base}},
        {"Requires= a socket that conflicts", "varnok-con-through-socket.service", {base}, {base}},
        {"what the conflict stops along with it", "varnok-con-conflicts.service", {"varnok-con-base-dependant.service"},
         {"varnok-con-base-dependant.service", base}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kind);
        ASSERT_TRUE(startAll(row.running));
        for (const auto& unit : row.takenDown)
            ASSERT_EQ(direct::activeState(unit), "active") << unit;
        {
            Service service(row.start);
            ASSERT_TRUE(service) << service.error();
            EXPECT_EQ(service.start(), ERROR_SERVICE_DEPENDENCY_FAIL);
            EXPECT_EQ(layer::errorText(ERROR_SERVICE_DEPENDENCY_FAIL),
                      "The service cannot start because of other services.\nsystemd: " + listed(row.takenDown) +
                          (row.takenDown.size() == 1 ? " runs" : " run") + " and would be stopped by the start of " +
                          row.start + ".\n");
        }
        EXPECT_EQ(direct::activeState(row.start), "inactive");
        for (const auto& unit : row.takenDown)
            EXPECT_EQ(direct::activeState(unit), "active") << unit;

        // What systemd makes of the same start: every service named goes down for it.
        ASSERT_TRUE(direct::start(row.start));
        EXPECT_TRUE(direct::waitFor(row.start, "active"));
        for (const auto& unit : row.takenDown)
            EXPECT_TRUE(direct::waitFor(unit, "inactive")) << unit;
        stopAll({row.start, "varnok-con-conflicts.service", "varnok-con-between.target", "varnok-con-between.socket"});
        stopAll(row.running);
    }
}

TEST_F(SystemdStartSet, AStartThatStopsNoRunningServiceGoesAhead) {
    const struct {
        const char* kind;
        std::string start;
        std::vector<std::string> running;  // started first, in order
        std::vector<std::string> stopped;  // then stopped again
        std::vector<std::string> runOn;    // after the start
        bool startsUp = true;              // systemd carries the start out
    } rows[] = {
        {"Conflicts= a stopped service", "varnok-con-conflicts.service", {}, {}, {}},
        // Its start is dropped, with the conflict that its Wants= would bring in.
        {"Requires= a running service that wants one that conflicts", "varnok-con-through-running.service",
         {"varnok-con-running.service", base}, {"varnok-con-conflicts.service"},
         {"varnok-con-running.service", base}},
        // It checks that a unit is up and pulls in nothing: the start fails, and stops nothing.
        {"Requisite= what conflicts", "varnok-con-requisite.service", {base}, {}, {base}, false},
        {"Conflicts= a target alone", "varnok-con-target-alone.service", {"varnok-con-alone.target"}, {}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kind);
        for (const auto& unit : row.running)
            ASSERT_TRUE(startAll({unit}));
        stopAll(row.stopped);
        {
            Service service(row.start);
            ASSERT_TRUE(service) << service.error();
            EXPECT_EQ(service.start(), 0u) << layer::errorText(GetLastError());
        }
        if (row.startsUp) {
            EXPECT_TRUE(direct::waitFor(row.start, "active"));
        }
        for (const auto& unit : row.runOn)
            EXPECT_EQ(direct::activeState(unit), "active") << unit;
        stopAll({row.start, "varnok-con-conflicts.service"});
        stopAll(row.running);
    }
}

} // namespace
