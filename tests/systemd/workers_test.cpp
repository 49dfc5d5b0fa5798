// The four workers, unchanged, on real units: each ends with the result its operation should have
// on systemd, and leaves the unit in the state systemd reached.
#include "tests/fixtures/systemd/layer.h"
#include "sandbox_suite.h"
#include "service/timed_run.h"
#include "service/workers.h"
#include "tests/support/sim/message_boxes.h"

namespace {

using layer::bringTo;

// Runs `worker` on `name` as the window does, with a timeout of 20 s; its exit code.
DWORD runWorker(LPTHREAD_START_ROUTINE worker, const std::string& name) {
    const TimedRun run = runTimed(worker, name.c_str(), {.timeoutMs = 20'000});
    EXPECT_NE(run.thread, nullptr);
    EXPECT_NE(run.exitCode, STILL_ACTIVE) << name << ": the worker did not end";
    if (run.thread) {
        WaitForSingleObject(run.thread, 5000);  // a terminated one unwinds first
        CloseHandle(run.thread);
    }
    return run.exitCode;
}

struct SystemdWorkers : SandboxSuite<SystemdWorkers> {
    static sandbox::Options options() { return {}; }
    sim::MessageBoxes boxes;
    void SetUp() override {
        SandboxSuite::SetUp();
        win32::seams::installMessageBoxHandler([this](const auto& call) { return boxes.show(call); });
    }
    void TearDown() override { win32::seams::installMessageBoxHandler(nullptr); }
};

TEST_F(SystemdWorkers, EndWithTheResultOfTheirOperationAndLeaveTheStateReached) {
    const struct {
        const char* operation;
        LPTHREAD_START_ROUTINE worker;
        std::string unit;
        DWORD from;
        DWORD result;
        DWORD after;
    } cases[] = {
        {"start", startServiceThread, "varnok-test-sleep.service", SERVICE_STOPPED, ResultDone, SERVICE_RUNNING},
        {"start", startServiceThread, "varnok-test-sleep.service", SERVICE_RUNNING, ResultAlreadyRunning,
         SERVICE_RUNNING},
        {"pause", pauseServiceThread, "varnok-test-sleep.service", SERVICE_RUNNING, ResultDone, SERVICE_PAUSED},
        {"pause", pauseServiceThread, "varnok-test-sleep.service", SERVICE_PAUSED, ResultAlreadyPaused,
         SERVICE_PAUSED},
        {"continue", continueServiceThread, "varnok-test-sleep.service", SERVICE_PAUSED, ResultDone,
         SERVICE_RUNNING},
        {"continue", continueServiceThread, "varnok-test-sleep.service", SERVICE_RUNNING, ResultAlreadyRunning,
         SERVICE_RUNNING},
        {"stop", stopServiceThread, "varnok-test-sleep.service", SERVICE_PAUSED, ResultDone, SERVICE_STOPPED},
        {"stop", stopServiceThread, "varnok-test-sleep.service", SERVICE_STOPPED, ResultAlreadyStopped,
         SERVICE_STOPPED},
        {"pause", pauseServiceThread, "varnok-test-sleep.service", SERVICE_STOPPED, ResultNotRunning,
         SERVICE_STOPPED},
        {"continue", continueServiceThread, "varnok-test-sleep.service", SERVICE_STOPPED, ResultNotRunning,
         SERVICE_STOPPED},
        {"start", startServiceThread, "varnok-test-slow.service", SERVICE_STOPPED, ResultDone, SERVICE_RUNNING},
        {"start", startServiceThread, "varnok-test-fail.service", SERVICE_STOPPED, ResultNotRunning,
         SERVICE_STOPPED},
        {"pause", pauseServiceThread, "varnok-test-oneshot.service", SERVICE_RUNNING, ResultNotSupported,
         SERVICE_RUNNING},
        {"start", startServiceThread, "varnok-test-nosuch.service", 0, ResultNoSuchService, 0},
    };
    for (const auto& c : cases) {
        if (c.from)
            bringTo(c.unit, c.from);
        EXPECT_EQ(runWorker(c.worker, c.unit), c.result) << c.operation << " " << c.unit << " from " << c.from;
        if (c.after) {
            EXPECT_EQ(layer::Service(c.unit).state(), c.after) << c.operation << " " << c.unit;
        }
    }
    EXPECT_TRUE(boxes.shown().empty()) << boxes.shown().front().text;
    for (const auto* unit : {"varnok-test-sleep.service", "varnok-test-slow.service", "varnok-test-oneshot.service"})
        bringTo(unit, SERVICE_STOPPED);
}

TEST_F(SystemdWorkers, StopIsRefusedWhileARunningServiceRequiresIt) {
    bringTo("varnok-test-requires-base.service", SERVICE_RUNNING);
    EXPECT_EQ(runWorker(stopServiceThread, "varnok-test-base.service"), ResultDependentsRunning);
    EXPECT_EQ(layer::Service("varnok-test-base.service").state(), SERVICE_RUNNING);
    EXPECT_TRUE(boxes.shown().empty());
    bringTo("varnok-test-requires-base.service", SERVICE_STOPPED);
    bringTo("varnok-test-base.service", SERVICE_STOPPED);
}

} // namespace
