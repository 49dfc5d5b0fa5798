#include "win32/systemd/manager_version.h"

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
    // systemd 256 made starting, stopping and reloading a frozen unit fail rather than thaw it
    // under units beside it that a frozen parent slice still holds.
    constexpr unsigned firstRefusing = 256;
    return release && *release < firstRefusing;
}

} // namespace win32::systemd
