#include "backends/systemd/unit_state.h"

#include <array>
#include <string_view>

namespace win32::systemd {
namespace {

// Jobs that make an inactive unit start (a restart of a stopped unit is a start).
constexpr std::array<std::string_view, 5> startJobs = {"start", "restart", "try-restart", "reload-or-start",
                                                       "verify-active"};

bool startsUnit(const std::string& jobType) {
    for (const auto type : startJobs)
        if (jobType == type)
            return true;
    return false;
}

} // namespace

DWORD serviceState(const UnitState& state) {
    const std::string& active = state.activeState;
    // A stop job is under way, however far it has come.
    if (state.jobType == "stop")
        return SERVICE_STOP_PENDING;
    if (active == "active" || active == "reloading") {
        if (state.freezerState == "frozen")
            return SERVICE_PAUSED;
        if (state.freezerState == "freezing")
            return SERVICE_PAUSE_PENDING;
        if (state.freezerState == "thawing")
            return SERVICE_CONTINUE_PENDING;
        return SERVICE_RUNNING;
    }
    if (active == "activating")
        return SERVICE_START_PENDING;
    if (active == "deactivating")
        return SERVICE_STOP_PENDING;
    if (active == "inactive" || active == "failed" || active == "maintenance") {
        // Right after StartUnit the unit still reads inactive while its job waits to run.
        return startsUnit(state.jobType) ? SERVICE_START_PENDING : SERVICE_STOPPED;
    }
    return 0;  // a state this code does not know reads as unknown
}

bool isPending(DWORD serviceState) {
    return serviceState == SERVICE_START_PENDING || serviceState == SERVICE_STOP_PENDING ||
           serviceState == SERVICE_PAUSE_PENDING || serviceState == SERVICE_CONTINUE_PENDING;
}

bool stopIsRedundant(const UnitState& state) {
    return (state.activeState == "inactive" || state.activeState == "failed") &&
           (state.jobType.empty() || state.jobType == "stop");
}

bool startIsRedundant(const UnitState& state) {
    return (state.activeState == "active" || state.activeState == "reloading") && state.jobType != "stop";
}

bool isUpOrComingUp(const UnitState& state) {
    const DWORD now = serviceState(state);
    return now != SERVICE_STOPPED && now != SERVICE_STOP_PENDING;
}

SERVICE_STATUS serviceStatus(const UnitState& state, DWORD checkpoint) {
    return serviceStatus(serviceState(state), checkpoint);
}

SERVICE_STATUS serviceStatus(DWORD currentState, DWORD checkpoint) {
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = currentState;
    if (status.dwCurrentState == SERVICE_RUNNING || status.dwCurrentState == SERVICE_PAUSED)
        status.dwControlsAccepted = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE;
    if (isPending(status.dwCurrentState)) {
        status.dwCheckPoint = checkpoint;
        status.dwWaitHint = pendingWaitHint;
    }
    return status;
}

SERVICE_STATUS StatusReader::read(const UnitState& state) {
    DWORD now = serviceState(state);
    // systemd thaws a unit for each start job. One that was stopped while frozen may still read
    // "thawing" from that stop, and so active and thawing once started, until its new cgroup first
    // reports: that is the start coming to its end, not a continue.
    const bool settling = starting_ && now == SERVICE_CONTINUE_PENDING;
    if (settling)
        now = SERVICE_START_PENDING;
    starting_ = starting_ && now == SERVICE_START_PENDING;
    if (!isPending(now))
        checkpoint_ = 0;
    else if (!state.jobType.empty() || settling)
        ++checkpoint_;
    return serviceStatus(now, checkpoint_);
}

} // namespace win32::systemd
