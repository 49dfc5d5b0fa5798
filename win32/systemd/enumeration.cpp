#include "win32/systemd/enumeration.h"

#include "win32/systemd/bus.h"
#include "win32/systemd/bus_error.h"
#include "win32/systemd/bus_reply.h"
#include "win32/systemd/latin1.h"
#include "win32/systemd/unit_files/installed_services.h"
#include "win32/systemd/unit_names.h"
#include "win32/systemd/unit_state.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <future>
#include <map>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

namespace win32::systemd {
namespace {

using unit_files::InstalledService;
using unit_files::InstalledUnits;

// Windows keeps display names to 256 characters; a longer description is cut there.
constexpr std::size_t maxDisplayName = 256;

std::string displayNameOf(std::string_view description) {
    return latin1FromUtf8(description, maxDisplayName);
}

Outcome malformed(const char* member) {
    return Outcome::failure(ERROR_GEN_FAILURE, reason(std::string("Unexpected reply to ") + member));
}

ServiceRecord recordOf(const UnitFields& unit) {
    const UnitState state{unit.activeState, {}, unit.jobId ? unit.jobType : std::string()};
    return {unit.name, displayNameOf(unit.description), serviceStatus(state, 0)};
}

ServiceRecord recordOf(InstalledService&& service) {
    SERVICE_STATUS stopped{};
    stopped.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    stopped.dwCurrentState = SERVICE_STOPPED;
    return {std::move(service.name), displayNameOf(*service.description), stopped};
}

// The descriptions that only the manager can give (a specifier of the machine such as %H, a file
// only it may read), asked for in one call that loads just those few units. A unit it does not
// find is no service; should the call fail, the unit's name stands in.
void askManagerForDescriptions(Bus& bus, std::vector<InstalledService>& installed) {
    std::vector<const std::string*> names;
    for (const InstalledService& service : installed)
        if (!service.description)
            names.push_back(&service.name);
    if (names.empty())
        return;
    std::map<std::string, std::optional<std::string>, std::less<>> answers;  // nothing: not found
    Exchange exchange(bus);
    const auto call = exchange.call(managerPath, managerInterface, "ListUnitsByNames", [&](sd_bus_message* m) {
        int r = sd_bus_message_open_container(m, 'a', "s");
        for (const std::string* name : names)
            if (r >= 0)
                r = sd_bus_message_append_basic(m, 's', name->c_str());
        return r < 0 ? r : sd_bus_message_close_container(m);
    });
    if (exchange.run() && exchange.error(call)) {
        readUnitRecords(exchange.reply(call), [&](const UnitFields& unit) {
            answers[unit.name] = std::string_view(unit.loadState) == "not-found" ? std::nullopt
                                                                                : std::optional<std::string>(unit.description);
        });
    }
    std::erase_if(installed, [&](InstalledService& service) {
        if (service.description)
            return false;
        const auto answer = answers.find(service.name);
        if (answer == answers.end()) {
            service.description = service.name;
            return false;
        }
        service.description = answer->second;
        return !answer->second;
    });
}

bool byName(const ServiceRecord& a, const ServiceRecord& b) {
    return a.name < b.name;
}

// Lists the unit folders on a thread of its own; on this one when it is asked for, if no thread
// can be had.
std::future<InstalledUnits> listBeside(std::vector<std::string> directories) {
    const auto list = [](std::vector<std::string> folders) { return InstalledUnits(std::move(folders)); };
    try {
        return std::async(std::launch::async, list, directories);
    } catch (const std::system_error&) {
        return std::async(std::launch::deferred, list, std::move(directories));
    }
}

// The unit files are read side by side by this many threads at most.
unsigned readingThreads() {
    constexpr unsigned most = 8;
    return std::clamp(std::thread::hardware_concurrency(), 1u, most);
}

} // namespace

Outcome listServices(Bus& bus, std::vector<ServiceRecord>& services) {
    // A long listing costs little more than its records: each unit goes straight into its record,
    // and systemd's reply goes as soon as it is read.
    std::vector<ServiceRecord> listing;
    std::future<InstalledUnits> folders;
    {
        // Where the unit files lie comes first: the folders are listed while the manager still
        // works out its loaded units.
        Exchange first(bus);
        const auto unitPath = first.property(managerPath, managerInterface, "UnitPath");
        const auto loaded = first.call(managerPath, managerInterface, "ListUnitsByPatterns", [](sd_bus_message* m) {
            return sd_bus_message_append(m, "asas", 0, 1, "*.service");  // in any state
        });
        if (Outcome sent = first.runUntil(unitPath); !sent)
            return sent;
        if (Outcome answer = first.error(unitPath); !answer)
            return answer;
        std::vector<std::string> directories;
        if (readStringsProperty(first.reply(unitPath), directories) < 0)
            return malformed("UnitPath");
        folders = listBeside(std::move(directories));
        if (Outcome sent = first.run(); !sent)
            return sent;
        if (Outcome answer = first.error(loaded); !answer)
            return answer;
        const int read = readUnitRecords(first.reply(loaded), [&](const UnitFields& unit) {
            // A name that a unit refers to but for which there is no file is no service.
            if (std::string_view(unit.loadState) != "not-found" && isServiceName(unit.name))
                listing.push_back(recordOf(unit));
        });
        if (read < 0)
            return malformed("ListUnitsByPatterns");
    }
    std::sort(listing.begin(), listing.end(), byName);

    // The installed services that are not loaded, which makes them stopped: no unit, no job.
    const auto loadedEnd = static_cast<std::ptrdiff_t>(listing.size());
    auto installed = folders.get().describe(
        [&](const std::string& name) {
            const auto end = listing.begin() + loadedEnd;
            const auto found = std::lower_bound(listing.begin(), end, name, [](const ServiceRecord& record, const std::string& key) {
                return record.name < key;
            });
            return found != end && found->name == name;
        },
        readingThreads());
    askManagerForDescriptions(bus, installed);
    listing.reserve(listing.size() + installed.size());
    for (auto& service : installed)
        listing.push_back(recordOf(std::move(service)));
    installed.clear();
    // Both parts are sorted by name already.
    std::inplace_merge(listing.begin(), listing.begin() + loadedEnd, listing.end(), byName);
    services = std::move(listing);
    return Outcome::ok();
}

} // namespace win32::systemd
