#include "win32/systemd/stop_set.h"

#include "win32/systemd/bus.h"
#include "win32/systemd/bus_reply.h"
#include "win32/systemd/unit_calls.h"
#include "win32/systemd/unit_names.h"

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
    if (candidates.empty())
        return Outcome::ok();

    // Which of them stop when unneeded and are up with no job, and who needs each.
    Exchange exchange(bus);
    const auto states = listUnitsByNames(exchange, candidates);
    struct Calls {
        std::size_t stopWhenUnneeded;
        std::array<std::size_t, 5> neededBy;
    };
    std::vector<Calls> calls;
    calls.reserve(candidates.size());
    for (const auto& name : candidates) {
        const std::string path = unitObjectPath(name);
        calls.push_back({exchange.property(path, unitInterface, "StopWhenUnneeded"), askProperties(exchange, path, needsIt)});
    }
    if (Outcome sent = exchange.run(); !sent)
        return sent;
    std::map<std::string, UnitState> read;
    if (Outcome answer = readUnitStates(exchange, states, read); !answer)
        return answer;
    std::map<std::string, std::set<std::string>> neededBy;  // of the candidates that may go
    std::set<std::string> needers;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (Outcome answer = exchange.outcome(calls[i].stopWhenUnneeded); !answer)
            return answer;
        bool stopsWhenUnneeded = false;
        if (readBoolProperty(exchange.reply(calls[i].stopWhenUnneeded), stopsWhenUnneeded) < 0)
            return unexpectedReply("StopWhenUnneeded");
        const auto state = read.find(candidates[i]);
        if (state == read.end())
            return unexpectedReply("ListUnitsByNames");
        if (!stopsWhenUnneeded || state->second.activeState != "active" || !state->second.jobType.empty())
            continue;
        auto& units = neededBy[candidates[i]];
        if (Outcome answer = readUnitLists(exchange, calls[i].neededBy, needsIt, units); !answer)
            return answer;
        for (const auto& unit : units)
            if (!members_.contains(unit))
                needers.insert(unit);
    }
    if (neededBy.empty())
        return Outcome::ok();

    std::map<std::string, UnitState> needersState;
    if (!needers.empty()) {
        Exchange asked(bus);
        const std::vector<std::string> names(needers.begin(), needers.end());
        const auto listed = listUnitsByNames(asked, names);
        if (Outcome sent = asked.run(); !sent)
            return sent;
        if (Outcome answer = readUnitStates(asked, listed, needersState); !answer)
            return answer;
    }
    for (const auto& [unit, needing] : neededBy) {
        // A unit going down with the set keeps nothing up.
        const bool kept = std::any_of(needing.begin(), needing.end(), [&](const std::string& needer) {
            if (members_.contains(needer))
                return false;
            const auto state = needersState.find(needer);
            return state == needersState.end() || !isDownAndIdle(state->second);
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
