// The Description= of a unit as systemd makes it from the unit's file and then its drop-ins.
#pragma once

#include "backends/systemd/unit_files/unit_file_parser.h"

#include <optional>
#include <string>
#include <string_view>

namespace win32::systemd::unit_files {

class Description {
public:
    explicit Description(std::string unitName) : name_(std::move(unitName)) {}

    // Applies the Description= assignments of `file`, read after those before it.
    Parsed read(UnitFile& file);
    // One assignment: its specifiers expanded, an empty value resets, a dropped one changes nothing.
    void assign(std::string_view value);
    // The file could not be read, but the manager may read it.
    void unreadable() { managerOnly_ = true; }

    // What the manager will show: the description, or the unit's name where none is set.
    // Nothing where only the manager can tell.
    std::optional<std::string> shown() const;

private:
    std::string name_;
    std::optional<std::string> text_;
    bool managerOnly_ = false;
};

} // namespace win32::systemd::unit_files
