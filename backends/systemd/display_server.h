// The display servers this program may be drawing on, found where their client libraries look:
// the X server of $DISPLAY and the Wayland compositor of $WAYLAND_DISPLAY. Each is known by the
// process that listens on its socket, as a connection of our own tells it (SO_PEERCRED). A
// display over TCP has no peer that could be known and is left out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace win32::systemd {

struct DisplayServer {
    std::string name;   // "the X server of :0"
    pid_t pid = 0;      // the process that listens; 0 when nothing listens there
    std::string error;  // why its process cannot be known; empty when it can
};

// The local sockets of an X display name, in the order libxcb tries them (an abstract socket
// begins with '\0'); none for a display on another host or over TCP.
std::vector<std::string> x11Sockets(std::string_view display);
// The socket of a Wayland display name; empty when there is none.
std::string waylandSocket(std::string_view display, std::string_view runtimeDirectory);

// The display servers the environment names.
std::vector<DisplayServer> displayServers();

} // namespace win32::systemd
