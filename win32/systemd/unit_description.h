// The Description= of a unit as systemd reads it from the unit file and its drop-ins, for the
// installed units that the list shows without making the manager load them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace win32::systemd {

// The last Description= assignment of the [Unit] section of `path`, the one that counts: its
// value, or an empty text where it resets the description; nothing where the file makes none or
// cannot be read.
std::optional<std::string> lastDescription(const std::string& path);

// Applies a file's lastDescription() to `description`, as a file read after those before it: an
// empty text resets it, nothing leaves it.
void applyDescription(const std::optional<std::string>& last, std::optional<std::string>& description);

// Expands the specifiers that describe the unit's name (%n %N %p %P %i %I %j %J %f %%); any
// other specifier stays as it stands.
std::string expandSpecifiers(std::string_view text, std::string_view unitName);

} // namespace win32::systemd
