#include "win32/systemd/unit_files/installed_services.h"

#include "win32/systemd/unit_files/description.h"
#include "win32/systemd/unit_files/drop_ins.h"
#include "win32/systemd/unit_files/unit_folders.h"

#include <algorithm>

namespace win32::systemd::unit_files {
namespace {

// The description of `unit`, from its file and drop-ins; `listed` false where systemd finds no
// file to load it from.
std::optional<std::string> describe(const UnitFolders& folders, DropIns& dropIns, const UnitFolders::Unit& unit,
                                    bool& listed) {
    listed = true;
    Description description(unit.name);
    UnitFile fragment(unit.fragment, unit.listedRegular);
    switch (fragment.kind()) {
    case UnitFile::Kind::Missing:
        listed = false;
        return std::nullopt;
    case UnitFile::Kind::Unreadable:
        return std::nullopt;
    case UnitFile::Kind::Other:
        return unit.name;  // systemd cannot read it: a unit with an error and no description
    case UnitFile::Kind::Masked:
        break;  // masked, but its drop-ins still apply
    case UnitFile::Kind::Regular:
        if (description.read(fragment) == Parsed::Refused)
            return description.shown();  // its drop-ins are not read
        break;
    }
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

std::vector<InstalledService> installedServices(const std::vector<std::string>& directories,
                                                const std::function<bool(const std::string&)>& loaded) {
    const UnitFolders folders(directories);
    std::vector<UnitFolders::Unit> units;
    folders.forEachServiceName([&](const std::string& name) {
        if (auto unit = folders.load(name); unit && !loaded(unit->name))
            units.push_back(std::move(*unit));
    });
    // Aliases load the unit they name: each unit once, by its own name.
    std::sort(units.begin(), units.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    units.erase(std::unique(units.begin(), units.end(), [](const auto& a, const auto& b) { return a.name == b.name; }),
                units.end());

    DropIns dropIns(folders);
    std::vector<InstalledService> installed;
    installed.reserve(units.size());
    for (UnitFolders::Unit& unit : units) {
        bool listed = false;
        auto description = describe(folders, dropIns, unit, listed);
        if (listed)
            installed.push_back({std::move(unit.name), std::move(description)});
    }
    return installed;
}

} // namespace win32::systemd::unit_files
