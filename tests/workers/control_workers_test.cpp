// stopServiceThread, pauseServiceThread and continueServiceThread: the status first, a wait for
// an operation already pending, the control and the polls for the target state.
#include "tests/workers/worker_scenario.h"

#include <gtest/gtest.h>

namespace workers {
namespace {

constexpr DWORD stop = SERVICE_CONTROL_STOP;
constexpr DWORD pause = SERVICE_CONTROL_PAUSE;
constexpr DWORD resume = SERVICE_CONTROL_CONTINUE;  // "continue" is taken

const std::string queryFailed = "The service manager could not carry out the request.";

sim::Service in(DWORD state) {
    return {.name = service, .state = state};
}

// A pending phase of `state` ending in `then` after `durationMs`, with a wait hint.
sim::Phase pending(DWORD state, DWORD then, DWORD waitHint, std::uint64_t durationMs = sim::endless) {
    return {.state = state, .then = then, .waitHint = waitHint, .durationMs = durationMs};
}

sim::Service stoppingWith(sim::Phase phase) {
    sim::Service service = in(SERVICE_RUNNING);
    service.onStop = phase;
    return service;
}

sim::Service pausingWith(sim::Phase phase) {
    sim::Service service = in(SERVICE_RUNNING);
    service.onPause = phase;
    return service;
}

sim::Service continuingWith(sim::Phase phase) {
    sim::Service service = in(SERVICE_PAUSED);
    service.onContinue = phase;
    return service;
}

sim::Service with(sim::Service service, void (*change)(sim::Service&)) {
    change(service);
    return service;
}

const Scenario stopScenarios[] = {
    {
        .title = "StopOfAStoppedServiceSendsNoControl",
        .worker = stopServiceThread,
        .services = {in(SERVICE_STOPPED)},
        .result = ResultAlreadyStopped,
        .calls = opened() + queries(1),
    },
    {
        // Stopped at once: the control's own record reads the target.
        .title = "StopOfAPausedServiceSendsTheControl",
        .worker = stopServiceThread,
        .services = {in(SERVICE_PAUSED)},
        .result = ResultDone,
        .calls = opened() + queries(1) + controlled(stop),
    },
    {
        .title = "StopPollsEvery100msNotByTheHint",
        .worker = stopServiceThread,
        .services = {stoppingWith(pending(SERVICE_STOP_PENDING, SERVICE_STOPPED, 5000, 300))},
        .result = ResultDone,
        .calls = opened() + queries(1) + controlled(stop) + queries(3),
        .sleeps = repeated(3, 100),
    },
    {
        .title = "StopPendingSleepsTheWholeHint",
        .worker = stopServiceThread,
        .services = {stoppingWith(pending(SERVICE_STOP_PENDING, SERVICE_STOPPED, 50'000, 120'000))},
        .controlBeforehand = stop,
        .result = ResultDone,
        .calls = opened() + queries(4),
        .sleeps = repeated(3, 50'000),
    },
    {
        // A hint shorter than a poll is taken in full too: only a hint of 0 needs a floor.
        .title = "StopPendingSleepsAShortHintInFull",
        .worker = stopServiceThread,
        .services = {stoppingWith(pending(SERVICE_STOP_PENDING, SERVICE_STOPPED, 50, 120))},
        .controlBeforehand = stop,
        .result = ResultDone,
        .calls = opened() + queries(4),
        .sleeps = repeated(3, 50),
    },
    {
        // Not back to back: that would spin a core and flood the manager until the timeout.
        .title = "StopPendingWithHint0WaitsAPollBetweenQueries",
        .worker = stopServiceThread,
        .services = {in(SERVICE_STOP_PENDING)},
        .result = terminated,
        .calls = opened() + queries(6),
        .sleeps = repeated(5, 100),
    },
    {
        // The stop under way ends with the service running again: the worker asks once more.
        .title = "StopPendingEndingElsewhereSendsTheControl",
        .worker = stopServiceThread,
        .services = {with(stoppingWith(pending(SERVICE_STOP_PENDING, SERVICE_RUNNING, 300, 800)),
                          [](sim::Service& s) { s.controlReply = recordIn(SERVICE_STOPPED); })},
        .controlBeforehand = stop,
        .result = ResultDone,
        .calls = opened() + queries(4) + controlled(stop),
        .sleeps = repeated(3, 300),
    },
    {
        .title = "StopPendingFailedQueryIsReported",
        .worker = stopServiceThread,
        .services = {with(stoppingWith(pending(SERVICE_STOP_PENDING, SERVICE_STOPPED, 400)),
                          [](sim::Service& s) { s.failQueryNumber = 2; })},
        .controlBeforehand = stop,
        .result = ResultReported,
        .calls = opened() + queries(2),
        .sleeps = {400},
        .boxes = {refusalBox(queryFailed)},
    },
    {
        .title = "StopPollFailedQueryIsReported",
        .worker = stopServiceThread,
        .services = {with(stoppingWith(pending(SERVICE_STOP_PENDING, SERVICE_STOPPED, 400)),
                          [](sim::Service& s) { s.failQueryNumber = 2; })},
        .result = ResultReported,
        .calls = opened() + queries(1) + controlled(stop) + queries(1),
        .sleeps = {100},
        .boxes = {refusalBox(queryFailed)},
    },
    {
        .title = "StopThatNeverStopsPollsUntilTerminated",
        .worker = stopServiceThread,
        .services = {stoppingWith(pending(SERVICE_STOP_PENDING, SERVICE_STOPPED, 400))},
        .result = terminated,
        .calls = opened() + queries(1) + controlled(stop) + queries(10),
        .sleeps = repeated(10, 100),
    },
    {
        .title = "StopWithDependentsRunning",
        .worker = stopServiceThread,
        .services = {with(in(SERVICE_RUNNING), [](sim::Service& s) { s.dependentsRunning = true; })},
        .result = ResultDependentsRunning,
        .calls = opened() + queries(1) + controlled(stop),
    },
    {
        .title = "StopRefusedAsUnsupportedIsReported",
        .worker = stopServiceThread,
        .services = {with(in(SERVICE_RUNNING), [](sim::Service& s) { s.accepted = SERVICE_ACCEPT_PAUSE_CONTINUE; })},
        .result = ResultReported,
        .calls = opened() + queries(1) + controlled(stop),
        .boxes = {errorBox("The service does not accept this control.")},
    },
    {
        .title = "StopRefusedAsNotActiveIsReported",
        .worker = stopServiceThread,
        .services = {with(in(SERVICE_RUNNING),
                          [](sim::Service& s) { s.refuseControl = {{stop, ERROR_SERVICE_NOT_ACTIVE}}; })},
        .result = ResultReported,
        .calls = opened() + queries(1) + controlled(stop),
        .boxes = {refusalBox("The service is not running.")},
    },
    {
        .title = "StopRefusedWithoutASystemText",
        .worker = stopServiceThread,
        .services = {with(in(SERVICE_RUNNING), [](sim::Service& s) { s.refuseControl = {{stop, 1067}}; })},
        .result = ResultReported,
        .calls = opened() + queries(1) + controlled(stop),
        .boxes = {unknownErrorBox(1067)},
    },
    {
        .title = "StopFailedFirstQueryIsReported",
        .worker = stopServiceThread,
        .services = {with(in(SERVICE_RUNNING), [](sim::Service& s) { s.failQueryNumber = 1; })},
        .result = ResultReported,
        .calls = opened() + queries(1),
        .boxes = {refusalBox(queryFailed)},
    },
};

const Scenario pauseScenarios[] = {
    {
        .title = "PauseOfAPausedService",
        .worker = pauseServiceThread,
        .services = {in(SERVICE_PAUSED)},
        .result = ResultAlreadyPaused,
        .calls = opened() + queries(1),
    },
    {
        .title = "PauseReadInTheControlRecordTakesNoSleep",
        .worker = pauseServiceThread,
        .services = {in(SERVICE_RUNNING)},
        .result = ResultDone,
        .calls = opened() + queries(1) + controlled(pause),
    },
    {
        .title = "PausePollsEvery100ms",
        .worker = pauseServiceThread,
        .services = {pausingWith(pending(SERVICE_PAUSE_PENDING, SERVICE_PAUSED, 5000, 250))},
        .result = ResultDone,
        .calls = opened() + queries(1) + controlled(pause) + queries(3),
        .sleeps = repeated(3, 100),
    },
    {
        .title = "PausePendingPollsEvery100msNotByTheHint",
        .worker = pauseServiceThread,
        .services = {pausingWith(pending(SERVICE_PAUSE_PENDING, SERVICE_PAUSED, 5000, 250))},
        .controlBeforehand = pause,
        .result = ResultDone,
        .calls = opened() + queries(4),
        .sleeps = repeated(3, 100),
    },
    {
        .title = "PausePendingEndingElsewhereSendsTheControl",
        .worker = pauseServiceThread,
        .services = {with(pausingWith(pending(SERVICE_PAUSE_PENDING, SERVICE_RUNNING, 5000, 250)),
                          [](sim::Service& s) { s.controlReply = recordIn(SERVICE_PAUSED); })},
        .controlBeforehand = pause,
        .result = ResultDone,
        .calls = opened() + queries(4) + controlled(pause),
        .sleeps = repeated(3, 100),
    },
    {
        .title = "PausePendingFailedQueryIsReported",
        .worker = pauseServiceThread,
        .services = {with(pausingWith(pending(SERVICE_PAUSE_PENDING, SERVICE_PAUSED, 5000)),
                          [](sim::Service& s) { s.failQueryNumber = 3; })},
        .controlBeforehand = pause,
        .result = ResultReported,
        .calls = opened() + queries(3),
        .sleeps = repeated(2, 100),
        .boxes = {refusalBox(queryFailed)},
    },
    {
        .title = "PausePollFailedQueryIsReported",
        .worker = pauseServiceThread,
        .services = {with(pausingWith(pending(SERVICE_PAUSE_PENDING, SERVICE_PAUSED, 5000)),
                          [](sim::Service& s) { s.failQueryNumber = 3; })},
        .result = ResultReported,
        .calls = opened() + queries(1) + controlled(pause) + queries(2),
        .sleeps = repeated(2, 100),
        .boxes = {refusalBox(queryFailed)},
    },
    {
        .title = "PauseThatNeverPausesPollsUntilTerminated",
        .worker = pauseServiceThread,
        .services = {pausingWith(pending(SERVICE_PAUSE_PENDING, SERVICE_PAUSED, 5000))},
        .result = terminated,
        .calls = opened() + queries(1) + controlled(pause) + queries(10),
        .sleeps = repeated(10, 100),
    },
    {
        .title = "PauseWithDependentsRunning",
        .worker = pauseServiceThread,
        .services = {with(in(SERVICE_RUNNING),
                          [](sim::Service& s) { s.refuseControl = {{pause, ERROR_DEPENDENT_SERVICES_RUNNING}}; })},
        .result = ResultDependentsRunning,
        .calls = opened() + queries(1) + controlled(pause),
    },
    {
        .title = "PauseNotAccepted",
        .worker = pauseServiceThread,
        .services = {with(in(SERVICE_RUNNING), [](sim::Service& s) { s.accepted = SERVICE_ACCEPT_STOP; })},
        .result = ResultNotSupported,
        .calls = opened() + queries(1) + controlled(pause),
    },
    {
        .title = "PauseOfAStoppedService",
        .worker = pauseServiceThread,
        .services = {in(SERVICE_STOPPED)},
        .result = ResultNotRunning,
        .calls = opened() + queries(1) + controlled(pause),
    },
    {
        .title = "PauseRefusedOtherwiseIsReported",
        .worker = pauseServiceThread,
        .services = {with(in(SERVICE_RUNNING),
                          [](sim::Service& s) { s.refuseControl = {{pause, ERROR_SERVICE_CANNOT_ACCEPT_CTRL}}; })},
        .result = ResultReported,
        .calls = opened() + queries(1) + controlled(pause),
        .boxes = {refusalBox("The service cannot accept controls now.")},
    },
    {
        .title = "PauseFailedFirstQueryIsReported",
        .worker = pauseServiceThread,
        .services = {with(in(SERVICE_RUNNING), [](sim::Service& s) { s.failQueryNumber = 1; })},
        .result = ResultReported,
        .calls = opened() + queries(1),
        .boxes = {refusalBox(queryFailed)},
    },
};

const Scenario continueScenarios[] = {
    {
        .title = "ContinueOfARunningService",
        .worker = continueServiceThread,
        .services = {in(SERVICE_RUNNING)},
        .result = ResultAlreadyRunning,
        .calls = opened() + queries(1),
    },
    {
        .title = "ContinueReadInTheControlRecordTakesNoSleep",
        .worker = continueServiceThread,
        .services = {in(SERVICE_PAUSED)},
        .result = ResultDone,
        .calls = opened() + queries(1) + controlled(resume),
    },
    {
        .title = "ContinuePollsEvery100ms",
        .worker = continueServiceThread,
        .services = {continuingWith(pending(SERVICE_CONTINUE_PENDING, SERVICE_RUNNING, 5000, 250))},
        .result = ResultDone,
        .calls = opened() + queries(1) + controlled(resume) + queries(3),
        .sleeps = repeated(3, 100),
    },
    {
        .title = "ContinuePendingPollsEvery100msNotByTheHint",
        .worker = continueServiceThread,
        .services = {continuingWith(pending(SERVICE_CONTINUE_PENDING, SERVICE_RUNNING, 5000, 250))},
        .controlBeforehand = resume,
        .result = ResultDone,
        .calls = opened() + queries(4),
        .sleeps = repeated(3, 100),
    },
    {
        .title = "ContinuePendingEndingElsewhereSendsTheControl",
        .worker = continueServiceThread,
        .services = {with(continuingWith(pending(SERVICE_CONTINUE_PENDING, SERVICE_PAUSED, 5000, 250)),
                          [](sim::Service& s) { s.controlReply = recordIn(SERVICE_RUNNING); })},
        .controlBeforehand = resume,
        .result = ResultDone,
        .calls = opened() + queries(4) + controlled(resume),
        .sleeps = repeated(3, 100),
    },
    {
        .title = "ContinuePendingFailedQueryIsReported",
        .worker = continueServiceThread,
        .services = {with(continuingWith(pending(SERVICE_CONTINUE_PENDING, SERVICE_RUNNING, 5000)),
                          [](sim::Service& s) { s.failQueryNumber = 2; })},
        .controlBeforehand = resume,
        .result = ResultReported,
        .calls = opened() + queries(2),
        .sleeps = {100},
        .boxes = {refusalBox(queryFailed)},
    },
    {
        .title = "ContinuePollFailedQueryIsReported",
        .worker = continueServiceThread,
        .services = {with(continuingWith(pending(SERVICE_CONTINUE_PENDING, SERVICE_RUNNING, 5000)),
                          [](sim::Service& s) { s.failQueryNumber = 2; })},
        .result = ResultReported,
        .calls = opened() + queries(1) + controlled(resume) + queries(1),
        .sleeps = {100},
        .boxes = {refusalBox(queryFailed)},
    },
    {
        .title = "ContinueThatNeverRunsPollsUntilTerminated",
        .worker = continueServiceThread,
        .services = {continuingWith(pending(SERVICE_CONTINUE_PENDING, SERVICE_RUNNING, 5000))},
        .result = terminated,
        .calls = opened() + queries(1) + controlled(resume) + queries(10),
        .sleeps = repeated(10, 100),
    },
    {
        .title = "ContinueNotAccepted",
        .worker = continueServiceThread,
        .services = {with(in(SERVICE_PAUSED), [](sim::Service& s) { s.accepted = SERVICE_ACCEPT_STOP; })},
        .result = ResultNotSupported,
        .calls = opened() + queries(1) + controlled(resume),
    },
    {
        .title = "ContinueOfAStoppedService",
        .worker = continueServiceThread,
        .services = {in(SERVICE_STOPPED)},
        .result = ResultNotRunning,
        .calls = opened() + queries(1) + controlled(resume),
    },
    {
        // Told apart by stop and pause, not by continue.
        .title = "ContinueRefusedForDependentsIsReported",
        .worker = continueServiceThread,
        .services = {with(in(SERVICE_PAUSED),
                          [](sim::Service& s) { s.refuseControl = {{resume, ERROR_DEPENDENT_SERVICES_RUNNING}}; })},
        .result = ResultReported,
        .calls = opened() + queries(1) + controlled(resume),
        .boxes = {refusalBox("Other running services depend on this service.")},
    },
    {
        .title = "ContinueRefusedOtherwiseIsReported",
        .worker = continueServiceThread,
        .services = {with(in(SERVICE_PAUSED),
                          [](sim::Service& s) { s.refuseControl = {{resume, ERROR_SERVICE_CANNOT_ACCEPT_CTRL}}; })},
        .result = ResultReported,
        .calls = opened() + queries(1) + controlled(resume),
        .boxes = {refusalBox("The service cannot accept controls now.")},
    },
    {
        .title = "ContinueFailedFirstQueryIsReported",
        .worker = continueServiceThread,
        .services = {with(in(SERVICE_PAUSED), [](sim::Service& s) { s.failQueryNumber = 1; })},
        .result = ResultReported,
        .calls = opened() + queries(1),
        .boxes = {refusalBox(queryFailed)},
    },
};

class ControlWorkers : public testing::TestWithParam<Scenario> {};

TEST_P(ControlWorkers, Run) {
    run(GetParam());
}

const auto byTitle = [](const auto& info) { return info.param.title; };

INSTANTIATE_TEST_SUITE_P(Stop, ControlWorkers, testing::ValuesIn(stopScenarios), byTitle);
INSTANTIATE_TEST_SUITE_P(Pause, ControlWorkers, testing::ValuesIn(pauseScenarios), byTitle);
INSTANTIATE_TEST_SUITE_P(Continue, ControlWorkers, testing::ValuesIn(continueScenarios), byTitle);

} // namespace
} // namespace workers
