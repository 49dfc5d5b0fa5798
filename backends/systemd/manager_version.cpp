#include "backends/systemd/manager_version.h"

#include <charconv>

namespace win32::systemd {

std::optional<unsigned> releaseOf(std::string_view version) {
    unsigned release = 0;
    const auto [end, error] = std::from_chars(version.data(), version.data() + version.size(), release);
    if (error != std::errc() || end == version.data())
        return std::nullopt;
    return release;
}

bool stopJobThaws(std::optional<unsigned> release) {
    // systemd's history puts the change in 256 (a job's thaw of its own unit would undo the freeze
    // of a parent slice), but 255 and 256 were not tried; 253, between two that thaw, is taken to
    // thaw as they do. A needless thaw costs a round trip (and the stop, for a user whom the bus
    // lets not thaw); a missing one, a stop that never ends.
    constexpr unsigned firstSeenThawing = 252;
    constexpr unsigned lastSeenThawing = 254;
    return release && *release >= firstSeenThawing && *release <= lastSeenThawing;
}

} // namespace win32::systemd
