// The timed run the window gives each operation, on real threads and real time in short steps:
// the countdown's calls, the worker's own result, the timeout's termination and a thread that
// cannot be made.
#include "service/timed_run.h"
#include "winapi/seams.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace {

std::atomic<const char*> nameReceived{nullptr};
std::atomic<bool> mayEnd{false};

DWORD WINAPI endsAtOnce(LPVOID name) {
    nameReceived = static_cast<const char*>(name);
    return ResultAlreadyRunning;
}

DWORD WINAPI neverEnds(LPVOID) {
    for (;;)
        Sleep(5);  // a termination unwinds it from here
}

DWORD WINAPI endsWhenAllowed(LPVOID) {
    while (!mayEnd)
        Sleep(1);
    return ResultDone;
}

struct Observed {
    TimedRun run;
    std::vector<double> remaining;  // what each countdown call was given
    std::vector<std::string> events;  // "step" and "timing out", in order
    DWORD finalExitCode = 0;          // once the thread has ended
};

Observed observe(LPTHREAD_START_ROUTINE worker, const char* name, DWORD timeoutMs, DWORD stepMs,
                 int goOnFor = -1) {
    Observed seen;
    seen.run = runTimed(worker, name,
                        {
                            .timeoutMs = timeoutMs,
                            .stepMs = stepMs,
                            .stillRunning =
                                [&](double remaining) {
                                    seen.remaining.push_back(remaining);
                                    seen.events.push_back("step");
                                    mayEnd = true;
                                    return goOnFor < 0 || int(seen.remaining.size()) < goOnFor;
                                },
                            .timingOut = [&] { seen.events.push_back("timing out"); },
                        });
    if (seen.run.thread) {
        EXPECT_EQ(WaitForSingleObject(seen.run.thread, 5000), WAIT_OBJECT_0) << "the worker did not end";
        GetExitCodeThread(seen.run.thread, &seen.finalExitCode);
        CloseHandle(seen.run.thread);
    }
    return seen;
}

TEST(TimedRun, AWorkerThatEndsAtOnceGivesItsResultWithNoCountdown) {
    const char name[] = "svc";
    const Observed seen = observe(endsAtOnce, name, 200, 50);
    ASSERT_NE(seen.run.thread, nullptr);
    EXPECT_EQ(nameReceived.load(), name);  // the caller's text itself, not a copy
    EXPECT_EQ(seen.run.exitCode, ResultAlreadyRunning);
    EXPECT_TRUE(seen.events.empty());
    EXPECT_EQ(seen.finalExitCode, ResultAlreadyRunning);
}

TEST(TimedRun, AWorkerThatOutlastsTheTimeoutIsCountedDownThenTerminated) {
    // Every step counts down from the whole timeout to one step; then the termination.
    const Observed seen = observe(neverEnds, "svc", 100, 25);
    EXPECT_EQ(seen.remaining, (std::vector<double>{0.1, 0.075, 0.05, 0.025}));
    EXPECT_EQ(seen.events, (std::vector<std::string>{"step", "step", "step", "step", "timing out"}));
    EXPECT_EQ(seen.run.exitCode, DWORD(STILL_ACTIVE));
    EXPECT_EQ(seen.finalExitCode, 999999u);  // by its value: what a terminated worker's thread reads
}

TEST(TimedRun, TheCountdownCanEndTheWaitEarly) {
    const Observed seen = observe(neverEnds, "svc", 10'000, 25, 2);
    EXPECT_EQ(seen.events, (std::vector<std::string>{"step", "step", "timing out"}));
    EXPECT_EQ(seen.run.exitCode, DWORD(STILL_ACTIVE));
    EXPECT_EQ(seen.finalExitCode, terminatedExitCode);
}

TEST(TimedRun, AWorkerThatEndsInALaterStepGivesItsOwnResult) {
    mayEnd = false;  // until the first step has been counted
    const Observed seen = observe(endsWhenAllowed, "svc", 1000, 500);
    EXPECT_EQ(seen.remaining, std::vector<double>{1});
    EXPECT_EQ(seen.run.exitCode, ResultDone);
    EXPECT_EQ(seen.finalExitCode, ResultDone);
}

TEST(TimedRun, AThreadThatCannotBeMadeIsNoRunAndSaysWhy) {
    win32::seams::failThreadCreation(ERROR_NOT_ENOUGH_MEMORY);
    const Observed seen = observe(endsAtOnce, "svc", 1000, 500);
    win32::seams::failThreadCreation(0);
    EXPECT_EQ(seen.run.thread, nullptr);
    EXPECT_EQ(seen.run.error, DWORD(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_TRUE(seen.events.empty());
}

} // namespace
