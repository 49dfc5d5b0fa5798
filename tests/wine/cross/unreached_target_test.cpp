// A control that the service accepts but whose target state does not come: the worker waits for
// as long as it takes, with no limit of its own (the runner's timeout is the limit), and ends
// when the state comes. Mode stalling holds every pending state until the driver finishes it.
#include "test_service_modes.h"
#include "worker_checks.h"

#include <memory>

namespace {

// Long enough for any limit of the worker's own to have shown (the wait hints are 1 s).
constexpr DWORD patienceMs = 2500;

struct Case {
    const char* title;
    LPTHREAD_START_ROUTINE routine;
    DWORD driverControl;  // sent before the worker runs, 0 for none
    bool pausedFirst;
    DWORD pending;
    DWORD target;
};

TEST(UnreachedTarget, TheWorkerWaitsUntilTheTargetStateComes) {
    const Case cases[] = {
        {"stop: sent by the worker", stopServiceThread, 0, false, SERVICE_STOP_PENDING, SERVICE_STOPPED},
        {"stop: already under way", stopServiceThread, SERVICE_CONTROL_STOP, false, SERVICE_STOP_PENDING,
         SERVICE_STOPPED},
        {"pause", pauseServiceThread, 0, false, SERVICE_PAUSE_PENDING, SERVICE_PAUSED},
        {"continue", continueServiceThread, 0, true, SERVICE_CONTINUE_PENDING, SERVICE_RUNNING},
    };
    // All at once: each worker has its own connection and handles, and the waits overlap.
    std::vector<std::unique_ptr<TestService>> services;
    std::vector<std::unique_ptr<WorkerThread>> workers;
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        auto& service = services.emplace_back(
            std::make_unique<TestService>("Stalled" + std::to_string(++index), testservice::stalling));
        ASSERT_TRUE(service->created()) << service->creationError();
        ASSERT_TRUE(service->startAndWaitFor(SERVICE_RUNNING));
        if (c.pausedFirst) {
            ASSERT_EQ(service->control(SERVICE_CONTROL_PAUSE), 0u);
            service->finish();
            ASSERT_TRUE(service->waitFor(SERVICE_PAUSED));
        }
        if (c.driverControl) {
            ASSERT_EQ(service->control(c.driverControl), 0u);
        }
        workers.push_back(std::make_unique<WorkerThread>(c.routine, service->name()));
        ASSERT_TRUE(workers.back()->started());
    }
    Sleep(patienceMs);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].title);
        EXPECT_EQ(workers[i]->exitCode(), static_cast<DWORD>(STILL_ACTIVE));
        EXPECT_EQ(services[i]->state(), cases[i].pending);
        services[i]->finish();
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].title);
        ASSERT_TRUE(workers[i]->wait(10000));
        EXPECT_EQ(workers[i]->exitCode(), static_cast<DWORD>(ResultDone));
        EXPECT_EQ(services[i]->state(), cases[i].target);
        EXPECT_TRUE(workers[i]->boxes().boxes().empty());
        // One control each: the stop under way was the driver's, and the worker sent none.
        EXPECT_EQ(services[i]->controlsReceived().size(), cases[i].pausedFirst ? 2u : 1u);
    }
}

} // namespace
