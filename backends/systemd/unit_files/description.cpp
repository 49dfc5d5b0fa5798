/*
 * Works out the description a unit shows: each Description assignment that read() meets goes
 * through assign(), where a later one can override an earlier, and shown() falls back to the
 * unit's name.
 */
#include "backends/systemd/unit_files/description.h"

#include "backends/systemd/unit_files/expansion.h"

namespace win32::systemd::unit_files {

Parsed Description::read(UnitFile& file) {
    return parseUnitSection(file, [this](std::string_view key, std::string_view value) {
        if (key == "Description")
            assign(value);
    });
}

void Description::assign(std::string_view value) {
    Expansion expansion = expandSpecifiers(value, name_);
    switch (expansion.outcome) {
    // A dropped line leaves the earlier result standing.
    case Expansion::Dropped:
        return;
    case Expansion::ManagerOnly:
        managerOnly_ = true;
        return;
    case Expansion::Expanded:
        managerOnly_ = false;
        // An empty value takes back the earlier text, so shown() gives the name.
        if (expansion.text.empty())
            text_.reset();
        else
            text_ = std::move(expansion.text);
        return;
    }
}

std::optional<std::string> Description::shown() const {
    if (managerOnly_)
        return std::nullopt;
    return text_.value_or(name_);
}

} // namespace win32::systemd::unit_files
