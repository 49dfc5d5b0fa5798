// What all four workers do alike before they touch the service: the name is opened or refused.
#include "worker_checks.h"

namespace {

TEST(AnyWorker, AnUnknownNameIsNoSuchServiceWithoutABox) {
    for (const NamedWorker& worker : allWorkers) {
        SCOPED_TRACE(worker.name);
        const WorkerOutcome outcome = runWorker(worker.routine, "VarnokTest_NotInstalled");
        EXPECT_EQ(outcome.result, static_cast<DWORD>(ResultNoSuchService));
        EXPECT_TRUE(outcome.boxes.empty());
    }
}

TEST(AnyWorker, AnEmptyNameIsReportedInABoxThatHoldsTheWorkerUntilAnswered) {
    for (const NamedWorker& worker : allWorkers) {
        SCOPED_TRACE(worker.name);
        WorkerThread thread(worker.routine, "", false);
        ASSERT_TRUE(thread.started());
        ASSERT_TRUE(thread.boxes().waitShown(10000));
        // While the box is open the worker has no result yet.
        EXPECT_FALSE(thread.wait(300));
        EXPECT_EQ(thread.exitCode(), static_cast<DWORD>(STILL_ACTIVE));
        thread.boxes().answer();
        ASSERT_TRUE(thread.wait(10000));
        WorkerOutcome outcome;
        outcome.result = thread.exitCode();
        outcome.boxes = thread.boxes().boxes();
        expectReported(outcome, ERROR_INVALID_NAME);
    }
}

} // namespace
