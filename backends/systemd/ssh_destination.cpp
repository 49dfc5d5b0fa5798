/*
 * Turns a machine's name into ssh's command line in two steps. parseDestination cuts the text at
 * '@', at the brackets and at ':' and checks each piece as it is cut, because sshArguments puts
 * the pieces on the command line without looking at them again. The two share only the
 * SshDestination, in which an empty user or port means that none was given.
 */
#include "backends/systemd/ssh_destination.h"

#include <algorithm>
#include <optional>

namespace win32::systemd {
namespace {

constexpr std::size_t longestHost = 253;  // a DNS name
constexpr std::size_t longestUser = 64;

bool isAlphanumeric(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isNameCharacter(char c) {
    return isAlphanumeric(c) || c == '.' || c == '-' || c == '_';
}

// Letters, digits, '.', '-' and '_', beginning with a letter or digit: never an option, and
// nothing that a shell or ssh's own %-expansion would read as more than a name.
bool isName(std::string_view text, std::size_t longest) {
    return !text.empty() && text.size() <= longest && isAlphanumeric(text.front()) &&
           std::all_of(text.begin(), text.end(), isNameCharacter);
}

bool isIPv6(std::string_view text) {
    const auto isAddressCharacter = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
    };
    return text.size() >= 2 && text.size() <= 45 && text.find(':') != std::string_view::npos &&
           std::all_of(text.begin(), text.end(), isAddressCharacter);
}

bool isPort(std::string_view text) {
    // At most five digits reach std::stoi, which therefore cannot overflow and throw. A leading
    // zero is refused, which rules out port 0 as well as "022".
    if (text.empty() || text.size() > 5 || text.front() == '0' ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    return std::stoi(std::string(text)) <= 65535;
}

Outcome refused(std::string_view machine, const std::string& why) {
    return Outcome::failure(RPC_S_INVALID_NET_ADDR, "\"" + std::string(machine) +
                                                        "\" is no machine to reach over ssh ([USER@]HOST[:PORT]): " +
                                                        why + ".");
}

} // namespace

Outcome parseDestination(std::string_view machine, SshDestination& destination) {
    SshDestination parsed;
    parsed.text = machine;
    std::string_view rest = machine;
    // The first '@' splits: "a@b@c" leaves "b@c" as the host, which fails for its '@', and "@host"
    // fails for its empty user.
    if (const auto at = rest.find('@'); at != std::string_view::npos) {
        parsed.user = rest.substr(0, at);
        if (!isName(parsed.user, longestUser))
            return refused(machine, "a user name has only letters, digits, '.', '-' and '_', and begins with a "
                                    "letter or digit");
        rest.remove_prefix(at + 1);
    }
    // Unset differs from empty: "host:" sets it to "", which isPort refuses, while "host" leaves
    // it unset.
    std::optional<std::string_view> port;  // given after a ':'
    if (rest.starts_with('[')) {
        const auto close = rest.find(']');
        if (close == std::string_view::npos)
            return refused(machine, "an IPv6 address in brackets lacks its ']'");
        // For "[::1]:2222" close is 4: three characters from index 1 give "::1", and dropping five
        // leaves ":2222".
        parsed.host = rest.substr(1, close - 1);
        if (!isIPv6(parsed.host))
            return refused(machine, "between the brackets there is no IPv6 address");
        rest.remove_prefix(close + 1);
        if (!rest.empty() && !rest.starts_with(':'))
            return refused(machine, "only a port may follow the brackets");
        if (!rest.empty())
            port = rest.substr(1);
    } else {
        // Without a colon the whole rest is the host. An unbracketed "fe80::1" splits into "fe80"
        // and ":1" and is refused for its port.
        const auto colon = rest.find(':');
        parsed.host = rest.substr(0, colon);
        if (!isName(parsed.host, longestHost))
            return refused(machine, "a host name has only letters, digits, '.', '-' and '_', and begins with a "
                                    "letter or digit (an IPv6 address goes in brackets)");
        if (colon != std::string_view::npos)
            port = rest.substr(colon + 1);
    }
    if (port) {
        if (!isPort(*port))
            return refused(machine, "the port is a number from 1 to 65535");
        parsed.port = *port;
    }
    // Assigned only here, so a failed parse leaves the caller's destination as it was.
    destination = std::move(parsed);
    return Outcome::ok();
}

std::vector<std::string> sshArguments(const SshDestination& destination, const std::string& controlPath) {
    std::vector<std::string> arguments{"ssh", "-xT", "-oBatchMode=yes",
                                       "-oConnectTimeout=" + std::to_string(connectTimeoutSeconds),
                                       "-oServerAliveInterval=" + std::to_string(keepAliveSeconds),
                                       "-oServerAliveCountMax=" + std::to_string(keepAliveCount)};
    if (!controlPath.empty())
        arguments.insert(arguments.end(),
                         {"-oControlMaster=yes", "-oControlPath=" + controlPath, "-oControlPersist=no"});
    // The port goes by -p, so an IPv6 host stands in its own argument without brackets.
    if (!destination.port.empty()) {
        arguments.push_back("-p");
        arguments.push_back(destination.port);
    }
    // After "--" nothing is an option, however it reads.
    arguments.push_back("--");
    arguments.push_back(destination.user.empty() ? destination.host : destination.user + "@" + destination.host);
    // The bridge alone: it reaches the system bus as systemctl -H does.
    arguments.push_back("systemd-stdio-bridge");
    return arguments;
}

} // namespace win32::systemd
