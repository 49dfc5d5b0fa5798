// Calls that read many units at once: their states in one ListUnitsByNames, and the links
// between them, one property each.
#pragma once

#include "win32/contract/manager.h"
#include "win32/systemd/bus.h"
#include "win32/systemd/bus_reply.h"
#include "win32/systemd/unit_names.h"
#include "win32/systemd/unit_state.h"

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace win32::systemd {

// ListUnitsByNames of `names`; returns the call's index in `exchange`.
std::size_t listUnitsByNames(Exchange& exchange, const std::vector<std::string>& names);

// Its reply as each unit's active state and job, by unit name; the freezer's state is not read.
Outcome readUnitStates(const Exchange& exchange, std::size_t call, std::map<std::string, UnitState>& states);

// The reply of call `call`, a Properties.Get of the list of units `name`, added to `into`.
Outcome readUnitList(const Exchange& exchange, std::size_t call, const char* name, std::set<std::string>& into);

// Properties.Get of each of `names` on the unit at `path`: the calls' indexes in `exchange`.
template <std::size_t N>
std::array<std::size_t, N> askProperties(Exchange& exchange, const std::string& path,
                                         const std::array<const char*, N>& names) {
    std::array<std::size_t, N> calls{};
    for (std::size_t i = 0; i < N; ++i)
        calls[i] = exchange.property(path, unitInterface, names[i]);
    return calls;
}

// Their replies, each a list of unit names (Requires, WantedBy, ...), added to `into`.
template <std::size_t N>
Outcome readUnitLists(const Exchange& exchange, const std::array<std::size_t, N>& calls,
                      const std::array<const char*, N>& names, std::set<std::string>& into) {
    for (std::size_t i = 0; i < N; ++i)
        if (Outcome read = readUnitList(exchange, calls[i], names[i], into); !read)
            return read;
    return Outcome::ok();
}

// One step of a walk through units: the states of `names` and each one's links, asked in one
// exchange (the links of a unit that the walk passes over are asked for in vain, but asking with
// the state saves an exchange on every step).
template <class Links>
struct UnitVisit {
    std::vector<std::string> names;
    std::size_t states = 0;
    std::vector<Links> links;
};

template <class Links>
UnitVisit<Links> askVisit(Exchange& exchange, std::vector<std::string> names,
                          const std::function<Links(Exchange&, const std::string& path)>& askLinks) {
    UnitVisit<Links> visit{std::move(names), 0, {}};
    visit.states = listUnitsByNames(exchange, visit.names);
    visit.links.reserve(visit.names.size());
    for (const auto& name : visit.names)
        visit.links.push_back(askLinks(exchange, unitObjectPath(name)));
    return visit;
}

// Once the exchange has run: `each` for every unit, in order.
template <class Links>
Outcome readVisit(const Exchange& exchange, const UnitVisit<Links>& visit,
                  const std::function<Outcome(const std::string& name, const UnitState& state,
                                              const Exchange& exchange, const Links& links)>& each) {
    std::map<std::string, UnitState> read;
    if (Outcome answer = readUnitStates(exchange, visit.states, read); !answer)
        return answer;
    for (std::size_t i = 0; i < visit.names.size(); ++i) {
        const auto state = read.find(visit.names[i]);
        if (state == read.end())
            return unexpectedReply("ListUnitsByNames");
        if (Outcome done = each(visit.names[i], state->second, exchange, visit.links[i]); !done)
            return done;
    }
    return Outcome::ok();
}

// A step in an exchange of its own.
template <class Links>
Outcome visitUnits(Bus& bus, const std::vector<std::string>& names,
                   const std::function<Links(Exchange&, const std::string& path)>& askLinks,
                   const std::function<Outcome(const std::string& name, const UnitState& state,
                                               const Exchange& exchange, const Links& links)>& each) {
    Exchange exchange(bus);
    const UnitVisit<Links> visit = askVisit(exchange, names, askLinks);
    if (Outcome sent = exchange.run(); !sent)
        return sent;
    return readVisit(exchange, visit, each);
}

} // namespace win32::systemd
