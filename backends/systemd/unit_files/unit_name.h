// Unit names as systemd reads them: which names are units at all, and the parts of a name that
// drop-ins and specifiers are made of ("foo-bar@x.service": prefix "foo-bar", instance "x").
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace win32::systemd::unit_files {

inline constexpr std::string_view serviceSuffix = ".service";

// Of a known unit type, made of the characters systemd allows, with a prefix before any '@', and
// shorter than 256 characters: a plain name, an instance ("foo@x.service") or a template
// ("foo@.service"). A file of any other name is no unit to systemd.
bool isValidUnitName(std::string_view name);
bool isTemplateName(std::string_view name);
bool isInstanceName(std::string_view name);
// A valid name of a service, template or not.
bool isServiceUnitName(std::string_view name);
// A unit type with nothing before it ("service"): the name of the drop-ins for all units of a type.
bool isUnitType(std::string_view name);

// The parts of a valid name.
std::string_view prefixOf(std::string_view name);          // before the '@' or the suffix
std::string_view instanceOf(std::string_view name);        // between the '@' and the suffix
std::string_view withoutSuffix(std::string_view name);     // before the last '.'
std::string_view suffixOf(std::string_view name);          // from the last '.' on
std::string templateOf(std::string_view instanceName);     // "foo@x.service": "foo@.service"
std::string withInstance(std::string_view templateName, std::string_view instance);

// A part of a name unescaped as systemd does: "\xNN" is that byte, '-' a slash. Nothing where an
// escape is not of that form. The text ends at a NUL byte, as systemd's C strings do.
std::optional<std::string> unescaped(std::string_view part);
// A part of a name as the absolute path it escapes ("-" is "/", "a-b" is "/a/b"). Nothing where
// that is no normalized path.
std::optional<std::string> unescapedPath(std::string_view part);

} // namespace win32::systemd::unit_files
