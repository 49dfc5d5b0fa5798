// The machine's name as the systemd backend takes it for ssh, and the command line it makes of it:
// a user, a host and a port, or a refusal; never an option.
#include "backends/systemd/ssh_destination.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using win32::systemd::parseDestination;
using win32::systemd::SshDestination;

TEST(SshDestination, TakesAUserAHostAndAPort) {
    const struct {
        const char* machine;
        const char* user;
        const char* host;
        const char* port;
    } cases[] = {
        {"server", "", "server", ""},
        {"admin@server", "admin", "server", ""},
        {"server:2222", "", "server", "2222"},
        {"admin@db-1.example.org:65535", "admin", "db-1.example.org", "65535"},
        {"root@127.0.0.1:1", "root", "127.0.0.1", "1"},
        {"svc_user.2@my_alias", "svc_user.2", "my_alias", ""},  // an alias of the user's ssh configuration
        {"[::1]", "", "::1", ""},
        {"root@[fe80::1:2]:22", "root", "fe80::1:2", "22"},
        {"[::ffff:127.0.0.1]:2222", "", "::ffff:127.0.0.1", "2222"},
    };
    for (const auto& c : cases) {
        SshDestination destination;
        ASSERT_TRUE(parseDestination(c.machine, destination)) << c.machine;
        EXPECT_EQ(destination.user, c.user) << c.machine;
        EXPECT_EQ(destination.host, c.host) << c.machine;
        EXPECT_EQ(destination.port, c.port) << c.machine;
        EXPECT_EQ(destination.text, c.machine);
    }
}

TEST(SshDestination, RefusesWhatIsNoUserHostOrPort) {
    for (const char* machine :
         {"", "-oProxyCommand=x", "-", "root@-x", ".host", "_host", "host name", "host\tname", "host\n", "höst",
          "host/path", "ssh://host", "host;id", "host|id", "host`id`", "$HOME", "host%h", "host,x", "'host'",
          "root@", "@host", "a@b@c", "ro ot@host", "host:", "host:0", "host:022", "host:65536", "host:99999999",
          "host:-1", "host:+22", "host:2x", "host:22:22", "[::1", "[]", "[::1]x", "[::1]:", "[host]", "[1.2.3.4]",
          "[fe80::1%eth0]", "::1"}) {
        SshDestination destination;
        const win32::Outcome parsed = parseDestination(machine, destination);
        EXPECT_FALSE(parsed) << machine;
        EXPECT_EQ(parsed.error, RPC_S_INVALID_NET_ADDR) << machine;
        EXPECT_TRUE(parsed.reason.starts_with("\"" + std::string(machine) + "\" is no machine to reach over ssh"))
            << parsed.reason;
    }
    SshDestination destination;
    EXPECT_FALSE(parseDestination(std::string(254, 'a'), destination));
    EXPECT_TRUE(parseDestination(std::string(253, 'a'), destination));
}

// ssh reads options only up to "--": the destination comes after it, the bridge last, and
// nothing of the name is ever a word of its own. A dead link ends the session within seconds.
TEST(SshDestination, SshIsRunInBatchModeWithABoundedConnectAKeepaliveAndTheHostAfterTheOptions) {
    SshDestination destination;
    ASSERT_TRUE(parseDestination("admin@server:2222", destination));
    EXPECT_EQ(win32::systemd::sshArguments(destination, "/run/user/0/varnok-ssh.a/c"),
              (std::vector<std::string>{"ssh", "-xT", "-oBatchMode=yes", "-oConnectTimeout=10",
                                        "-oServerAliveInterval=2", "-oServerAliveCountMax=2", "-oControlMaster=yes",
                                        "-oControlPath=/run/user/0/varnok-ssh.a/c", "-oControlPersist=no", "-p", "2222",
                                        "--", "admin@server", "systemd-stdio-bridge"}));
    ASSERT_TRUE(parseDestination("[::1]", destination));
    EXPECT_EQ(win32::systemd::sshArguments(destination),
              (std::vector<std::string>{"ssh", "-xT", "-oBatchMode=yes", "-oConnectTimeout=10",
                                        "-oServerAliveInterval=2", "-oServerAliveCountMax=2", "--", "::1",
                                        "systemd-stdio-bridge"}));
}

} // namespace
