// What the tool meets differently from one systemd version to the next, each found by trying the
// versions it runs on (252 and 257); the manager's Version property says which one it talks to.
#pragma once

#include <optional>
#include <string_view>

namespace win32::systemd {

// The release number at the start of the manager's Version ("257.13-1~deb13u1" is 257); nothing
// for a text that does not begin with one.
std::optional<unsigned> releaseOf(std::string_view version);

// Up to 255 a stop job thaws a frozen unit and stops it; from 256 on it fails at once, with the
// result "frozen", and the unit stays frozen and up, so it has to be thawed first. A version that
// cannot be read is taken for a current one.
bool stopJobThaws(std::optional<unsigned> release);

} // namespace win32::systemd
