// A thousand operations in a row on a real manager: start, pause, continue and stop of a unit
// that changes state at once, some cut short by a timeout that terminates the worker wherever
// it is, some ending in a message box (the real helper) that the timeout closes. Every worker
// ends, each uncut one with the result its operation has from the state it met, and afterwards
// the process holds what it held before.
#include "service/workers.h"
#include "tests/robustness/resources.h"
#include "tests/robustness/worker_run.h"
#include "tests/support/common/eventually.h"
#include "tests/support/sim/virtual_clock.h"
#include "tests/fixtures/systemd/layer.h"
#include "tests/systemd/sandbox_suite.h"
#include "winapi/seams.h"

#include <random>
#include <thread>

namespace {

using namespace std::chrono_literals;
using robustness::runWorker;

const std::string sleeper = "varnok-test-sleep.service";
const std::string refused = "varnok-robust-refused.service";
constexpr int operations = 1000;
constexpr const char* helper = "varnok-message-box";

struct Operation {
    const char* name;
    LPTHREAD_START_ROUTINE worker;
};
constexpr Operation cycle[] = {
    {"start", startServiceThread},
    {"pause", pauseServiceThread},
    {"continue", continueServiceThread},
    {"stop", stopServiceThread},
};

// What the operation ends with when it meets the unit in `state`, one of stopped, running, paused.
DWORD expectedResult(const Operation& operation, DWORD state) {
    const std::string name = operation.name;
    if (name == "start")
        return state == SERVICE_STOPPED ? ResultDone : ResultAlreadyRunning;
    if (name == "pause")
        return state == SERVICE_RUNNING ? ResultDone : state == SERVICE_PAUSED ? ResultAlreadyPaused : ResultNotRunning;
    if (name == "continue")
        return state == SERVICE_PAUSED ? ResultDone : state == SERVICE_RUNNING ? ResultAlreadyRunning : ResultNotRunning;
    return state == SERVICE_STOPPED ? ResultAlreadyStopped : ResultDone;
}

// The unit's state once a job that a terminated worker left behind has run: 0 if it does not
// settle within the bound.
DWORD settledState(const std::string& unit) {
    DWORD state = 0;
    sim::eventually([&] {
        state = layer::Service(unit).state();
        return state == SERVICE_STOPPED || state == SERVICE_RUNNING || state == SERVICE_PAUSED;
    }, 10s);
    return state == SERVICE_STOPPED || state == SERVICE_RUNNING || state == SERVICE_PAUSED ? state : 0;
}

bool helperRunning() {
    return !robustness::childrenNamed(helper).empty();
}

struct RobustnessSoak : SandboxSuite<RobustnessSoak> {
    static sandbox::Options options() {
        sandbox::Options options;
        options.units.push_back(VARNOK_ROBUSTNESS_UNITS_DIR);
        return options;
    }
    // The workers' sleeps take no time; the manager's state changes take what they take.
    std::shared_ptr<sim::VirtualClock> clock = std::make_shared<sim::VirtualClock>();
    void SetUp() override {
        SandboxSuite::SetUp();
        setenv("QT_QPA_PLATFORM", "offscreen", 1);  // the helper's box, where nobody can close it
        win32::seams::installClock(clock);
    }
    void TearDown() override { win32::seams::installClock(nullptr); }
};

TEST_F(RobustnessSoak, AThousandOperationsEndAndLeaveNothingBehind) {
    // One of each kind first, so that what the process makes once (threads of the libraries, a
    // descriptor kept open) is there before the count.
    for (const Operation& operation : cycle)
        ASSERT_TRUE(runWorker(operation.worker, sleeper.c_str(), 10s).ended) << operation.name;
    ASSERT_TRUE(runWorker(startServiceThread, sleeper.c_str(), 1ms).ended);
    ASSERT_TRUE(runWorker(startServiceThread, refused.c_str(), 10s, helperRunning).ended);
    ASSERT_TRUE(sim::eventually([] { return !helperRunning(); }));
    const robustness::Resources before = robustness::Resources::now();

    std::minstd_rand random(20261222);  // the same mix on every run
    int cut = 0, boxes = 0, done = 0;
    for (int i = 0; i < operations; ++i) {
        if (i % 25 == 12) {
            // A box: closed by the timeout once the helper runs, or cut short before it can.
            const bool waitForBox = i % 50 == 12;
            const auto timeout = waitForBox ? std::chrono::microseconds(10s)
                                            : std::chrono::microseconds(random() % 20'000);
            bool seen = false;
            const auto run = runWorker(startServiceThread, refused.c_str(), timeout,
                                       [&] { return waitForBox && (seen = helperRunning()); });
            ASSERT_TRUE(run.ended) << i << ": a worker with a box did not end when terminated";
            if (waitForBox) {
                EXPECT_TRUE(seen) << i << ": no helper showed the box";
                EXPECT_EQ(run.exitCode, terminatedExitCode) << i;
            }
            ASSERT_TRUE(sim::eventually([] { return !helperRunning(); })) << i << ": the helper was left";
            ++boxes;
            continue;
        }
        const Operation& operation = cycle[i % 4];
        const DWORD state = settledState(sleeper);
        ASSERT_NE(state, 0u) << i << ": the unit did not settle";
        const bool cutShort = i % 5 == 3;
        const auto timeout = cutShort ? std::chrono::microseconds(random() % 4000) : std::chrono::microseconds(10s);
        const auto run = runWorker(operation.worker, sleeper.c_str(), timeout);
        ASSERT_TRUE(run.ended) << i << ": " << operation.name << " did not end when terminated";
        if (run.exitCode == terminatedExitCode) {
            ASSERT_TRUE(cutShort) << i << ": " << operation.name << " from " << state << " did not end in 10 s";
            ++cut;
            continue;
        }
        ASSERT_EQ(run.exitCode, expectedResult(operation, state)) << i << ": " << operation.name << " from " << state;
        ++done;
    }
    std::printf("%d ended, %d cut short, %d boxes\n", done, cut, boxes);
    EXPECT_GT(cut, 50);  // enough of the timeouts met a worker still at work
    EXPECT_EQ(boxes, operations / 25);
    EXPECT_GT(done, operations / 2);

    EXPECT_EQ(robustness::backTo(before), "");
    EXPECT_FALSE(helperRunning());
    win32::seams::installClock(nullptr);
    EXPECT_EQ(layer::reach(sleeper, SERVICE_STOPPED), "");  // the unit still does what it is told
}

} // namespace
