#include "win32/systemd/start_set.h"

#include "win32/systemd/bus.h"
#include "win32/systemd/unit_calls.h"

#include <optional>
#include <utility>

namespace win32::systemd {
namespace {

// A start of the unit is a start of these (the atoms "pull in start" and "pull in start ignored"
// in systemd's sources).
constexpr std::array<const char*, 4> pullsIn = {"Requires", "BindsTo", "Wants", "Upholds"};
// A start of the unit is a stop of these ("pull in stop", "pull in stop ignored").
constexpr std::array<const char*, 2> conflicts = {"Conflicts", "ConflictedBy"};

} // namespace

StartSet::StartSet(Exchange& exchange, const std::string& name, const std::string& path)
    : anchorLinks_(askLinks(exchange, path)), seen_{name} {}

StartSet::LinkCalls StartSet::askLinks(Exchange& exchange, const std::string& path) {
    return {askProperties(exchange, path, pullsIn), askProperties(exchange, path, conflicts)};
}

Outcome StartSet::readLinks(const Exchange& exchange, const LinkCalls& calls, std::set<std::string>& pulledIn) {
    if (Outcome read = readUnitLists(exchange, calls.pullsIn, pullsIn, pulledIn); !read)
        return read;
    return readUnitLists(exchange, calls.conflicts, conflicts, conflicting_);
}

Outcome StartSet::walk(const Exchange& exchange, Bus& bus) {
    std::set<std::string> pulledIn;
    if (Outcome read = readLinks(exchange, anchorLinks_, pulledIn); !read)
        return read;
    // What the unit's own conflicts stop is known now: its first step goes with the next step of
    // the start, whose further conflicts join it after.
    bool stopBegun = false;
    for (;;) {
        std::vector<std::string> next;
        for (const auto& unit : pulledIn)
            if (seen_.insert(unit).second)
                next.push_back(unit);
        if (next.empty())
            break;
        pulledIn.clear();
        Exchange step(bus);
        const UnitVisit<LinkCalls> visit = askVisit<LinkCalls>(step, next, askLinks);
        std::optional<StopSet::FirstStep> stop;
        if (!std::exchange(stopBegun, true) && !conflicting_.empty())
            stop = stops_.askFirstStep(step, {conflicting_.begin(), conflicting_.end()});
        if (Outcome sent = step.run(); !sent)
            return sent;
        if (Outcome visited = readVisit<LinkCalls>(step, visit, [&](const std::string&, const UnitState& state,
                                                                    const Exchange& exchange, const LinkCalls& links) {
                return startIsRedundant(state) ? Outcome::ok() : readLinks(exchange, links, pulledIn);
            });
            !visited)
            return visited;
        if (stop)
            if (Outcome read = stops_.readFirstStep(step, *stop); !read)
                return read;
    }
    if (conflicting_.empty())
        return Outcome::ok();
    return stops_.walkFrom(bus, {conflicting_.begin(), conflicting_.end()});
}

} // namespace win32::systemd
