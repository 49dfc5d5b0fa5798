// Names on systemd's side: its objects and interfaces, and what makes a unit name one of a
// service that the tool lists and opens.
#pragma once

#include <string>
#include <string_view>

namespace win32::systemd {

inline constexpr const char* managerPath = "/org/freedesktop/systemd1";
inline constexpr const char* managerInterface = "org.freedesktop.systemd1.Manager";
inline constexpr const char* unitInterface = "org.freedesktop.systemd1.Unit";
inline constexpr const char* serviceInterface = "org.freedesktop.systemd1.Service";

// The object of a unit, computed as systemd does, so that calls on it need not wait for LoadUnit.
std::string unitObjectPath(std::string_view name);

// "foo.service" or "foo@bar.service": a name the tool offers as a service.
bool isServiceName(std::string_view name);
// "foo@.service": a template, from which instances are made; not a service of its own.
bool isTemplateName(std::string_view name);
// A name as systemd accepts it (see unit_files/unit_name.h): a file of any other name is no unit to
// systemd, and such a name would make ListUnitsByNames fail as a whole.
bool isValidUnitName(std::string_view name);

} // namespace win32::systemd
