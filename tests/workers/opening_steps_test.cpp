// The two steps every worker begins with: the manager, then the service.
#include "tests/workers/worker_scenario.h"

#include <gtest/gtest.h>

namespace workers {
namespace {

struct Worker {
    std::string label;
    LPTHREAD_START_ROUTINE routine;
};

const Worker everyWorker[] = {
    {"Start", startServiceThread},
    {"Stop", stopServiceThread},
    {"Pause", pauseServiceThread},
    {"Continue", continueServiceThread},
};

std::vector<Scenario> openingScenarios() {
    std::vector<Scenario> scenarios;
    for (const Worker& worker : everyWorker) {
        const sim::Service running{.name = service, .state = SERVICE_RUNNING};
        scenarios.push_back({
            .title = worker.label + "OfAnUnknownName",
            .worker = worker.routine,
            .services = {{.name = "other", .state = SERVICE_RUNNING}},
            .result = ResultNoSuchService,
            .calls = opened(),
        });
        sim::Service guarded = running;
        guarded.refuseOpen = ERROR_ACCESS_DENIED;
        scenarios.push_back({
            .title = worker.label + "WhenTheServiceMayNotBeOpened",
            .worker = worker.routine,
            .services = {guarded},
            .result = ResultReported,
            .calls = opened(),
            .boxes = {refusalBox("Access is denied.")},
        });
        // The manager's handle is not tested: opening the service without one is what fails.
        scenarios.push_back({
            .title = worker.label + "WhenTheManagerMayNotBeOpened",
            .worker = worker.routine,
            .services = {running},
            .refuseConnect = ERROR_ACCESS_DENIED,
            .result = ResultReported,
            .calls = {"OpenSCManager"},
            .boxes = {errorBox("The handle is invalid.")},
        });
        scenarios.push_back({
            .title = worker.label + "OfTheEmptyName",
            .worker = worker.routine,
            .services = {running},
            .name = "",
            .result = ResultReported,
            .calls = {"OpenSCManager"},
            .boxes = {errorBox("The service name is invalid.")},
        });
    }
    return scenarios;
}

class OpeningSteps : public testing::TestWithParam<Scenario> {};

TEST_P(OpeningSteps, Run) {
    run(GetParam());
}

INSTANTIATE_TEST_SUITE_P(EveryWorker, OpeningSteps, testing::ValuesIn(openingScenarios()),
                         [](const auto& info) { return info.param.title; });

} // namespace
} // namespace workers
