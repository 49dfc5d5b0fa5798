#include "win32/systemd/stop_set.h"

#include "win32/systemd/bus.h"
#include "win32/systemd/bus_reply.h"
#include "win32/systemd/unit_calls.h"
#include "win32/systemd/unit_names.h"

#include <algorithm>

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

template <std::size_t N>
std::array<std::size_t, N> askAll(Exchange& exchange, const std::string& path, const std::array<const char*, N>& names) {
    std::array<std::size_t, N> calls{};
    for (std::size_t i = 0; i < N; ++i)
        calls[i] = exchange.property(path, unitInterface, names[i]);
    return calls;
}

template <std::size_t N>
Outcome readAll(const Exchange& exchange, const std::array<std::size_t, N>& calls,
                const std::array<const char*, N>& names, std::set<std::string>& into) {
    for (std::size_t i = 0; i < N; ++i) {
        if (Outcome answer = exchange.outcome(calls[i]); !answer)
            return answer;
        std::vector<std::string> units;
        if (readStringsProperty(exchange.reply(calls[i]), units) < 0)
            return unexpectedReply(names[i]);
        into.insert(units.begin(), units.end());
    }
    return Outcome::ok();
}

// Down, with nothing queued that would bring it up or take it down.
bool isDownAndIdle(const UnitState& state) {
    return (state.activeState == "inactive" || state.activeState == "failed") && state.jobType.empty();
}

} // namespace

StopSet::StopSet(Exchange& exchange, const std::string& path)
    : anchorLinks_(askLinks(exchange, path)), anchorId_(exchange.property(path, unitInterface, "Id")) {}

StopSet::LinkCalls StopSet::askLinks(Exchange& exchange, const std::string& path) {
    return {askAll(exchange, path, stopReaches), askAll(exchange, path, keepsUp)};
}

Outcome StopSet::readLinks(const Exchange& exchange, const LinkCalls& calls, std::set<std::string>& reached) {
    if (Outcome read = readAll(exchange, calls.stopReaches, stopReaches, reached); !read)
        return read;
    return readAll(exchange, calls.keepsUp, keepsUp, keptUp_);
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
    std::vector<std::string> next = unseen(reached);
    for (;;) {
        while (!next.empty()) {
            reached.clear();
            if (Outcome visited = visit(bus, next, reached); !visited)
                return visited;
            next = unseen(reached);
        }
        std::vector<std::string> found;
        if (Outcome checked = unneeded(bus, found); !checked)
            return checked;
        if (found.empty())
            return Outcome::ok();
        seen_.insert(found.begin(), found.end());
        next = std::move(found);
    }
}

Outcome StopSet::visit(Bus& bus, const std::vector<std::string>& names, std::set<std::string>& reached) {
    // The links of a unit whose stop is dropped are asked for in vain; asking for them with its
    // state saves an exchange on every step.
    Exchange exchange(bus);
    const auto states = listUnitsByNames(exchange, names);
    std::vector<LinkCalls> links;
    links.reserve(names.size());
    for (const auto& name : names)
        links.push_back(askLinks(exchange, unitObjectPath(name)));
    if (Outcome sent = exchange.run(); !sent)
        return sent;
    std::map<std::string, UnitState> read;
    if (Outcome answer = readUnitStates(exchange, states, read); !answer)
        return answer;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto state = read.find(names[i]);
        if (state == read.end())
            return unexpectedReply("ListUnitsByNames");
        if (stopIsRedundant(state->second))
            continue;
        members_[names[i]] = state->second;
        if (Outcome answer = readLinks(exchange, links[i], reached); !answer)
            return answer;
    }
    return Outcome::ok();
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
        calls.push_back({exchange.property(path, unitInterface, "StopWhenUnneeded"), askAll(exchange, path, needsIt)});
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
        if (Outcome answer = readAll(exchange, calls[i].neededBy, needsIt, units); !answer)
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
