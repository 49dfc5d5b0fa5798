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
    // systemd 256 let a slice freeze the units in it: a job's thaw of its own unit would undo the
    // freeze of a parent slice, so a job on a frozen unit fails instead.
    constexpr unsigned firstRefusing = 256;
    return release && *release < firstRefusing;
}

} // namespace win32::systemd
