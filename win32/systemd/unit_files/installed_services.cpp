#include "win32/systemd/unit_files/installed_services.h"

#include "win32/systemd/unit_files/description.h"
#include "win32/systemd/unit_files/drop_ins.h"
#include "win32/systemd/unit_files/unit_folders.h"

#include <algorithm>
#include <iterator>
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
    UnitFile fragment(folders.folderOf(unit), unit.file, unit.listedRegular);
    switch (fragment.kind()) {
    case UnitFile::Kind::Missing:
        listed = false;
        return std::nullopt;
    case UnitFile::Kind::Unreadable:
        return std::nullopt;
    case UnitFile::Kind::Other:
        return std::string(unit.name);  // systemd cannot read it: a unit with an error and no description
    case UnitFile::Kind::Masked:
        break;  // masked, but its drop-ins still apply
    case UnitFile::Kind::Regular:
        if (description.read(fragment) == Parsed::Refused)
            return description.shown();  // its drop-ins are not read
        break;
    }
    if (!folders.mayHaveDropIns(unit))
        return description.shown();
    for (const std::string& path : dropIns.filesOf(folders.namesOf(unit))) {
        UnitFile dropIn(path);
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
    : folders_(std::move(directories)), memory_(std::make_unique<std::pmr::monotonic_buffer_resource>(namesBlock)) {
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
    std::vector<const UnitFolders::Unit*> wanted;
    for (const UnitFolders::Unit& unit : units_)
        if (!loaded(unit.name))
            wanted.push_back(&unit);

    // Consecutive shares, one a thread, each read in order: their results, joined, stay sorted.
    const std::size_t shares = std::clamp<std::size_t>(wanted.size() / minimumShare, 1, std::max(threads, 1u));
    std::vector<std::vector<InstalledService>> described(shares);
    const auto describeShare = [&](std::size_t share) {
        DropIns dropIns(folders_);  // each thread its own: it keeps what it has listed
        const std::size_t begin = wanted.size() * share / shares, end = wanted.size() * (share + 1) / shares;
        auto& out = described[share];
        out.reserve(end - begin);
        for (std::size_t i = begin; i < end; ++i) {
            bool listed = false;
            auto description = descriptionOf(folders_, dropIns, *wanted[i], listed);
            if (listed)
                out.push_back({std::string(wanted[i]->name), std::move(description)});
        }
    };
    std::vector<std::thread> helpers;
    for (std::size_t share = 1; share < shares; ++share) {
        try {
            helpers.emplace_back(describeShare, share);
        } catch (const std::system_error&) {
            describeShare(share);  // no thread for it: this one reads it
        }
    }
    describeShare(0);
    for (std::thread& helper : helpers)
        helper.join();

    std::vector<InstalledService> installed;
    installed.reserve(wanted.size());
    for (auto& share : described)
        std::move(share.begin(), share.end(), std::back_inserter(installed));
    return installed;
}

std::vector<InstalledService> installedServices(const std::vector<std::string>& directories,
                                                const std::function<bool(const std::string&)>& loaded) {
    return InstalledUnits(directories).describe([&](std::string_view name) { return loaded(std::string(name)); });
}

} // namespace win32::systemd::unit_files
