// The manager asked directly over a bus connection of its own, past the layer, as systemctl
// asks it: for units of every type, and to see what systemd itself does. Free of any test
// framework; every wait is bounded.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace direct {

// The manager's Version ("252.39-1~deb12u2"); empty when it cannot be read.
std::string managerVersion();
// Description, as the manager gives it once it has loaded the unit; empty when it cannot be read.
std::string description(const std::string& unit);
// ActiveState ("active", "inactive", ...); empty when it cannot be read.
std::string activeState(const std::string& unit);
// FreezerState ("running", "frozen", "thawing", ...); empty when it cannot be read.
std::string freezerState(const std::string& unit);
// MainPID of a service; 0 when it has none or it cannot be read.
std::uint32_t mainPid(const std::string& service);

// StartUnit / StopUnit with the mode "replace", as systemctl does; true once the job is queued.
bool start(const std::string& unit);
bool stop(const std::string& unit);
// Unit.Freeze, past the tool's checks, to bring a unit to paused where the tool may not; and
// Unit.Thaw, also the test's way out of a freeze that should not have happened.
bool freeze(const std::string& unit);
bool thaw(const std::string& unit);

// Asks the manager to re-execute itself, as `systemctl daemon-reexec` does, and returns once it
// reads no more calls, as it does while it re-executes (true), or after `bound` (false). It
// answers the request by leaving the bus and coming back.
bool reexecute(std::chrono::milliseconds bound = std::chrono::seconds(5));

// Reads the unit's ActiveState every few milliseconds until it is `state` (true) or `bound`
// has passed (false).
bool waitFor(const std::string& unit, const std::string& state,
             std::chrono::milliseconds bound = std::chrono::seconds(10));

} // namespace direct
