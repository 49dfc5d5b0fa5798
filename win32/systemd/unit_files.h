// The services installed as unit files that the manager has not loaded, read from the unit
// folders themselves: a listing and one read a file, linear in their number. Both of systemd's
// ways would be quadratic: ListUnitFiles works out every file's enablement state, and units that
// ListUnitsByNames loads only to describe them are unloaded again one by one, each unload
// going over every unit of its slice; the manager answers nobody meanwhile.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace win32::systemd {

struct InstalledService {
    std::string name;
    std::string description;  // UTF-8, as systemd would give it
};

// The service unit files in `directories` (the manager's UnitPath, first folder first), templates
// left out and aliases taken as the unit they name, except those that `loaded` names; sorted.
// A folder that does not exist or cannot be read holds none.
std::vector<InstalledService> installedServices(const std::vector<std::string>& directories,
                                                const std::function<bool(const std::string&)>& loaded);

} // namespace win32::systemd
