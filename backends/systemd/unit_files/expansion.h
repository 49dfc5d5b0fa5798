// The specifiers of a unit's Description= ("%n", "%i", "%H", ...) as systemd expands them. Those
// of the unit's name are expanded here; those of the machine and the manager (host name, machine
// and boot id, its folders, its user) only the manager can say as it would.
#pragma once

#include <string>
#include <string_view>

namespace win32::systemd::unit_files {

struct Expansion {
    enum Outcome {
        Expanded,     // `text` is the value systemd assigns
        Dropped,      // systemd drops the assignment: an unknown specifier, or one it cannot expand
        ManagerOnly,  // the value holds a specifier of the machine or the manager
    };
    Outcome outcome;
    std::string text;
};

Expansion expandSpecifiers(std::string_view text, std::string_view unitName);

} // namespace win32::systemd::unit_files
