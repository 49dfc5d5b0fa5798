// startServiceThread: the start request and the wait for the service to run.
#include "tests/workers/worker_scenario.h"

#include <gtest/gtest.h>

namespace workers {
namespace {

using sim::Checkpoint;

// A stopped service whose start begins `phase`.
sim::Service startingWith(sim::Phase phase) {
    return {.name = service, .onStart = phase};
}

// A start pending for good with a constant checkpoint: the wait ends on the first pass in which
// more than `hint` ms have gone by, so `passes` sleeps of `sleep` ms each.
Scenario stalled(std::string title, DWORD hint, int passes, DWORD sleep) {
    return {
        .title = std::move(title),
        .worker = startServiceThread,
        .services = {startingWith({.waitHint = hint, .checkpoint = Checkpoint::Constant})},
        .result = ResultNotRunning,
        .calls = opened() + started() + queries(1 + passes),
        .sleeps = repeated(passes, sleep),
    };
}

const Scenario startScenarios[] = {
    {
        .title = "AlreadyRunningIsNotWaitedFor",
        .worker = startServiceThread,
        .services = {{.name = service, .state = SERVICE_RUNNING}},
        .result = ResultAlreadyRunning,
        .calls = opened() + started(),
    },
    {
        .title = "RefusedStartIsReported",
        .worker = startServiceThread,
        .services = {{.name = service, .refuseStart = ERROR_SERVICE_DISABLED}},
        .result = ResultReported,
        .calls = opened() + started(),
        .boxes = {refusalBox("The service is disabled and cannot be started.")},
    },
    {
        .title = "RefusalWithoutASystemTextNamesTheCode",
        .worker = startServiceThread,
        .services = {{.name = service, .refuseStart = 1067}},
        .result = ResultReported,
        .calls = opened() + started(),
        .boxes = {unknownErrorBox(1067)},
    },
    {
        .title = "FailedFirstQueryIsReported",
        .worker = startServiceThread,
        .services = {{.name = service, .failQueryNumber = 1}},
        .result = ResultReported,
        .calls = opened() + started() + queries(1),
        .boxes = {refusalBox("The service manager could not carry out the request.")},
    },
    {
        .title = "RunningAtTheFirstQueryTakesNoSleep",
        .worker = startServiceThread,
        .services = {{.name = service}},
        .result = ResultDone,
        .calls = opened() + started() + queries(1),
    },
    {
        .title = "StoppedAtTheFirstQueryTakesNoSleep",
        .worker = startServiceThread,
        .services = {startingWith({.then = SERVICE_STOPPED, .durationMs = 0})},
        .result = ResultNotRunning,
        .calls = opened() + started() + queries(1),
    },
    // A pass sleeps a tenth of the hint, 200 to 2000 ms; an elapsed time equal to the hint
    // (2000, 20000, 50000) does not yet end the wait.
    stalled("Hint0EndsAfterOnePassOf200", 0, 1, 200),
    stalled("Hint1999SleepsTheShortestPass", 1999, 10, 200),
    stalled("Hint2000SleepsTheShortestPass", 2000, 11, 200),
    stalled("Hint2001SleepsTheShortestPass", 2001, 11, 200),
    stalled("Hint19999SleepsATenthRoundedDown", 19999, 11, 1999),
    stalled("Hint20000SleepsTheLongestPass", 20000, 11, 2000),
    stalled("Hint50000SleepsTheLongestPass", 50000, 26, 2000),
    {
        .title = "RunningWithinTheHintEndsTheWait",
        .worker = startServiceThread,
        .services = {startingWith({.waitHint = 5000, .checkpoint = Checkpoint::Constant, .durationMs = 1000})},
        .result = ResultDone,
        .calls = opened() + started() + queries(3),
        .sleeps = repeated(2, 500),
    },
    {
        .title = "RisingCheckpointKeepsItWaitingPastTheHint",
        .worker = startServiceThread,
        .services = {startingWith({.waitHint = 0, .durationMs = 10'000})},
        .result = ResultDone,
        .calls = opened() + started() + queries(51),
        .sleeps = repeated(50, 200),
    },
    {
        .title = "RisingCheckpointNeverEndsTheWait",
        .worker = startServiceThread,
        .services = {startingWith({.waitHint = 0})},
        .result = terminated,
        .calls = opened() + started() + queries(101),
        .sleeps = repeated(100, 200),
    },
    {
        // Progress at 200..800 ms; the hint then runs from 800 ms, not from the start.
        .title = "ProgressRestartsTheWaitPeriod",
        .worker = startServiceThread,
        .services = {startingWith({.waitHint = 1000, .lastCheckpoint = 5})},
        .result = ResultNotRunning,
        .calls = opened() + started() + queries(11),
        .sleeps = repeated(10, 200),
    },
    {
        // The tick counter passes 2^32 on the second pass; the period still lasts 1000 ms.
        .title = "TickWrapDuringTheWait",
        .worker = startServiceThread,
        .services = {startingWith({.waitHint = 1000, .checkpoint = Checkpoint::Constant})},
        .tickAtStart = 0xFFFF'FF00,
        .result = ResultNotRunning,
        .calls = opened() + started() + queries(7),
        .sleeps = repeated(6, 200),
    },
    {
        // The service is running by the failed query, but the worker only knows the state before.
        .title = "FailedQueryInTheWaitEndsItUnreported",
        .worker = startServiceThread,
        .services = {{.name = service,
                      .onStart = sim::Phase{.waitHint = 5000, .durationMs = 500},
                      .failQueryNumber = 2}},
        .result = ResultNotRunning,
        .calls = opened() + started() + queries(2),
        .sleeps = {500},
    },
};

class StartWorker : public testing::TestWithParam<Scenario> {};

TEST_P(StartWorker, Run) {
    run(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Scenarios, StartWorker, testing::ValuesIn(startScenarios),
                         [](const auto& info) { return info.param.title; });

} // namespace
} // namespace workers
