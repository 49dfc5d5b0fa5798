// What a start stops: every unit that systemd's transaction for the start takes down on its way.
//
// systemd carries a start from a unit to the units it names in Requires=, BindsTo=, Wants= and
// Upholds= (on the bus under the same names), through units of every type. It drops the start of
// a unit that is up already, and with it every job that only that one brought in: a start is not
// carried through a unit that runs. Each unit that it does start stops the units it conflicts
// with, both ways (Conflicts=, on the bus Conflicts and ConflictedBy), and each of those stops is
// carried on as any stop is (StopSet). Requisite= only checks that a unit is up and pulls in
// nothing. docs/systemd-dependencies.md shows each rule against a real manager.
#pragma once

#include "win32/contract/manager.h"
#include "win32/systemd/stop_set.h"

#include <array>
#include <cstddef>
#include <set>
#include <string>
#include <vector>

namespace win32::systemd {

class Bus;
class Exchange;

class StartSet {
public:
    // Adds to `exchange` what the walk needs to know of the unit `name` at `path` that is to be
    // started, so that it goes with the caller's own calls.
    StartSet(Exchange& exchange, const std::string& name, const std::string& path);

    // Once `exchange` has run: one exchange for each step the start is carried, the first step of
    // what the unit's conflicts stop going with the first of them; then the rest of that walk.
    Outcome walk(const Exchange& exchange, Bus& bus);

    // The services the start would stop while they run or are about to, sorted.
    std::vector<std::string> runningServices() const { return stops_.runningServices(); }

private:
    // The calls that ask one unit for its links.
    struct LinkCalls {
        std::array<std::size_t, 4> pullsIn;    // the units its start is carried to
        std::array<std::size_t, 2> conflicts;  // the units its start stops
    };
    static LinkCalls askLinks(Exchange& exchange, const std::string& path);
    Outcome readLinks(const Exchange& exchange, const LinkCalls& calls, std::set<std::string>& pulledIn);

    LinkCalls anchorLinks_;
    std::set<std::string> seen_;         // every unit the start reached
    std::set<std::string> conflicting_;  // the units that the units it starts conflict with
    StopSet stops_;
};

} // namespace win32::systemd
