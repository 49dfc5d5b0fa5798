// stopServiceThread, pauseServiceThread and continueServiceThread on services in every state
// they meet: each case is a service brought into a state, one worker run, and what followed,
// down to the controls the service received (so a control sent twice, or not at all, shows).
#include "test_service_modes.h"
#include "worker_checks.h"

#include <vector>

namespace {

// The state the driver brings the service into before the worker runs.
enum class Before {
    Stopped,  // never started
    Running,
    Paused,
    StopUnderWay,      // running, the driver's stop control sent and still pending
    PauseUnderWay,     // running, the driver's pause control sent and still pending
    ContinueUnderWay,  // paused, the driver's continue control sent and still pending
};

struct Case {
    const char* title;
    const char* mode;
    Before before;
    DWORD result;
    DWORD stateAfter;
    std::vector<DWORD> controls;  // every control the service received, the driver's included
    DWORD reportedCode = 0;       // the error shown in a box, 0 for none
    DWORD minRunMs = 0;
};

::testing::AssertionResult prepare(TestService& service, Before before) {
    if (!service.created())
        return ::testing::AssertionFailure() << "not created: " << service.creationError();
    if (before == Before::Stopped)
        return ::testing::AssertionSuccess();
    if (!service.startAndWaitFor(SERVICE_RUNNING))
        return ::testing::AssertionFailure() << "did not start";
    const bool paused = before == Before::Paused || before == Before::ContinueUnderWay;
    if (paused && (service.control(SERVICE_CONTROL_PAUSE) != 0 || !service.waitFor(SERVICE_PAUSED)))
        return ::testing::AssertionFailure() << "did not pause";
    struct UnderWay {
        Before before;
        DWORD control;
        DWORD pending;
    };
    constexpr UnderWay underWay[] = {
        {Before::StopUnderWay, SERVICE_CONTROL_STOP, SERVICE_STOP_PENDING},
        {Before::PauseUnderWay, SERVICE_CONTROL_PAUSE, SERVICE_PAUSE_PENDING},
        {Before::ContinueUnderWay, SERVICE_CONTROL_CONTINUE, SERVICE_CONTINUE_PENDING},
    };
    const UnderWay* sent = nullptr;
    for (const UnderWay& u : underWay)
        if (u.before == before)
            sent = &u;
    if (!sent)
        return ::testing::AssertionSuccess();
    const DWORD control = sent->control;
    const DWORD pending = sent->pending;
    SERVICE_STATUS status{};
    if (const DWORD error = service.control(control, &status))
        return ::testing::AssertionFailure() << "control " << control << " refused: " << error;
    if (status.dwCurrentState != pending)
        return ::testing::AssertionFailure() << "not pending after control " << control;
    return ::testing::AssertionSuccess();
}

void runCases(const char* group, LPTHREAD_START_ROUTINE routine, const std::vector<Case>& cases) {
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        TestService service(std::string(group) + std::to_string(++index), c.mode);
        ASSERT_TRUE(prepare(service, c.before));
        const WorkerOutcome outcome = runWorker(routine, service.name());
        if (c.reportedCode) {
            expectReported(outcome, c.reportedCode);
        } else {
            EXPECT_EQ(outcome.result, c.result);
            EXPECT_TRUE(outcome.boxes.empty());
        }
        EXPECT_EQ(service.state(), c.stateAfter);
        EXPECT_EQ(service.controlsReceived(), c.controls);
        if (c.minRunMs) {
            EXPECT_GE(outcome.runMs, c.minRunMs - tickSlackMs);
        }
    }
}

using namespace testservice;
constexpr DWORD stop = SERVICE_CONTROL_STOP;
constexpr DWORD pause = SERVICE_CONTROL_PAUSE;
constexpr DWORD resume = SERVICE_CONTROL_CONTINUE;

TEST(StopWorker, EndsInTheStoppedStateOrTellsWhyNot) {
    runCases("Stop", stopServiceThread, {
        {"running", normal, Before::Running, ResultDone, SERVICE_STOPPED, {stop}},
        {"paused: stopped like a running one", normal, Before::Paused, ResultDone, SERVICE_STOPPED, {pause, stop}},
        {"stopped: no control", normal, Before::Stopped, ResultAlreadyStopped, SERVICE_STOPPED, {}},
        // Waits out the stop under way, sleeping the whole wait hint, and sends none of its own.
        {"stop under way", lingering, Before::StopUnderWay, ResultDone, SERVICE_STOPPED, {stop}, 0, lingerHintMs},
        {"stop not accepted", noStop, Before::Running, ResultReported, SERVICE_RUNNING, {},
         ERROR_INVALID_SERVICE_CONTROL},
    });
}

TEST(PauseWorker, EndsInThePausedStateOrTellsWhyNot) {
    runCases("Pause", pauseServiceThread, {
        {"running", normal, Before::Running, ResultDone, SERVICE_PAUSED, {pause}},
        {"paused: no control", normal, Before::Paused, ResultAlreadyPaused, SERVICE_PAUSED, {pause}},
        {"stopped", normal, Before::Stopped, ResultNotRunning, SERVICE_STOPPED, {}},
        {"pause under way", lingering, Before::PauseUnderWay, ResultDone, SERVICE_PAUSED, {pause}},
        {"pause not accepted", noPause, Before::Running, ResultNotSupported, SERVICE_RUNNING, {}},
    });
}

TEST(ContinueWorker, EndsInTheRunningStateOrTellsWhyNot) {
    runCases("Continue", continueServiceThread, {
        {"paused", normal, Before::Paused, ResultDone, SERVICE_RUNNING, {pause, resume}},
        {"running: no control", normal, Before::Running, ResultAlreadyRunning, SERVICE_RUNNING, {}},
        {"stopped", normal, Before::Stopped, ResultNotRunning, SERVICE_STOPPED, {}},
        {"continue under way", lingering, Before::ContinueUnderWay, ResultDone, SERVICE_RUNNING, {pause, resume}},
        {"continue not accepted", noContinue, Before::Paused, ResultNotSupported, SERVICE_PAUSED, {pause}},
    });
}

} // namespace
