// The sandbox's manager as systemctl sees it, asked directly over the bus: what a unit is once
// the manager has loaded it. The truth the layer's answers are held to.
#pragma once

#include <optional>
#include <string>

struct sd_bus;

namespace manager_view {

struct LoadedUnit {
    std::string id;  // the unit's own name, which an alias's is not
    std::string loadState;
    std::string description;
};

class Manager {
public:
    Manager();  // on the bus of DBUS_SYSTEM_BUS_ADDRESS
    ~Manager();
    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;

    // LoadUnit and the unit's properties; nothing where the manager refuses the name.
    std::optional<LoadedUnit> load(const std::string& name);

private:
    sd_bus* bus_ = nullptr;
};

} // namespace manager_view
