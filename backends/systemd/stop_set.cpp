#include "backends/systemd/stop_set.h"

#include "backends/systemd/bus.h"
#include "backends/systemd/bus_reply.h"
#include "backends/systemd/unit_calls.h"
#include "backends/systemd/unit_names.h"

#include <algorithm>
#include <utility>

namespace win32::systemd {
namespace {

// A stop of the unit is a stop of these (the atoms "propagate stop" and "propagate stop
// graceful" in systemd's sources).
constexpr std::array<const char*, 5> stopReaches = {"RequiredBy", "RequisiteOf", "BoundBy", "ConsistsOf",
                                                    "PropagatesStopTo"};
// Once the unit is down, systemd looks whether these are unneeded now.
constexpr std::array<const char*, 5> keepsUp = {"Requires", "Requisite", "Wants", "BindsTo", "Upholds"};
// A unit is unneeded once all of these are down, and no job is queued for any of them.
constexpr std::array<const char*, 5> needsIt = {"RequiredBy", "RequisiteOf", "WantedBy", "BoundBy", "UpheldBy"};

// Down, with nothing queued that would bring it up or take it down.
bool isDownAndIdle(const UnitState& state) {
    return (state.activeState == "inactive" || state.activeState == "failed") && state.jobType.empty();
}

// Units that may stop once unneeded, each with the units that need it.
using NeededBy = std::map<std::string, std::set<std::string>>;

// What says whether a unit stops once unneeded, and who needs it.
struct UnneededCalls {
    std::size_t stopWhenUnneeded;
    std::array<std::size_t, needsIt.size()> neededBy;
};

UnneededCalls askUnneeded(Exchange& exchange, const std::string& path) {
    return {exchange.property(path, unitInterface, "StopWhenUnneeded"), askProperties(exchange, path, needsIt)};
}

// Of `candidates`, in one exchange: those that stop when unneeded and are up with no job, each
// with the units that need it.
Outcome whoNeedsThem(Bus& bus, const std::vector<std::string>& candidates, NeededBy& neededBy) {
    if (candidates.empty())
        return Outcome::ok();
    return visitUnits<UnneededCalls>(
        bus, candidates, askUnneeded,
        [&](const std::string& name, const UnitState& state, const Exchange& exchange, const UnneededCalls& calls) {
            if (Outcome answer = exchange.outcome(calls.stopWhenUnneeded); !answer)
                return answer;
            bool stopsWhenUnneeded = false;
            if (readBoolProperty(exchange.reply(calls.stopWhenUnneeded), stopsWhenUnneeded) < 0)
                return unexpectedReply("StopWhenUnneeded");
            if (!stopsWhenUnneeded || state.activeState != "active" || !state.jobType.empty())
                return Outcome::ok();
            return readUnitLists(exchange, calls.neededBy, needsIt, neededBy[name]);
        });
}

// The states of the units outside `members` that need any of `neededBy`, in one exchange if any.
Outcome neederStates(Bus& bus, const NeededBy& neededBy, const std::map<std::string, UnitState>& members,
                    std::map<std::string, UnitState>& states) {
    std::set<std::string> needers;
    for (const auto& [unit, needing] : neededBy)
        for (const auto& needer : needing)
            if (!members.contains(needer))
                needers.insert(needer);
    if (needers.empty())
        return Outcome::ok();
    Exchange exchange(bus);
    const auto listed = listUnitsByNames(exchange, {needers.begin(), needers.end()});
    if (Outcome sent = exchange.run(); !sent)
        return sent;
    return readUnitStates(exchange, listed, states);
}

} // namespace

StopSet::StopSet(Exchange& exchange, const std::string& path)
    : anchorLinks_(askLinks(exchange, path)), anchorId_(exchange.property(path, unitInterface, "Id")),
      anchorUpheldBy_(exchange.property(path, unitInterface, "UpheldBy")) {}

StopSet::LinkCalls StopSet::askLinks(Exchange& exchange, const std::string& path) {
    return {askProperties(exchange, path, stopReaches), askProperties(exchange, path, keepsUp)};
}

Outcome StopSet::readLinks(const Exchange& exchange, const LinkCalls& calls, std::set<std::string>& reached) {
    if (Outcome read = readUnitLists(exchange, calls.stopReaches, stopReaches, reached); !read)
        return read;
    return readUnitLists(exchange, calls.keepsUp, keepsUp, keptUp_);
}

std::vector<std::string> StopSet::unseen(const std::set<std::string>& reached) {
    std::vector<std::string> names;
    for (const auto& unit : reached)
        if (seen_.insert(unit).second)
            names.push_back(unit);
    return names;
}

Outcome StopSet::walk(const Exchange& exchange, Bus& bus) {
    if (Outcome answer = exchange.outcome(anchorId_); !answer)
        return answer;
    if (readStringProperty(exchange.reply(anchorId_), anchor_) < 0)
        return unexpectedReply("Id");
    seen_.insert(anchor_);
    members_[anchor_];  // goes down whatever its state: the caller stops it
    std::set<std::string> reached;
    if (Outcome read = readLinks(exchange, anchorLinks_, reached); !read)
        return read;
    // Of the units that uphold another, systemd starts only the one asked for again: a unit that
    // goes down along with it is upheld in vain while its stop is still queued.
    if (Outcome read = readUnitList(exchange, anchorUpheldBy_, "UpheldBy", upholding_); !read)
        return read;
    return walkOn(bus, unseen(reached));
}

Outcome StopSet::walkFrom(Bus& bus, const std::vector<std::string>& units) {
    std::set<std::string> next = std::exchange(reachedFirst_, {});
    for (const auto& unit : unseen({units.begin(), units.end()}))
        next.insert(unit);
    return walkOn(bus, {next.begin(), next.end()});
}

StopSet::FirstStep StopSet::askFirstStep(Exchange& exchange, const std::vector<std::string>& units) {
    return {askVisit<LinkCalls>(exchange, unseen({units.begin(), units.end()}), askLinks)};
}

Outcome StopSet::readFirstStep(const Exchange& exchange, const FirstStep& step) {
    std::set<std::string> reached;
    if (Outcome read = readVisit<LinkCalls>(exchange, step.visit,
                                            [&](const std::string& name, const UnitState& state,
                                                const Exchange& answered, const LinkCalls& links) {
                                                return take(name, state, answered, links, reached);
                                            });
        !read)
        return read;
    for (const auto& unit : unseen(reached))
        reachedFirst_.insert(unit);
    return Outcome::ok();
}

Outcome StopSet::walkOn(Bus& bus, std::vector<std::string> next) {
    for (;;) {
        while (!next.empty()) {
            std::set<std::string> reached;
            if (Outcome visited = visit(bus, next, reached); !visited)
                return visited;
            next = unseen(reached);
        }
        std::vector<std::string> found;
        if (Outcome checked = unneeded(bus, found); !checked)
            return checked;
        if (found.empty())
            return findUpholders(bus);
        seen_.insert(found.begin(), found.end());
        next = std::move(found);
    }
}

Outcome StopSet::findUpholders(Bus& bus) {
    std::vector<std::string> outside;
    for (const auto& unit : upholding_)
        if (!members_.contains(unit))
            outside.push_back(unit);
    if (outside.empty())
        return Outcome::ok();
    Exchange exchange(bus);
    const auto listed = listUnitsByNames(exchange, outside);
    if (Outcome sent = exchange.run(); !sent)
        return sent;
    std::map<std::string, UnitState> states;
    if (Outcome answer = readUnitStates(exchange, listed, states); !answer)
        return answer;
    for (const auto& [unit, state] : states)
        if (isUpOrComingUp(state))
            upholders_.push_back(unit);
    return Outcome::ok();
}

Outcome StopSet::take(const std::string& name, const UnitState& state, const Exchange& exchange,
                      const LinkCalls& links, std::set<std::string>& reached) {
    if (stopIsRedundant(state))
        return Outcome::ok();
    members_[name] = state;
    return readLinks(exchange, links, reached);
}

Outcome StopSet::visit(Bus& bus, const std::vector<std::string>& names, std::set<std::string>& reached) {
    return visitUnits<LinkCalls>(bus, names, askLinks,
                                 [&](const std::string& name, const UnitState& state, const Exchange& exchange,
                                     const LinkCalls& links) { return take(name, state, exchange, links, reached); });
}

Outcome StopSet::unneeded(Bus& bus, std::vector<std::string>& found) {
    std::vector<std::string> candidates;
    for (const auto& unit : keptUp_)
        if (!seen_.contains(unit))
            candidates.push_back(unit);
    NeededBy neededBy;
    if (Outcome read = whoNeedsThem(bus, candidates, neededBy); !read)
        return read;
    std::map<std::string, UnitState> needers;
    if (Outcome read = neederStates(bus, neededBy, members_, needers); !read)
        return read;
    for (const auto& [unit, needing] : neededBy) {
        // A unit going down with the set keeps nothing up.
        const bool kept = std::any_of(needing.begin(), needing.end(), [&](const std::string& needer) {
            if (members_.contains(needer))
                return false;
            const auto state = needers.find(needer);
            return state == needers.end() || !isDownAndIdle(state->second);
        });
        if (!kept)
            found.push_back(unit);
    }
    return Outcome::ok();
}

std::vector<std::string> StopSet::runningServices() const {
    std::vector<std::string> running;
    for (const auto& [unit, state] : members_)
        if (unit != anchor_ && isServiceName(unit) && isUpOrComingUp(state))
            running.push_back(unit);
    return running;  // sorted: the map's order
}

} // namespace win32::systemd
