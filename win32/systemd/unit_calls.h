// Calls that read many units at once: their states in one ListUnitsByNames.
#pragma once

#include "win32/contract/manager.h"
#include "win32/systemd/unit_state.h"

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace win32::systemd {

class Exchange;

// ListUnitsByNames of `names`; returns the call's index in `exchange`.
std::size_t listUnitsByNames(Exchange& exchange, const std::vector<std::string>& names);

// Its reply as each unit's active state and job, by unit name; the freezer's state is not read.
Outcome readUnitStates(const Exchange& exchange, std::size_t call, std::map<std::string, UnitState>& states);

} // namespace win32::systemd
