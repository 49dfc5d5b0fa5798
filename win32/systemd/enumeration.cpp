#include "win32/systemd/enumeration.h"

#include "win32/systemd/bus.h"
#include "win32/systemd/bus_error.h"
#include "win32/systemd/bus_reply.h"
#include "win32/systemd/latin1.h"
#include "win32/systemd/unit_files.h"
#include "win32/systemd/unit_names.h"
#include "win32/systemd/unit_state.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <unordered_set>

namespace win32::systemd {
namespace {

int appendStrings(sd_bus_message* message, const std::vector<std::string>& values) {
    std::vector<char*> list;
    list.reserve(values.size() + 1);
    for (const auto& value : values)
        list.push_back(const_cast<char*>(value.c_str()));
    list.push_back(nullptr);
    return sd_bus_message_append_strv(message, list.data());
}

Outcome malformed(const char* member) {
    return Outcome::failure(ERROR_GEN_FAILURE, reason(std::string("Unexpected reply to ") + member));
}

// A name that a unit refers to but for which no file exists is no service.
void addServices(const std::vector<UnitRecord>& units, std::vector<ServiceRecord>& services) {
    for (const auto& unit : units) {
        if (unit.loadState == "not-found" || !isServiceName(unit.name))
            continue;
        const UnitState state{unit.activeState, {}, unit.jobId ? unit.jobType : std::string()};
        services.push_back({unit.name, latin1FromUtf8(unit.description), serviceStatus(state, 0)});
    }
}

} // namespace

Outcome listServices(Bus& bus, std::vector<ServiceRecord>& services) {
    // The loaded units, and where the unit files lie.
    Exchange first(bus);
    const auto unitPath = first.property(managerPath, managerInterface, "UnitPath");
    const auto loaded = first.call(managerPath, managerInterface, "ListUnitsByPatterns", [](sd_bus_message* m) {
        const int r = appendStrings(m, {});
        return r < 0 ? r : appendStrings(m, {"*.service"});
    });
    if (Outcome sent = first.run(); !sent)
        return sent;
    for (const auto index : {unitPath, loaded})
        if (Outcome answer = first.error(index); !answer)
            return answer;
    std::vector<std::string> directories;
    std::vector<UnitRecord> units;
    if (readStringsProperty(first.reply(unitPath), directories) < 0)
        return malformed("UnitPath");
    if (readUnitRecords(first.reply(loaded), units) < 0)
        return malformed("ListUnitsByPatterns");

    // The installed services that are not loaded; ListUnitsByNames loads them to describe them.
    std::unordered_set<std::string> known;
    for (const auto& unit : units)
        known.insert(unit.name);
    std::vector<std::string> unloaded = installedServiceNames(directories);
    std::erase_if(unloaded, [&](const std::string& name) { return known.contains(name); });
    if (!unloaded.empty()) {
        Exchange second(bus);
        const auto named = second.call(managerPath, managerInterface, "ListUnitsByNames",
                                       [&](sd_bus_message* m) { return appendStrings(m, unloaded); });
        if (Outcome sent = second.run(); !sent)
            return sent;
        if (Outcome answer = second.error(named); !answer)
            return answer;
        if (readUnitRecords(second.reply(named), units) < 0)
            return malformed("ListUnitsByNames");
    }

    std::vector<ServiceRecord> listing;
    listing.reserve(units.size());
    addServices(units, listing);
    // An alias file names the unit it stands for, which may be listed already.
    std::sort(listing.begin(), listing.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    listing.erase(std::unique(listing.begin(), listing.end(), [](const auto& a, const auto& b) { return a.name == b.name; }),
                  listing.end());
    services = std::move(listing);
    return Outcome::ok();
}

} // namespace win32::systemd
