#include "win32/systemd/unit_files/installed_services.h"

#include "win32/systemd/unit_files/description.h"
#include "win32/systemd/unit_files/drop_ins.h"
#include "win32/systemd/unit_files/unit_folders.h"

#include <map>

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
    std::map<std::string, UnitFolders::Unit> units;  // by the unit's own name
    for (const std::string& name : folders.serviceNames()) {
        auto unit = folders.load(name);
        if (unit && !loaded(unit->name))
            units.try_emplace(unit->name, std::move(*unit));
    }

    DropIns dropIns(folders);
    std::vector<InstalledService> installed;
    installed.reserve(units.size());
    for (const auto& [name, unit] : units) {
        bool listed = false;
        auto description = describe(folders, dropIns, unit, listed);
        if (listed)
            installed.push_back({name, std::move(description)});
    }
    return installed;
}

} // namespace win32::systemd::unit_files
