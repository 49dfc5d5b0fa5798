/*
 * Encodes unit names as D-Bus object paths and tells services from templates by their endings
 * alone; only isValidUnitName checks the whole name.
 */
#include "backends/systemd/unit_names.h"

#include "backends/systemd/unit_files/unit_name.h"

#include <systemd/sd-bus.h>

#include <cstdlib>

namespace win32::systemd {

using unit_files::serviceSuffix;

std::string unitObjectPath(std::string_view name) {
    char* path = nullptr;
    if (sd_bus_path_encode("/org/freedesktop/systemd1/unit", std::string(name).c_str(), &path) < 0)
        return {};
    // sd-bus allocates the path for the caller to free, so it is copied first.
    std::string result(path);
    std::free(path);
    return result;
}

bool isServiceName(std::string_view name) {
    // The size test refuses a bare ".service".
    return name.size() > serviceSuffix.size() && name.ends_with(serviceSuffix) && !isTemplateName(name);
}

bool isTemplateName(std::string_view name) {
    return name.ends_with("@.service");
}

bool isValidUnitName(std::string_view name) {
    return unit_files::isValidUnitName(name);
}

} // namespace win32::systemd
