// A unit's state as systemd reports it, and the service status that the tool reads from it.
#pragma once

#include "winapi/backend/windows_types.h"

#include <string>

namespace win32::systemd {

struct UnitState {
    std::string activeState;   // ActiveState: active, reloading, inactive, failed, activating, ...
    std::string freezerState;  // FreezerState: running, freezing, frozen, thawing; empty if not read
    std::string jobType;       // the type of the unit's job (start, stop, ...); empty: no job
};

// While systemd's job runs the checkpoint rises; the hint is short, so that systemd's own start
// and stop timeouts, not the worker's wait, decide when an operation has failed.
constexpr DWORD pendingWaitHint = 500;

DWORD serviceState(const UnitState& state);
bool isPending(DWORD serviceState);
// A stop would have nothing to do: systemd drops such a stop from its transaction, and with it
// every stop that only this one would have brought in. A queued job other than a stop is
// something to cancel, so a unit with one is not done with.
bool stopIsRedundant(const UnitState& state);
// A start would have nothing to do: the unit is up, with no stop under way. systemd drops such a
// start from its transaction, and with it every job that only this one would have brought in.
bool startIsRedundant(const UnitState& state);
// Taken down by a stop, the service would stop running or would not come up as it is about to.
bool isUpOrComingUp(const UnitState& state);

// The status record; `checkpoint` is the caller's count of queries during the pending phase.
SERVICE_STATUS serviceStatus(const UnitState& state, DWORD checkpoint);
SERVICE_STATUS serviceStatus(DWORD currentState, DWORD checkpoint);

// The statuses that one handle reads of its unit, query after query: the checkpoint rises while
// systemd's job runs, and a start asked for on the handle stays pending until systemd is done.
class StatusReader {
public:
    void started() { starting_ = true; }  // StartUnit has been answered
    SERVICE_STATUS read(const UnitState& state);

private:
    DWORD checkpoint_ = 0;
    bool starting_ = false;
};

} // namespace win32::systemd
