#include "win32/systemd/enumeration.h"

#include "win32/systemd/bus.h"
#include "win32/systemd/bus_error.h"
#include "win32/systemd/bus_reply.h"
#include "win32/systemd/latin1.h"
#include "win32/systemd/remote_unit_folders.h"
#include "win32/systemd/systemd_service.h"
#include "win32/systemd/unit_files/installed_services.h"
#include "win32/systemd/unit_names.h"
#include "win32/systemd/unit_state.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <future>
#include <map>
#include <memory>
#include <numeric>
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

SERVICE_STATUS statusOf(const UnitFields& unit) {
    return serviceStatus({unit.activeState, {}, unit.jobId ? unit.jobType : std::string()}, 0);
}

// An installed service that is not loaded: no unit, no job.
constexpr SERVICE_STATUS stopped = {SERVICE_WIN32_OWN_PROCESS, SERVICE_STOPPED, 0, 0, 0, 0, 0};

// A unit the manager loads for a call that names it is unloaded again before it answers the next
// call, and each unload costs time in the units loaded beside it: 10,000 at once cost systemd 252
// 1.7 s to load and 22 s to unload, in calls of 128 names about 2 s in all. The calls go in one
// exchange, so they cost no more round trips than one. Few units need them: those whose files
// only the manager can describe.
constexpr std::size_t namesPerCall = 128;

std::vector<std::size_t> listUnitsInCalls(Exchange& exchange, const std::vector<const std::string*>& names) {
    std::vector<std::size_t> calls;
    for (std::size_t from = 0; from < names.size(); from += namesPerCall) {
        const std::size_t to = std::min(names.size(), from + namesPerCall);
        calls.push_back(exchange.call(managerPath, managerInterface, "ListUnitsByNames", [&](sd_bus_message* m) {
            int r = sd_bus_message_open_container(m, 'a', "s");
            for (std::size_t i = from; i < to && r >= 0; ++i)
                r = sd_bus_message_append_basic(m, 's', names[i]->c_str());
            return r < 0 ? r : sd_bus_message_close_container(m);
        }));
    }
    return calls;
}

// The descriptions that only the manager can give (a specifier of the machine such as %H, a file
// only it may read), asked for in one exchange that loads just those few units. A unit it does not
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
    const auto calls = listUnitsInCalls(exchange, names);
    if (exchange.run()) {
        for (const auto call : calls)
            if (exchange.outcome(call))
                readUnitRecords(exchange.reply(call), [&](const UnitFields& unit) {
                    answers[unit.name] = std::string_view(unit.loadState) == "not-found"
                                             ? std::nullopt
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

// The state of the loaded service `name`, for the window's first report, read in an exchange
// that goes while another machine still sends its folders.
std::optional<UnitReadAhead> readAhead(Bus& bus, const std::string& name) {
    Exchange exchange(bus);
    const SystemdService::ReadAhead ahead(exchange, bus, name);
    if (!exchange.run())
        return std::nullopt;
    return ahead.read(exchange);
}

// The unit folders listed, and the reading of their unit files begun, beside the wait for the
// manager's loaded units; the reading passes over those once they are known.
struct FolderReading {
    explicit FolderReading(std::vector<std::string> directories, unsigned threads)
        : units(std::move(directories)), reading(units, threads) {}
    InstalledUnits units;
    InstalledUnits::Reading reading;
};

// On a thread of its own; on this one when it is asked for, if no thread can be had.
std::future<std::unique_ptr<FolderReading>> readBeside(std::vector<std::string> directories, unsigned threads) {
    const auto begin = [threads](std::vector<std::string> folders) {
        return std::make_unique<FolderReading>(std::move(folders), threads);
    };
    try {
        return std::async(std::launch::async, begin, directories);
    } catch (const std::system_error&) {
        return std::async(std::launch::deferred, begin, std::move(directories));
    }
}

// How long the listing of another machine's unit folders may take: a list read once, and long.
constexpr std::chrono::seconds remoteListingBound{20};

// The unit files are read side by side by this many threads at most.
unsigned readingThreads() {
    constexpr unsigned most = 8;
    return std::clamp(std::thread::hardware_concurrency(), 1u, most);
}

} // namespace

Outcome listServices(Bus& bus, ServiceListing& services, UnitFolders where, std::shared_ptr<RemoteUnitFolders> begun,
                     std::optional<UnitReadAhead>* first) {
    ServiceListing loaded;  // as systemd lists them
    std::optional<UnitReadAhead> firstReport;
    std::future<std::unique_ptr<FolderReading>> folders;
    std::future<std::pair<Outcome, std::shared_ptr<const unit_files::SentFolders>>> remoteFolders;
    // A list that fails early gives the listing there up, or the future would hold the return
    // for as long as the listing may take.
    struct GiveUpOnReturn {
        std::shared_ptr<RemoteUnitFolders> listing;
        ~GiveUpOnReturn() {
            if (listing)
                listing->cancel();
        }
    } giveUp;
    {
        // Where the unit files lie comes first: the folders are listed and their files read while
        // the manager still works out its loaded units. Its reply goes as soon as it is read.
        // Another machine's are listed by a session there, which opens meanwhile.
        std::shared_ptr<RemoteUnitFolders> listing = std::move(begun);
        if (where == UnitFolders::elsewhere && !listing && !bus.controlPath().empty()) {
            listing = std::make_shared<RemoteUnitFolders>(bus.destination(), bus.controlPath());
            if (!listing->start())
                listing.reset();
        }
        giveUp.listing = listing;
        Exchange first(bus);
        first.patient();
        const auto unitPath = first.property(managerPath, managerInterface, "UnitPath");
        const auto units = first.call(managerPath, managerInterface, "ListUnitsByPatterns", [](sd_bus_message* m) {
            return sd_bus_message_append(m, "asas", 0, 1, "*.service");  // in any state
        });
        if (Outcome sent = first.runUntil(unitPath); !sent)
            return sent;
        if (Outcome answer = first.outcome(unitPath); !answer)
            return answer;
        std::vector<std::string> directories;
        if (readStringsProperty(first.reply(unitPath), directories) < 0)
            return unexpectedReply("UnitPath");
        if (where == UnitFolders::elsewhere) {
            // They lie on the other machine: listed there, beside the wait for the loaded units.
            if (listing)
                remoteFolders = std::async(std::launch::async, [listing, directories] {
                    std::shared_ptr<const unit_files::SentFolders> sent;
                    Outcome listed = listing->list(directories, remoteListingBound, sent);
                    return std::pair{std::move(listed), std::move(sent)};
                });
            directories.clear();
        }
        folders = readBeside(std::move(directories), readingThreads());
        if (Outcome sent = first.run(); !sent)
            return sent;
        if (Outcome answer = first.outcome(units); !answer)
            return answer;
        const int read = readUnitRecords(first.reply(units), [&](const UnitFields& unit) {
            // A name that a unit refers to but for which there is no file is no service.
            if (std::string_view(unit.loadState) != "not-found" && isServiceName(unit.name))
                loaded.add(unit.name, displayNameOf(unit.description), statusOf(unit));
        });
        if (read < 0)
            return unexpectedReply("ListUnitsByPatterns");
    }
    std::vector<std::size_t> byName(loaded.size());
    std::iota(byName.begin(), byName.end(), std::size_t{0});
    std::sort(byName.begin(), byName.end(), [&](std::size_t a, std::size_t b) { return loaded.name(a) < loaded.name(b); });

    // The installed services that are not loaded, which makes them stopped: no unit, no job.
    const std::unique_ptr<FolderReading> folderReading = folders.get();
    const auto isLoaded = [&](std::string_view name) {
        const auto found = std::lower_bound(byName.begin(), byName.end(), name,
                                            [&](std::size_t index, std::string_view key) { return loaded.name(index) < key; });
        return found != byName.end() && loaded.name(*found) == name;
    };
    auto installed = folderReading->reading.finish(isLoaded);
    if (remoteFolders.valid()) {
        // The first loaded service is read while the folders there are still being sent; should
        // an installed one head the list instead, it is not loaded, and so stopped.
        const std::string firstLoaded = byName.empty() ? std::string() : std::string(loaded.name(byName[0]));
        if (!firstLoaded.empty())
            firstReport = readAhead(bus, firstLoaded);
        // Another machine's folders, as sent from there, read as this machine's are. Should they
        // not come, the loaded services are still listed.
        if (auto [listed, sent] = remoteFolders.get(); listed)
            installed = unit_files::InstalledUnits(std::move(sent)).describe(isLoaded, readingThreads());
        askManagerForDescriptions(bus, installed);
        if (!installed.empty() && (firstLoaded.empty() || installed.front().name < firstLoaded))
            firstReport = UnitReadAhead{installed.front().name, unitObjectPath(installed.front().name),
                                        UnitState{"inactive", {}, {}}, std::chrono::steady_clock::now()};
    } else {
        askManagerForDescriptions(bus, installed);
    }

    // Both in the order of their names, merged. A display name is no longer than its description.
    std::size_t texts = 0;
    for (const InstalledService& service : installed)
        texts += service.name.size() + service.description->size() + 2;
    for (std::size_t i = 0; i < loaded.size(); ++i)
        texts += loaded.name(i).size() + loaded.displayName(i).size() + 2;
    ServiceListing listing;
    listing.reserve(loaded.size() + installed.size(), texts);
    std::size_t next = 0;
    for (const InstalledService& service : installed) {
        for (; next < byName.size() && loaded.name(byName[next]) < service.name; ++next)
            listing.add(loaded.name(byName[next]), loaded.displayName(byName[next]), loaded.status(byName[next]));
        listing.add(service.name, displayNameOf(*service.description), stopped);
    }
    for (; next < byName.size(); ++next)
        listing.add(loaded.name(byName[next]), loaded.displayName(byName[next]), loaded.status(byName[next]));
    if (first && firstReport && listing.size() > 0 && listing.name(0) == firstReport->name)
        *first = std::move(firstReport);
    services = std::move(listing);
    return Outcome::ok();
}

} // namespace win32::systemd
