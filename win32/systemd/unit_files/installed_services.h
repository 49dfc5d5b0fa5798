// The services installed as unit files that the manager has not loaded, read from the unit
// folders themselves: one listing of each folder and one read of each file, linear in their
// number. Both of systemd's ways would be quadratic: ListUnitFiles works out every file's
// enablement state, and units that ListUnitsByNames loads only to describe them are unloaded
// again one by one, each unload going over every unit of its slice; the manager answers nobody
// meanwhile.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace win32::systemd::unit_files {

struct InstalledService {
    std::string name;
    // UTF-8, as the manager gives it once it loads the unit. Nothing where only the manager can
    // tell (a specifier of the machine such as %H, a file only it may read): ask it.
    std::optional<std::string> description;
};

// The services that the unit files in `directories` (the manager's UnitPath, first folder first)
// make, each under the name systemd gives it (an alias is its unit, a link keeps its own name),
// except those that `loaded` names; templates left out; sorted by name. A folder that does not
// exist or cannot be read holds none.
std::vector<InstalledService> installedServices(const std::vector<std::string>& directories,
                                                const std::function<bool(const std::string&)>& loaded);

} // namespace win32::systemd::unit_files
