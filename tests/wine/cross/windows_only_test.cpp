// What the Windows manager does and Wine's does not: run everywhere, skipped with the reason
// where the manager shows that it lacks the behaviour, never passed with a looser expectation.
#include "test_service_modes.h"
#include "worker_checks.h"

namespace {

TEST(WindowsOnly, StoppingAServiceWithARunningDependentIsDependentsRunning) {
    TestService base("DependedOn", testservice::normal);
    ASSERT_TRUE(base.created()) << base.creationError();
    TestService::Options options;
    options.dependencies = {base.name()};
    TestService dependent("Dependent", testservice::normal, options);
    ASSERT_TRUE(dependent.created()) << dependent.creationError();
    ASSERT_TRUE(base.startAndWaitFor(SERVICE_RUNNING));
    ASSERT_TRUE(dependent.startAndWaitFor(SERVICE_RUNNING));

    const WorkerOutcome outcome = runWorker(stopServiceThread, base.name());
    if (outcome.result == ResultDone && base.state() == SERVICE_STOPPED && dependent.state() == SERVICE_RUNNING)
        GTEST_SKIP() << "the manager stopped a service whose dependent runs: Wine has no dependency check on "
                        "stop (no ERROR_DEPENDENT_SERVICES_RUNNING, 1051)";
    EXPECT_EQ(outcome.result, static_cast<DWORD>(ResultDependentsRunning));
    EXPECT_TRUE(outcome.boxes.empty());
    EXPECT_EQ(base.state(), SERVICE_RUNNING);
    EXPECT_TRUE(base.controlsReceived().empty());
}

} // namespace
