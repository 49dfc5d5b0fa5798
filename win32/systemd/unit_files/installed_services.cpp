#include "win32/systemd/unit_files/installed_services.h"

#include "win32/systemd/unit_files/description.h"
#include "win32/systemd/unit_files/drop_ins.h"
#include "win32/systemd/unit_files/unit_folders.h"

#include <algorithm>
#include <system_error>
#include <thread>

namespace win32::systemd::unit_files {
namespace {

// Fewer units than this are not worth a thread of their own.
constexpr std::size_t minimumShare = 64;

// The description of `unit`, from its file and drop-ins; `listed` false where systemd finds no
// file to load it from.
std::optional<std::string> descriptionOf(const UnitFolders& folders, DropIns& dropIns, const UnitFolders::Unit& unit,
                                         bool& listed) {
    listed = true;
    Description description{std::string(unit.name)};
    UnitFile fragment = folders.open(unit);
    switch (fragment.kind()) {
    case UnitFile::Kind::Missing:
        listed = false;
        return std::nullopt;
    case UnitFile::Kind::Unreadable:
        return std::nullopt;
    case UnitFile::Kind::Other:
        return std::string(unit.name);  // systemd cannot read it: a unit with an error and no description
    case UnitFile::Kind::Masked:
        // systemd 252 still applies a masked unit's drop-ins, 257 does not: the manager says which
        // it does. Few units are masked and have drop-ins.
        if (folders.mayHaveDropIns(unit) && !dropIns.filesOf(folders.namesOf(unit)).empty())
            return std::nullopt;
        return description.shown();
    case UnitFile::Kind::Regular:
        if (description.read(fragment) == Parsed::Refused)
            return description.shown();  // its drop-ins are not read
        break;
    }
    if (!folders.mayHaveDropIns(unit))
        return description.shown();
    for (const std::string& path : dropIns.filesOf(folders.namesOf(unit))) {
        UnitFile dropIn = folders.open(path);
        if (dropIn.kind() == UnitFile::Kind::Unreadable)
            description.unreadable();
        else
            description.read(dropIn);  // a refused drop-in counts up to where systemd stopped
    }
    return description.shown();
}

} // namespace

// The names of the units; from 128 KiB on, a block of them is a mapping of its own.
constexpr std::size_t namesBlock = 128 * 1024;

InstalledUnits::InstalledUnits(std::vector<std::string> directories)
    : InstalledUnits(localFolderTree(std::move(directories))) {}

InstalledUnits::InstalledUnits(std::shared_ptr<const FolderTree> tree)
    : folders_(std::move(tree)), memory_(std::make_unique<std::pmr::monotonic_buffer_resource>(namesBlock)) {
    folders_.forEachServiceName([&](std::string_view name) {
        if (auto unit = folders_.load(name, memory_.get()))
            units_.push_back(std::move(*unit));
    });
    // Aliases load the unit they name: each unit once, by its own name.
    std::sort(units_.begin(), units_.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    units_.erase(std::unique(units_.begin(), units_.end(), [](const auto& a, const auto& b) { return a.name == b.name; }),
                 units_.end());
}

std::vector<InstalledService> InstalledUnits::describe(const std::function<bool(std::string_view)>& loaded,
                                                       unsigned threads) const {
    Reading reading(*this, threads, &loaded);
    return reading.finish(loaded);
}

InstalledUnits::Reading::Reading(const InstalledUnits& units, unsigned threads, const Loaded* loaded)
    : units_(units), loaded_(loaded), described_(units.units_.size()) {
    // Consecutive shares, one a thread, each read in order.
    const std::size_t count = described_.size();
    const std::size_t shares = std::clamp<std::size_t>(count / minimumShare, 1, std::max(threads, 1u));
    for (std::size_t share = 0; share < shares; ++share) {
        const std::size_t begin = count * share / shares, end = count * (share + 1) / shares;
        try {
            threads_.emplace_back([this, begin, end] { read(begin, end); });
        } catch (const std::system_error&) {
            read(begin, end);  // no thread for it: this one reads it
        }
    }
}

InstalledUnits::Reading::~Reading() {
    static const Loaded everything = [](std::string_view) { return true; };
    loaded_.store(&everything, std::memory_order_release);
    join();
}

void InstalledUnits::Reading::read(std::size_t begin, std::size_t end) {
    DropIns dropIns(units_.folders_);  // each thread its own: it keeps what it has listed
    for (std::size_t i = begin; i < end; ++i) {
        const UnitFolders::Unit& unit = units_.units_[i];
        const Loaded* loaded = loaded_.load(std::memory_order_acquire);
        if (loaded && (*loaded)(unit.name))
            continue;
        Described& described = described_[i];
        described.description = descriptionOf(units_.folders_, dropIns, unit, described.service);
        described.beforeTold = !loaded;
    }
}

void InstalledUnits::Reading::join() {
    for (std::thread& thread : threads_)
        if (thread.joinable())
            thread.join();
}

std::vector<InstalledService> InstalledUnits::Reading::finish(const Loaded& loaded) {
    if (!loaded_.load(std::memory_order_acquire))
        loaded_.store(&loaded, std::memory_order_release);
    join();
    std::vector<InstalledService> installed;
    installed.reserve(std::count_if(described_.begin(), described_.end(), [](const Described& d) { return d.service; }));
    for (std::size_t i = 0; i < described_.size(); ++i) {
        Described& described = described_[i];
        const std::string_view name = units_.units_[i].name;
        if (described.service && (!described.beforeTold || !loaded(name)))
            installed.push_back({std::string(name), std::move(described.description)});
    }
    return installed;
}

std::vector<InstalledService> installedServices(const std::vector<std::string>& directories,
                                                const std::function<bool(const std::string&)>& loaded) {
    return InstalledUnits(directories).describe([&](std::string_view name) { return loaded(std::string(name)); });
}

} // namespace win32::systemd::unit_files
