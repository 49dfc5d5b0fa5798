// The bus's and systemd's errors as the Win32 error codes that callers tell apart, with systemd's
// own message as the reason that the message box shows after our text.
#pragma once

#include "winapi/backend/manager.h"

#include <string>
#include <string_view>

namespace win32::systemd {

// The reason as it reads in a message box: "systemd: Unit foo.service not found."
std::string reason(std::string_view message);

// An error reply: its D-Bus error name and message.
Outcome fromBusError(std::string_view name, std::string_view message);

// An AccessDenied that the bus itself sent for a call of systemd's `member`: its policy stopped
// the call before systemd, and so polkit, could decide. dbus-daemon's own message lists its
// matching rules, which tells a user nothing.
Outcome fromBusPolicy(std::string_view member);

// A failure of the connection itself (a negative errno from sd-bus); `what` says what failed.
Outcome fromErrno(int error, std::string_view what);

} // namespace win32::systemd
