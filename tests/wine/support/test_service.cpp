// A Win32 service whose behaviour the tests choose (see test_service_modes.h). The mode comes
// from its first start argument or else from the first argument of its binary path; a second
// binary path argument names a file to which every stop, pause and continue control it receives
// is appended, one code per line, so that the driver can tell whether a worker sent a control.
#include "test_service_modes.h"

#include <cstdio>
#include <string>

namespace {

SERVICE_STATUS_HANDLE g_handle = nullptr;
CRITICAL_SECTION g_lock;
SERVICE_STATUS g_status{};
std::string g_mode = testservice::normal;
std::string g_controlLog;
HANDLE g_wake = nullptr;     // auto-reset: the handler has queued a control
HANDLE g_release = nullptr;  // manual-reset: the driver ends a mode that no control ends
HANDLE g_finish = nullptr;   // auto-reset: the driver ends one stalled pending state
volatile LONG g_queued = 0;  // the control the service thread is to carry out, 0 for none

bool is(const char* mode) { return g_mode == mode; }

// The controls accepted in a state. Pending states accept nothing, as most services do.
DWORD acceptedIn(DWORD state) {
    switch (state) {
    case SERVICE_RUNNING:
        if (is(testservice::noPause))
            return SERVICE_ACCEPT_STOP;
        if (is(testservice::noStop))
            return SERVICE_ACCEPT_PAUSE_CONTINUE;
        return SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE;
    case SERVICE_PAUSED:
        return is(testservice::noContinue) ? SERVICE_ACCEPT_STOP : SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE;
    default:
        return 0;
    }
}

void report(DWORD state, DWORD checkPoint = 0, DWORD waitHint = 0, DWORD exitCode = NO_ERROR, DWORD specific = 0) {
    EnterCriticalSection(&g_lock);
    g_status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    g_status.dwCurrentState = state;
    g_status.dwControlsAccepted = acceptedIn(state);
    g_status.dwWin32ExitCode = exitCode;
    g_status.dwServiceSpecificExitCode = specific;
    g_status.dwCheckPoint = checkPoint;
    g_status.dwWaitHint = waitHint;
    SetServiceStatus(g_handle, &g_status);
    LeaveCriticalSection(&g_lock);
}

void logControl(DWORD control) {
    if (g_controlLog.empty())
        return;
    if (FILE* log = std::fopen(g_controlLog.c_str(), "a")) {
        std::fprintf(log, "%lu\n", static_cast<unsigned long>(control));
        std::fclose(log);
    }
}

// True when released within `ms`.
bool released(DWORD ms) { return WaitForSingleObject(g_release, ms) == WAIT_OBJECT_0; }

// Waits out a control's pending state; false when released meanwhile.
bool pendingOver() {
    if (!is(testservice::stalling))
        return !released(is(testservice::lingering) ? testservice::lingerMs : testservice::controlMs);
    const HANDLE events[] = {g_finish, g_release};
    return WaitForMultipleObjects(2, events, FALSE, testservice::longestWaitMs) == WAIT_OBJECT_0;
}

DWORD pendingHintMs() { return is(testservice::lingering) ? testservice::lingerHintMs : testservice::controlHintMs; }

DWORD WINAPI handler(DWORD control, DWORD, LPVOID, LPVOID) {
    DWORD pending = 0;
    switch (control) {
    case SERVICE_CONTROL_STOP: pending = SERVICE_STOP_PENDING; break;
    case SERVICE_CONTROL_PAUSE: pending = SERVICE_PAUSE_PENDING; break;
    case SERVICE_CONTROL_CONTINUE: pending = SERVICE_CONTINUE_PENDING; break;
    case SERVICE_CONTROL_INTERROGATE: return NO_ERROR;
    default: return ERROR_CALL_NOT_IMPLEMENTED;
    }
    logControl(control);
    // Reported before returning, so that ControlService hands the pending state back.
    report(pending, 1, pendingHintMs());
    InterlockedExchange(&g_queued, static_cast<LONG>(control));
    SetEvent(g_wake);
    return NO_ERROR;
}

// The start phase; false when the service ended in it.
bool start() {
    using namespace testservice;
    if (is(slow)) {
        for (DWORD checkPoint = 1; checkPoint <= slowSteps; ++checkPoint) {
            report(SERVICE_START_PENDING, checkPoint, slowHintMs);
            if (released(slowStepMs))
                return false;
        }
    } else if (is(stuck)) {
        report(SERVICE_START_PENDING, 1, stuckHintMs);
        released(longestWaitMs);
        return false;
    } else if (is(failStart)) {
        report(SERVICE_START_PENDING, 1, startHintMs);
        Sleep(startMs);
        report(SERVICE_STOPPED, 0, 0, ERROR_SERVICE_SPECIFIC_ERROR, failStartExitCode);
        return false;
    } else {
        report(SERVICE_START_PENDING, 1, startHintMs);
        Sleep(startMs);
    }
    report(SERVICE_RUNNING);
    return true;
}

// Carries out queued controls until stopped or released.
void serve() {
    const HANDLE events[] = {g_wake, g_release};
    for (;;) {
        if (WaitForMultipleObjects(2, events, FALSE, testservice::longestWaitMs) != WAIT_OBJECT_0)
            return;
        const auto control = static_cast<DWORD>(InterlockedExchange(&g_queued, 0));
        if (!pendingOver() || control == SERVICE_CONTROL_STOP)
            return;
        report(control == SERVICE_CONTROL_PAUSE ? SERVICE_PAUSED : SERVICE_RUNNING);
    }
}

void WINAPI serviceMain(DWORD argc, LPSTR* argv) {
    const std::string name = argc >= 1 && argv[0] ? argv[0] : "";
    if (argc >= 2 && argv[1] && argv[1][0])
        g_mode = argv[1];
    g_handle = RegisterServiceCtrlHandlerExA(name.c_str(), handler, nullptr);
    if (!g_handle)
        return;
    g_wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    g_release = CreateEventA(nullptr, TRUE, FALSE, (testservice::releasePrefix + name).c_str());
    g_finish = CreateEventA(nullptr, FALSE, FALSE, (testservice::finishPrefix + name).c_str());
    if (!g_wake || !g_release || !g_finish) {
        report(SERVICE_STOPPED, 0, 0, GetLastError());
        return;
    }
    if (start())
        serve();
    EnterCriticalSection(&g_lock);
    const bool stopped = g_status.dwCurrentState == SERVICE_STOPPED;
    LeaveCriticalSection(&g_lock);
    if (!stopped)
        report(SERVICE_STOPPED);
}

} // namespace

int main(int argc, char** argv) {
    InitializeCriticalSection(&g_lock);
    if (argc >= 2)
        g_mode = argv[1];
    if (argc >= 3)
        g_controlLog = argv[2];
    char own[] = "";  // SERVICE_WIN32_OWN_PROCESS: the dispatcher ignores the name
    SERVICE_TABLE_ENTRYA table[] = {{own, serviceMain}, {nullptr, nullptr}};
    return StartServiceCtrlDispatcherA(table) ? 0 : 1;
}
