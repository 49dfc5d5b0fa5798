// Another machine's systemd, reached as systemctl -H reaches it: ssh runs systemd-stdio-bridge
// there, whose standard input and output carry the D-Bus connection. The machine's name comes
// from outside (the command line), so it is taken only where it is plainly a user, a host and a
// port: nothing of it may reach ssh as an option or the remote shell as a command.
#pragma once

#include "winapi/backend/manager.h"

#include <string>
#include <string_view>
#include <vector>

namespace win32::systemd {

struct SshDestination {
    std::string user;  // empty: whom ssh's configuration names, else the local user
    std::string host;  // a host name, an alias of ssh's configuration, or an address
    std::string port;  // empty: the port ssh's configuration names, else 22
    std::string text;  // the machine as it was named, for messages
};

// Reads "[USER@]HOST[:PORT]", an IPv6 address in brackets ("[::1]:2222"). Anything else fails
// with RPC_S_INVALID_NET_ADDR and says which part is wrong.
Outcome parseDestination(std::string_view machine, SshDestination& destination);

// The seconds ssh may take to reach the host and exchange keys with it: a host that drops every
// packet would otherwise hold the caller until sd-bus gives up on the connection (90 s).
inline constexpr int connectTimeoutSeconds = 10;
// ssh asks the host for a sign of life after this many seconds without a word from it, and gives
// the session up after this many unanswered: a link that has died ends the session within about
// six seconds, where TCP alone would hold it for a quarter of an hour.
inline constexpr int keepAliveSeconds = 2;
inline constexpr int keepAliveCount = 2;

// ssh's command line, "ssh" first: the user's own configuration and agent, never a prompt (nobody
// sees ssh's terminal), a bounded connect time, a keepalive, and the host's key checked as ssh's configuration
// says (by default against known_hosts; an unknown or changed key is refused).
// `controlPath`, if given, is where ssh lets further sessions share its connection (a socket in a
// folder of this program's own), for the one that lists the unit folders there.
std::vector<std::string> sshArguments(const SshDestination& destination, const std::string& controlPath = {});

} // namespace win32::systemd
