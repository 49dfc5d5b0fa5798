#include "manager_view.h"

#include <systemd/sd-bus.h>

#include <cstdlib>

namespace manager_view {
namespace {

constexpr const char* destination = "org.freedesktop.systemd1";

std::string property(sd_bus* bus, const char* path, const char* name) {
    char* value = nullptr;
    if (sd_bus_get_property_string(bus, destination, path, "org.freedesktop.systemd1.Unit", name, nullptr, &value) < 0)
        return "(not read)";
    std::string text(value);
    std::free(value);
    return text;
}

} // namespace

Manager::Manager() {
    if (sd_bus_open_system(&bus_) < 0)
        bus_ = nullptr;
}

Manager::~Manager() {
    sd_bus_close_unref(bus_);
}

std::optional<LoadedUnit> Manager::load(const std::string& name) {
    sd_bus_message* reply = nullptr;
    const char* path = nullptr;
    std::optional<LoadedUnit> unit;
    if (bus_ &&
        sd_bus_call_method(bus_, destination, "/org/freedesktop/systemd1", "org.freedesktop.systemd1.Manager",
                           "LoadUnit", nullptr, &reply, "s", name.c_str()) >= 0 &&
        sd_bus_message_read(reply, "o", &path) >= 0)
        unit = LoadedUnit{property(bus_, path, "Id"), property(bus_, path, "LoadState"),
                          property(bus_, path, "Description")};
    sd_bus_message_unref(reply);
    return unit;
}

} // namespace manager_view
