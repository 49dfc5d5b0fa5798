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

Outcome malformed(const char* member) {
    return Outcome::failure(ERROR_GEN_FAILURE, reason(std::string("Unexpected reply to ") + member));
}

ServiceRecord recordOf(const UnitRecord& unit) {
    const UnitState state{unit.activeState, {}, unit.jobId ? unit.jobType : std::string()};
    return {unit.name, latin1FromUtf8(unit.description), serviceStatus(state, 0)};
}

ServiceRecord recordOf(const InstalledService& service) {
    SERVICE_STATUS stopped{};
    stopped.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    stopped.dwCurrentState = SERVICE_STOPPED;
    return {service.name, latin1FromUtf8(service.description), stopped};
}

} // namespace

Outcome listServices(Bus& bus, std::vector<ServiceRecord>& services) {
    // The loaded units, and where the unit files lie.
    Exchange first(bus);
    const auto unitPath = first.property(managerPath, managerInterface, "UnitPath");
    const auto loaded = first.call(managerPath, managerInterface, "ListUnitsByPatterns", [](sd_bus_message* m) {
        return sd_bus_message_append(m, "asas", 0, 1, "*.service");  // in any state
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

    // A name that a unit refers to but for which there is no file is no service.
    std::erase_if(units, [](const UnitRecord& unit) { return unit.loadState == "not-found" || !isServiceName(unit.name); });
    // The installed services that are not loaded, which makes them stopped: no unit, no job.
    std::unordered_set<std::string> known;
    for (const auto& unit : units)
        known.insert(unit.name);
    const auto installed = installedServices(directories, [&](const std::string& name) { return known.contains(name); });

    std::vector<ServiceRecord> listing;
    listing.reserve(units.size() + installed.size());
    for (const auto& unit : units)
        listing.push_back(recordOf(unit));
    for (const auto& service : installed)
        listing.push_back(recordOf(service));
    std::sort(listing.begin(), listing.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    services = std::move(listing);
    return Outcome::ok();
}

} // namespace win32::systemd
