// The Description= of a unit as systemd reads it from the unit file and its drop-ins, for the
// installed units that the list shows without making the manager load them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace win32::systemd {

// Applies the Description= assignments of the [Unit] section of `path`, in order, to
// `description` (an empty assignment resets it). A file that cannot be read changes nothing.
void readDescription(const std::string& path, std::optional<std::string>& description);

// Expands the specifiers that describe the unit's name (%n %N %p %P %i %I %j %J %f %%); any
// other specifier stays as it stands.
std::string expandSpecifiers(std::string_view text, std::string_view unitName);

} // namespace win32::systemd
