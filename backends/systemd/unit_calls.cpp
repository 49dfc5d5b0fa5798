/*
 * Puts a question about units into an Exchange and reads answers once it has run. listUnitsByNames
 * gives back the number of its call, by which readUnitStates finds the reply; both readers return
 * a failed call's outcome before they touch its reply.
 */
#include "backends/systemd/unit_calls.h"

#include "backends/systemd/bus.h"
#include "backends/systemd/bus_reply.h"
#include "backends/systemd/unit_names.h"

#include <systemd/sd-bus.h>

namespace win32::systemd {

std::size_t listUnitsByNames(Exchange& exchange, const std::vector<std::string>& names) {
    return exchange.call(managerPath, managerInterface, "ListUnitsByNames", [&](sd_bus_message* m) {
        std::vector<char*> list;
        list.reserve(names.size() + 1);
        for (const auto& name : names)
            list.push_back(const_cast<char*>(name.c_str()));
        list.push_back(nullptr);
        return sd_bus_message_append_strv(m, list.data());
    });
}

Outcome readUnitStates(const Exchange& exchange, std::size_t call, std::map<std::string, UnitState>& states) {
    if (Outcome answer = exchange.outcome(call); !answer)
        return answer;
    const int read = readUnitRecords(exchange.reply(call), [&](const UnitFields& unit) {
        // The job type counts only with a job id other than 0; otherwise it stays empty, which
        // stands for no job.
        states[unit.name] = {unit.activeState, {}, unit.jobId ? unit.jobType : ""};
    });
    return read < 0 ? unexpectedReply("ListUnitsByNames") : Outcome::ok();
}

Outcome readUnitList(const Exchange& exchange, std::size_t call, const char* name, std::set<std::string>& into) {
    if (Outcome answer = exchange.outcome(call); !answer)
        return answer;
    // Read apart first, so a malformed reply adds nothing; names already in `into` stay, which
    // lets several lists be merged.
    std::vector<std::string> units;
    if (readStringsProperty(exchange.reply(call), units) < 0)
        return unexpectedReply(name);
    into.insert(units.begin(), units.end());
    return Outcome::ok();
}

} // namespace win32::systemd
