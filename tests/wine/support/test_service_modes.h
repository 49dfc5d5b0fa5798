// What the test service does, chosen by the first argument of its binary path (the tool starts
// services with no arguments, so the mode cannot come from StartServiceA). The driver and the
// service share these names and timings.
#pragma once

#include <windows.h>

namespace testservice {

// START_PENDING (checkpoint 1) for startMs, then RUNNING, accepting stop, pause and continue.
// Each control: its pending state for controlMs under a hint of controlHintMs, then the target
// state. Pending states accept no control. The other modes differ from this one as they say.
constexpr char normal[] = "normal";
// START_PENDING with the checkpoint rising every slowStepMs, slowSteps times, all under a wait
// hint of slowHintMs: the whole start lasts far longer than the hint.
constexpr char slow[] = "slow";
// START_PENDING with a constant checkpoint and a hint of stuckHintMs, until released; then STOPPED.
constexpr char stuck[] = "stuck";
// START_PENDING for startMs, then STOPPED with a service-specific exit code: a start that fails.
constexpr char failStart[] = "failstart";
// Running, accepts stop only: pause and continue are not accepted.
constexpr char noPause[] = "nopause";
// Running, accepts pause and continue but not stop; stops when released.
constexpr char noStop[] = "nostop";
// Once paused, accepts stop only: continue is not accepted.
constexpr char noContinue[] = "nocontinue";
// Every pending state of a control lasts lingerMs under a wait hint of lingerHintMs.
constexpr char lingering[] = "lingering";
// Every control's pending state lasts until the driver finishes it (finishPrefix): the target
// state never comes by itself.
constexpr char stalling[] = "stalling";

constexpr DWORD startMs = 200;
constexpr DWORD startHintMs = 3000;
constexpr DWORD controlMs = 300;
constexpr DWORD controlHintMs = 1000;
constexpr DWORD slowStepMs = 400;
constexpr DWORD slowSteps = 8;
constexpr DWORD slowHintMs = 1000;
constexpr DWORD stuckHintMs = 1000;
constexpr DWORD lingerMs = 1000;
constexpr DWORD lingerHintMs = 1500;
constexpr DWORD failStartExitCode = 42;
// No mode waits longer than this for the driver: a forgotten service ends by itself.
constexpr DWORD longestWaitMs = 120000;

// Events the service creates, named after it. Release: the service reports STOPPED and exits,
// whatever it is doing. Finish: a stalled pending state ends in its target state.
inline constexpr char releasePrefix[] = "Global\\VarnokTestRelease_";
inline constexpr char finishPrefix[] = "Global\\VarnokTestFinish_";

} // namespace testservice
