// What a stop takes down with it: every unit that systemd stops along with the one asked for.
//
// systemd's stop transaction carries a stop from a unit to the units that name it in Requires=,
// Requisite=, BindsTo=, PartOf=, PropagatesStopTo= or StopPropagatedFrom= (read from it on the
// bus as RequiredBy, RequisiteOf, BoundBy, ConsistsOf and PropagatesStopTo), through units of
// every type. It then drops the stop of a unit that is stopped already, and with it every stop
// that only that one brought in. Once the units are down, one with StopWhenUnneeded= that no unit
// still up needs stops too, and its stop is carried on in the same way. Wants=, Upholds=,
// Conflicts= and triggers carry no stop; but a unit that is up and upholds the one asked for
// (Upholds=, on the bus UpheldBy) starts it again once it is down. docs/systemd-dependencies.md
// shows each rule against a real manager.
#pragma once

#include "win32/contract/manager.h"
#include "win32/systemd/unit_calls.h"
#include "win32/systemd/unit_state.h"

#include <array>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace win32::systemd {

class Bus;
class Exchange;

class StopSet {
public:
    // Adds to `exchange` what the walk needs to know of the unit at `path` that is to be stopped,
    // so that it goes with the caller's own calls.
    StopSet(Exchange& exchange, const std::string& path);
    // A stop of other units than one asked for: those that a start stops (walkFrom).
    StopSet() = default;

    // Once `exchange` has run: walks on through the units the stop reaches, one exchange for
    // each step away from the unit and one or two for the units left unneeded; then one for the
    // units that uphold them, if any do.
    Outcome walk(const Exchange& exchange, Bus& bus);
    // The same for a stop of `units` (of which those already stopped stop nothing), made without
    // an exchange of the caller's.
    Outcome walkFrom(Bus& bus, const std::vector<std::string>& units);

    // The first step of such a stop, asked in `exchange` beside the caller's own calls and read
    // once it has run; walkFrom goes on from there.
    struct FirstStep;
    FirstStep askFirstStep(Exchange& exchange, const std::vector<std::string>& units);
    Outcome readFirstStep(const Exchange& exchange, const FirstStep& step);

    // The services the stop would take down while they run or are about to, sorted; the unit
    // itself is not among them.
    std::vector<std::string> runningServices() const;
    // The units, up or about to be and not taken down with it, that uphold the unit and so would
    // start it again once it is down, sorted.
    const std::vector<std::string>& upholders() const { return upholders_; }

    // The calls that ask one unit for its links.
    struct LinkCalls {
        std::array<std::size_t, 5> stopReaches;  // the units its stop is carried to
        std::array<std::size_t, 5> keepsUp;      // the units that may be left unneeded once it is down
    };
    struct FirstStep {
        UnitVisit<LinkCalls> visit;
    };

private:
    static LinkCalls askLinks(Exchange& exchange, const std::string& path);
    Outcome readLinks(const Exchange& exchange, const LinkCalls& calls, std::set<std::string>& reached);
    // One unit of a step: one that the stop does not pass over joins the set.
    Outcome take(const std::string& name, const UnitState& state, const Exchange& exchange, const LinkCalls& links,
                 std::set<std::string>& reached);

    // From the units `next` on, once the first are known: every step, then the units left
    // unneeded, then the upholders.
    Outcome walkOn(Bus& bus, std::vector<std::string> next);
    // Asks for `names` at once; those that a stop does not pass over join the set.
    Outcome visit(Bus& bus, const std::vector<std::string>& names, std::set<std::string>& reached);
    // The units with StopWhenUnneeded= that nothing outside the set keeps up any longer.
    Outcome unneeded(Bus& bus, std::vector<std::string>& found);
    // Of the units that uphold the unit, those outside the set that are up.
    Outcome findUpholders(Bus& bus);
    // The names of `reached` not asked about yet, now marked as asked.
    std::vector<std::string> unseen(const std::set<std::string>& reached);

    LinkCalls anchorLinks_{};
    std::size_t anchorId_ = 0;
    std::size_t anchorUpheldBy_ = 0;
    std::string anchor_;
    std::map<std::string, UnitState> members_;  // the units that go down, the anchor among them
    std::set<std::string> seen_;                // every unit asked about
    std::set<std::string> reachedFirst_;        // reached by a first step read, not visited yet
    std::set<std::string> keptUp_;              // units that members keep from being unneeded
    std::set<std::string> upholding_;           // units that uphold the unit
    std::vector<std::string> upholders_;        // of those, the ones outside the set that are up
};

} // namespace win32::systemd
