/*
 * Finds the processes behind the X and Wayland displays that the environment names.
 * displayServers() turns the variables into candidate socket addresses, serverOn() probes them in
 * order, and peerOf() connects to one and asks the kernel for the listener's pid. The connection
 * is closed again with no protocol data sent. A display name that yields no local socket gives no
 * entry, while one whose sockets have no listener gives an entry with pid 0 and no error.
 */
#include "backends/systemd/display_server.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace win32::systemd {
namespace {

std::string lastError() {
    return std::generic_category().message(errno);
}

// Who listens on one socket.
struct Peer {
    bool listening = false;
    pid_t pid = 0;
    std::string error;
};

Peer peerOf(const std::string& address) {
    sockaddr_un socketAddress{};
    socketAddress.sun_family = AF_UNIX;
    const bool abstract = !address.empty() && address.front() == '\0';
    // A path needs room for its NUL as well.
    if (address.size() + (abstract ? 0 : 1) > sizeof socketAddress.sun_path)
        return {false, 0, "its socket's name is too long"};
    std::memcpy(socketAddress.sun_path, address.data(), address.size());
    // The length counts the closing NUL of a path but adds none to an abstract name, whose bytes
    // all belong to the name. For display :0 both forms come to 18 bytes: 17 of path and a NUL, or
    // a NUL and the same 17.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address.size() + (abstract ? 0 : 1));
    // Not blocking: a server whose backlog is full must not hold the check up.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return {false, 0, lastError()};
    Peer peer;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&socketAddress), length) < 0) {
        // No socket file, or nobody listening on it, is a plain no, and serverOn() goes on to the
        // next address. Other failures, such as EAGAIN from a full backlog, leave the question
        // open and are reported.
        if (errno != ENOENT && errno != ECONNREFUSED)
            peer.error = std::string("cannot connect to its socket: ") + lastError();
    } else {
        peer.listening = true;
        ucred credentials{};
        socklen_t size = sizeof credentials;
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) < 0)
            peer.error = std::string("cannot tell who listens on its socket: ") + lastError();
        else if (credentials.pid <= 0)
            peer.error = "its process lies outside this program's view of processes";
        else
            peer.pid = credentials.pid;
    }
    close(fd);
    return peer;
}

DisplayServer serverOn(std::string name, const std::vector<std::string>& sockets) {
    DisplayServer server{std::move(name), 0, {}};
    for (const auto& socket : sockets) {
        const Peer peer = peerOf(socket);
        // An error ends the search just as a listener does: the answer of a later socket does not
        // stand in for one that could not be known.
        if (!peer.error.empty()) {
            server.error = peer.error;
            return server;
        }
        if (peer.listening) {
            server.pid = peer.pid;
            return server;
        }
    }
    return server;
}

std::string_view environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

} // namespace

std::vector<std::string> x11Sockets(std::string_view display) {
    if (display.starts_with('/'))  // the path of a socket, which libxcb takes as it is
        return {std::string(display)};
    // The last colon parts the host from the number. ":0.1" has an empty host and keeps "0" of
    // "0.1"; "unix/:1" loses its prefix and means display 1; "localhost:0" gives no socket.
    const auto colon = display.rfind(':');
    if (colon == std::string_view::npos)
        return {};
    std::string_view host = display.substr(0, colon);
    if (const auto slash = host.find('/'); slash != std::string_view::npos) {
        if (host.substr(0, slash) != "unix")
            return {};  // another transport: TCP
        host.remove_prefix(slash + 1);
    }
    if (!host.empty() && host != "unix")
        return {};  // another host, or this one over TCP
    std::string_view number = display.substr(colon + 1);
    number = number.substr(0, number.find('.'));  // the screen does not matter
    if (number.empty() || number.find_first_not_of("0123456789") != std::string_view::npos)
        return {};
    const std::string path = "/tmp/.X11-unix/X" + std::string(number);
    return {std::string(1, '\0') + path, path};
}

std::string waylandSocket(std::string_view display, std::string_view runtimeDirectory) {
    if (display.starts_with('/'))
        return std::string(display);
    // A relative name needs its directory: "wayland-0" with "/run/user/1000" gives
    // "/run/user/1000/wayland-0".
    if (display.empty() || runtimeDirectory.empty())
        return {};
    return std::string(runtimeDirectory) + "/" + std::string(display);
}

std::vector<DisplayServer> displayServers() {
    std::vector<DisplayServer> servers;
    const std::string_view x11 = environment("DISPLAY");
    if (const auto sockets = x11Sockets(x11); !sockets.empty())
        servers.push_back(serverOn("the X server of " + std::string(x11), sockets));
    const std::string_view wayland = environment("WAYLAND_DISPLAY");
    if (const auto socket = waylandSocket(wayland, environment("XDG_RUNTIME_DIR")); !socket.empty())
        servers.push_back(serverOn("the Wayland compositor of " + std::string(wayland), {socket}));
    return servers;
}

} // namespace win32::systemd
