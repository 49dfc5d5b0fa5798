// What the tool meets differently from one systemd version to the next, each found by trying the
// versions Debian ships (252, 254 from backports, 257); the manager's Version property says which
// one it talks to.
#pragma once

#include <optional>
#include <string_view>

namespace win32::systemd {

// The release number at the start of the manager's Version ("257.13-1~deb13u1" is 257); nothing
// for a text that does not begin with one.
std::optional<unsigned> releaseOf(std::string_view version);

// On 252 and 254 a stop job thaws a frozen unit and stops it; on 257 it fails at once, with the
// result "frozen", and the unit stays frozen and up, so it has to be thawed first. Any other
// release, and one that cannot be read, is thawed first too: that stops a paused service on every
// release, where counting on a job that does not thaw would leave the stop hanging.
bool stopJobThaws(std::optional<unsigned> release);

} // namespace win32::systemd
