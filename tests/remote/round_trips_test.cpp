// Over ssh every round trip costs the network's: the list reads the service it will show first
// with the units it asks for, which answers the window's first report; a start and a stop send
// their job together with the reading of the state it leaves, and the status query that follows a
// start at once (the worker's) is answered from that reading. Each step asks only what the one
// before it has told: a start's walk steps, a pause's two questions of what must not be frozen.
#include "service/open_service.h"
#include "tests/remote/machine_suite.h"
#include "tests/systemd/layer.h"
#include "tests/window/window_controls.h"
#include "win32/systemd/bus_statistics.h"

namespace {

using namespace remote;
using win32::systemd::busRoundTripCount;

const std::string sleeper = "varnok-test-sleep.service";

class RemoteRoundTrips : public SharedMachineTest<RemoteRoundTrips> {};

TEST_F(RemoteRoundTrips, TheFirstReportComesWithTheList) {
    const auto trips = busRoundTripCount();
    QServiceTool tool;
    // Where the unit folders lie, with the loaded units; the units there not loaded, with the
    // first service's state.
    EXPECT_EQ(busRoundTripCount() - trips, 2u);
    WindowControls c(tool);
    const QString first = c.text();
    EXPECT_TRUE(first.contains("Current State:")) << first.toStdString();
    c.info->click();
    EXPECT_EQ(c.text(), first) << "the report read with the list is not the one asked for";
    EXPECT_EQ(boxes(), std::vector<std::string>{});
}

TEST_F(RemoteRoundTrips, EachOperationAsksWhatItsStepsNeedAtOnce) {
    ASSERT_EQ(layer::reach(sleeper, SERVICE_STOPPED), "");
    {
        const OpenedService opened = openService(sleeper.c_str());
        ASSERT_EQ(opened.outcome, Opening::Opened) << opened.error;
        const auto trips = busRoundTripCount();
        ASSERT_TRUE(StartServiceA(opened.service.get(), 0, nullptr)) << GetLastError();
        // What the start would stop, before any job: the unit's state and links; the units it
        // pulls in, with what its own conflicts stop (shutdown.target, which is down and so stops
        // nothing); then the job with the state it leaves.
        const auto started = busRoundTripCount() - trips;
        EXPECT_EQ(started, 3u);
        SERVICE_STATUS status{};
        ASSERT_TRUE(QueryServiceStatus(opened.service.get(), &status));
        EXPECT_EQ(busRoundTripCount() - trips, started) << "the query after the start asked again";
        EXPECT_TRUE(status.dwCurrentState == SERVICE_START_PENDING || status.dwCurrentState == SERVICE_RUNNING)
            << status.dwCurrentState;
    }
    ASSERT_EQ(layer::reach(sleeper, SERVICE_RUNNING), "");
    {
        const OpenedService opened = openService(sleeper.c_str());
        ASSERT_EQ(opened.outcome, Opening::Opened) << opened.error;
        auto trips = busRoundTripCount();
        SERVICE_STATUS status{};
        ASSERT_TRUE(ControlService(opened.service.get(), SERVICE_CONTROL_PAUSE, &status)) << GetLastError();
        // What must not be frozen: the processes the tool needs, with whether the unit has any;
        // then the units that hold them; Freeze; the freezer's state, which systemd gives only
        // once Freeze is answered.
        EXPECT_EQ(busRoundTripCount() - trips, 4u);
        EXPECT_EQ(status.dwCurrentState, DWORD{SERVICE_PAUSED});
        trips = busRoundTripCount();
        ASSERT_TRUE(ControlService(opened.service.get(), SERVICE_CONTROL_CONTINUE, &status)) << GetLastError();
        EXPECT_EQ(busRoundTripCount() - trips, 2u);  // Thaw; the freezer's state
        EXPECT_EQ(status.dwCurrentState, DWORD{SERVICE_RUNNING});
    }
    {
        const OpenedService opened = openService(sleeper.c_str());
        ASSERT_EQ(opened.outcome, Opening::Opened) << opened.error;
        const auto trips = busRoundTripCount();
        SERVICE_STATUS status{};
        ASSERT_TRUE(ControlService(opened.service.get(), SERVICE_CONTROL_STOP, &status)) << GetLastError();
        // Its state and links with the ssh server's unit; the units it kept up, which may now be
        // unneeded; the job with the state it leaves.
        EXPECT_EQ(busRoundTripCount() - trips, 3u);
        EXPECT_TRUE(status.dwCurrentState == SERVICE_STOP_PENDING || status.dwCurrentState == SERVICE_STOPPED)
            << status.dwCurrentState;
    }
    ASSERT_EQ(layer::reach(sleeper, SERVICE_STOPPED), "");
    EXPECT_EQ(boxes(), std::vector<std::string>{});
}

} // namespace
