// startServiceThread against real starts: quick, slow with progress, stuck, failing, refused.
#include "test_service_modes.h"
#include "worker_checks.h"

namespace {

TEST(StartWorker, StartsAServiceAndEndsOnceItRuns) {
    TestService service("StartNormal", testservice::normal);
    ASSERT_TRUE(service.created()) << service.creationError();
    const WorkerOutcome outcome = runWorker(startServiceThread, service.name());
    EXPECT_EQ(outcome.result, static_cast<DWORD>(ResultDone));
    EXPECT_EQ(service.state(), SERVICE_RUNNING);
    EXPECT_TRUE(outcome.boxes.empty());
}

// Eight steps of 400 ms make a start of about 3200 ms under a hint of 1000 ms, so a worker that
// counted the hint from the beginning of the start would give up in the middle. The run time must
// reach 7 * 400 = 2800 ms, one step less than the whole start.
TEST(StartWorker, WaitsForAsLongAsTheCheckpointRises) {
    TestService service("StartSlow", testservice::slow);
    ASSERT_TRUE(service.created()) << service.creationError();
    const WorkerOutcome outcome = runWorker(startServiceThread, service.name());
    EXPECT_EQ(outcome.result, static_cast<DWORD>(ResultDone));
    EXPECT_EQ(service.state(), SERVICE_RUNNING);
    // The start lasts many wait hints; each rise of the checkpoint gave it another.
    EXPECT_GE(outcome.runMs, (testservice::slowSteps - 1) * testservice::slowStepMs);
    EXPECT_TRUE(outcome.boxes.empty());
}

// The checkpoint stays at 1 under a hint of 1000 ms, so the run must last at least 1000 - 50 = 950
// ms. The service would stay pending for up to two minutes; the destructor of TestService releases
// it at the end of the test.
TEST(StartWorker, GivesUpOnceTheCheckpointStandsStillLongerThanTheHint) {
    TestService service("StartStuck", testservice::stuck);
    ASSERT_TRUE(service.created()) << service.creationError();
    const WorkerOutcome outcome = runWorker(startServiceThread, service.name());
    EXPECT_EQ(outcome.result, static_cast<DWORD>(ResultNotRunning));
    EXPECT_GE(outcome.runMs, testservice::stuckHintMs - tickSlackMs);
    // The worker gave up, not the service.
    EXPECT_EQ(service.state(), SERVICE_START_PENDING);
    EXPECT_TRUE(outcome.boxes.empty());

    // A start still pending refuses another as already running.
    const WorkerOutcome again = runWorker(startServiceThread, service.name());
    EXPECT_EQ(again.result, static_cast<DWORD>(ResultAlreadyRunning));
    EXPECT_TRUE(again.boxes.empty());
}

// The result is the same as for a stuck start; only the state tells the two apart, here STOPPED
// after 200 ms instead of START_PENDING. A start that the manager accepted and the service then
// broke off shows no box.
TEST(StartWorker, AServiceThatStopsWhileStartingIsNotRunning) {
    TestService service("StartFailing", testservice::failStart);
    ASSERT_TRUE(service.created()) << service.creationError();
    const WorkerOutcome outcome = runWorker(startServiceThread, service.name());
    EXPECT_EQ(outcome.result, static_cast<DWORD>(ResultNotRunning));
    EXPECT_EQ(service.state(), SERVICE_STOPPED);
    EXPECT_TRUE(outcome.boxes.empty());
}

TEST(StartWorker, ARunningServiceIsAlreadyRunning) {
    TestService service("StartRunning", testservice::normal);
    ASSERT_TRUE(service.created()) << service.creationError();
    // Waiting for RUNNING keeps this case apart from the refusal during a pending start, which
    // gives the same result.
    ASSERT_TRUE(service.startAndWaitFor(SERVICE_RUNNING));
    const WorkerOutcome outcome = runWorker(startServiceThread, service.name());
    EXPECT_EQ(outcome.result, static_cast<DWORD>(ResultAlreadyRunning));
    EXPECT_TRUE(outcome.boxes.empty());
}

// Creating a disabled service succeeds; only starting it is refused. The error must arrive as one
// box with the system's text, and the final STOPPED shows that nothing was started.
TEST(StartWorker, ARefusedStartIsReported) {
    TestService::Options disabled;
    disabled.startType = SERVICE_DISABLED;
    TestService service("StartDisabled", testservice::normal, disabled);
    ASSERT_TRUE(service.created()) << service.creationError();
    const WorkerOutcome outcome = runWorker(startServiceThread, service.name());
    expectReported(outcome, ERROR_SERVICE_DISABLED);
    EXPECT_EQ(service.state(), SERVICE_STOPPED);
}

} // namespace
