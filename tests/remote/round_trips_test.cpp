// Over ssh every round trip costs the network's: a start and a stop send their job together with
// the reading of the state it leaves, and the status query that follows a start at once (the
// worker's) is answered from that reading.
#include "service/open_service.h"
#include "tests/remote/machine_suite.h"
#include "tests/systemd/layer.h"
#include "win32/systemd/bus_statistics.h"

namespace {

using namespace remote;
using win32::systemd::busRoundTripCount;

const std::string sleeper = "varnok-test-sleep.service";

class RemoteRoundTrips : public SharedMachineTest<RemoteRoundTrips> {};

TEST_F(RemoteRoundTrips, AStartOrAStopReadsTheStateItLeavesWithItsJob) {
    ASSERT_EQ(layer::reach(sleeper, SERVICE_STOPPED), "");
    {
        const OpenedService opened = openService(sleeper.c_str());
        ASSERT_EQ(opened.outcome, Opening::Opened) << opened.error;
        const auto trips = busRoundTripCount();
        ASSERT_TRUE(StartServiceA(opened.service.get(), 0, nullptr)) << GetLastError();
        EXPECT_EQ(busRoundTripCount() - trips, 1u) << "the start decides on the state the open read";
        SERVICE_STATUS status{};
        ASSERT_TRUE(QueryServiceStatus(opened.service.get(), &status));
        EXPECT_EQ(busRoundTripCount() - trips, 1u) << "the query after the start asked again";
        EXPECT_TRUE(status.dwCurrentState == SERVICE_START_PENDING || status.dwCurrentState == SERVICE_RUNNING)
            << status.dwCurrentState;
    }
    ASSERT_EQ(layer::reach(sleeper, SERVICE_RUNNING), "");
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
