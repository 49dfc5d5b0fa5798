// Another machine that cannot be reached, in each way it can fail: the window opens all the same,
// with an empty list and one box that says what ssh said; and a name that is no machine to reach
// is refused before any ssh runs.
#include "service/machine.h"
#include "tests/remote/machine_suite.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace remote;

// A port on 127.0.0.1 whose connections the kernel takes and nobody serves: ssh waits for the
// server's greeting, as for a host that has hung.
class SilentListener {
public:
    SilentListener() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(fd_, 16);
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = std::to_string(ntohs(address.sin_port));
    }
    ~SilentListener() { close(fd_); }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    const std::string& port() const { return port_; }

private:
    int fd_ = -1;
    std::string port_;
};

// A port that nobody listens on.
std::string closedPort() {
    const SilentListener taken;
    return taken.port();  // closed again as it goes
}

class RemoteConnectFaults : public SharedMachineTest<RemoteConnectFaults> {
protected:
    void TearDown() override {
        if (machine_ && machine_->up())  // a machine that did not come up has no sshd to go back to
            setMachine(machine().destination());
        SharedMachineTest::TearDown();
    }
};

TEST_F(RemoteConnectFaults, TheWindowOpensWithOneBoxThatSaysWhatSshSaid) {
    const SilentListener silent;
    const std::string sshd = machine().destination();
    const struct {
        const char* what;
        Key key;
        HostKey hostKey;
        std::string first;        // ssh options before the tool's own
        std::string destination;
        std::vector<std::string> said;  // in ssh's words
    } cases[] = {
        {"a key the host does not take", Key::unknown, HostKey::known, "", sshd, {"Permission denied (publickey)."}},
        {"a host key that is not known", Key::bridge, HostKey::unknown, "", sshd, {"Host key verification failed."}},
        {"a host key that has changed", Key::bridge, HostKey::changed, "", sshd,
         {"REMOTE HOST IDENTIFICATION HAS CHANGED", "Host key verification failed."}},
        {"no systemd-stdio-bridge there", Key::noBridge, HostKey::known, "", sshd,
         {"systemd-stdio-bridge: command not found"}},
        {"nothing listens there", Key::bridge, HostKey::known, "", "root@127.0.0.1:" + closedPort(),
         {"Connection refused"}},
        {"a host that never answers", Key::bridge, HostKey::known, "-oConnectTimeout=1",
         "root@127.0.0.1:" + silent.port(), {"Connection timed out during banner exchange"}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        machine().client().use(each.key, each.hostKey, each.first);
        setMachine(each.destination);
        const auto before = boxes().size();
        {
            QServiceTool tool;
            WindowControls c(tool);
            EXPECT_EQ(tool.windowTitle(), QString::fromStdString("Varnok (Qt-based) — " + each.destination));
            EXPECT_EQ(c.count(), 0);
            EXPECT_EQ(c.text(), QString());
            EXPECT_EQ(sshChildren(), std::vector<pid_t>{});  // ended and reaped with the failed connection
        }
        const auto shown = boxes();
        ASSERT_EQ(shown.size(), before + 1);
        const std::string& box = shown.back();
        EXPECT_TRUE(box.starts_with("The service manager cannot be reached.\n"
                                    "systemd: Cannot connect to the service manager on " +
                                    each.destination + " over ssh.\nssh: "))
            << box;
        for (const auto& words : each.said)
            EXPECT_NE(box.find(words), std::string::npos) << box;
        EXPECT_EQ(machine().client().sessions(), 1u);
    }
}

// A window whose start-up reached no manager stays empty: its box says so, and "Update Info" on the
// empty list says that no manager was opened, without trying again, also once the host is back.
TEST_F(RemoteConnectFaults, AnEmptyWindowSaysNoManagerWasOpenedAndConnectsNoMore) {
    const std::string startAgain =
        "No services are listed until the tool is started again, once the manager can be reached.";
    machine().client().use(Key::unknown);
    QServiceTool tool;
    WindowControls c(tool);
    ASSERT_EQ(c.count(), 0);
    auto shown = boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("Permission denied (publickey)."), std::string::npos) << shown[0];
    EXPECT_TRUE(shown[0].ends_with("\n" + startAgain)) << shown[0];

    const std::string noManager = "The handle is invalid.\nNo manager was opened when the tool started. " + startAgain;
    c.info->click();
    machine().client().use(Key::bridge);  // the host takes the key now
    c.info->click();
    shown = boxes();
    EXPECT_EQ(shown, (std::vector<std::string>{shown[0], noManager, noManager}));
    EXPECT_EQ(c.text(), "Information about \"\":\n");
    EXPECT_EQ(machine().client().sessions(), 0u) << "a report tried to connect";
}

// The machine's name comes from the command line: whatever it holds, ssh is never run with it as
// an option, a second host or a command.
TEST_F(RemoteConnectFaults, ANameThatIsNoMachineIsRefusedBeforeAnySshRuns) {
    const struct {
        const char* name;
        const char* why;
    } cases[] = {
        {"-oProxyCommand=touch /tmp/varnok-owned", "a host name has only"},
        {"--", "a host name has only"},
        {"-p2222 root@127.0.0.1", "a user name has only"},
        {"root@-oProxyCommand=x", "a host name has only"},
        {"-root@127.0.0.1", "a user name has only"},
        {"127.0.0.1 systemctl poweroff", "a host name has only"},
        {"host;reboot", "a host name has only"},
        {"$(reboot)", "a host name has only"},
        {"host%h", "a host name has only"},
        {"root@", "a host name has only"},
        {"@host", "a user name has only"},
        {"a@b@c", "a host name has only"},
        {"host:0", "the port is a number from 1 to 65535"},
        {"host:65536", "the port is a number from 1 to 65535"},
        {"host:22,-oProxyCommand=x", "the port is a number from 1 to 65535"},
        {"host:", "the port is a number from 1 to 65535"},
        {"[::1", "an IPv6 address in brackets lacks its ']'"},
        {"[::1]x", "only a port may follow the brackets"},
        {"[fe80::1%eth0]", "between the brackets there is no IPv6 address"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        setMachine(each.name);
        const auto before = boxes().size();
        {
            QServiceTool tool;
            EXPECT_EQ(WindowControls(tool).count(), 0);
        }
        const auto shown = boxes();
        ASSERT_EQ(shown.size(), before + 1);
        EXPECT_TRUE(shown.back().starts_with("The network address is invalid.\n\"" + std::string(each.name) +
                                             "\" is no machine to reach over ssh ([USER@]HOST[:PORT]): " + each.why))
            << shown.back();
    }
    EXPECT_EQ(machine().client().started(), std::vector<std::string>{});
    EXPECT_NE(access("/tmp/varnok-owned", F_OK), 0);
}

} // namespace
