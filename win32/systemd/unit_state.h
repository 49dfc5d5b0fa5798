// A unit's state as systemd reports it, and the service status that the tool reads from it.
#pragma once

#include "win32/api.h"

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
// StartUnit would have nothing to do.
bool isActive(const UnitState& state);
// A unit in this state keeps the units it requires running.
bool keepsRequirementsRunning(const UnitState& state);

// The status record; `checkpoint` is the caller's count of queries during the pending phase.
SERVICE_STATUS serviceStatus(const UnitState& state, DWORD checkpoint);

} // namespace win32::systemd
