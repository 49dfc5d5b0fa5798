#include "win32/systemd/unit_names.h"

#include <systemd/sd-bus.h>

#include <cstdlib>

namespace win32::systemd {
namespace {

constexpr std::string_view serviceSuffix = ".service";
constexpr std::size_t maxUnitName = 255;  // systemd's UNIT_NAME_MAX

bool allowedCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' || c == '-' ||
           c == '_' || c == '.' || c == '\\' || c == '@';
}

} // namespace

std::string unitObjectPath(std::string_view name) {
    char* path = nullptr;
    if (sd_bus_path_encode("/org/freedesktop/systemd1/unit", std::string(name).c_str(), &path) < 0)
        return {};
    std::string result(path);
    std::free(path);
    return result;
}

bool isServiceName(std::string_view name) {
    return name.size() > serviceSuffix.size() && name.ends_with(serviceSuffix) && !isTemplateName(name);
}

bool isTemplateName(std::string_view name) {
    return name.ends_with("@.service");
}

bool isValidUnitName(std::string_view name) {
    if (name.empty() || name.size() > maxUnitName)
        return false;
    for (const char c : name)
        if (!allowedCharacter(c))
            return false;
    return true;
}

} // namespace win32::systemd
