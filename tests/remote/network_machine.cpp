#include "tests/remote/network_machine.h"

#include "service/machine.h"
#include "tests/support/bounded_run.h"
#include "tests/support/eventually.h"
#include "tests/support/sandbox_script.h"
#include "tests/system/probe_run.h"
#include "win32/seams.h"

#include <filesystem>
#include <string_view>
#include <fstream>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace remote {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* delayQueue = "7";  // the NFQUEUE number, in the machine's own network namespace

void write(const std::string& path, const std::string& text, fs::perms perms = fs::perms::owner_read |
                                                                               fs::perms::owner_write) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::trunc) << text;
    fs::permissions(path, perms);
}

// The machine's ssh server as Debian's own unit runs it, by its own path: what a pause or a stop
// of "ssh.service" there meets.
std::string sshUnit() {
    return "[Unit]\n"
           "Description=OpenBSD Secure Shell server\n"
           "After=network.target\n"
           "\n"
           "[Service]\n"
           "ExecStartPre=" + sshdProgram() + " -t\n"
           "ExecStart=" + sshdProgram() + " -D\n"
           "ExecReload=/bin/kill -HUP $MAINPID\n"
           "KillMode=process\n"
           "Restart=on-failure\n"
           "Type=notify\n"
           "RuntimeDirectory=sshd\n"
           "RuntimeDirectoryMode=0755\n"
           "\n"
           "[Install]\n"
           "Alias=sshd.service\n";
}

} // namespace

NetworkMachine::NetworkMachine() {
    if (geteuid() != 0) {
        error_ = "the network machine needs root";
        unsupported_ = true;
        return;
    }
    char folder[] = "/tmp/varnok-network.XXXXXX";
    if (!mkdtemp(folder)) {
        error_ = "cannot make a folder for the network machine";
        return;
    }
    folder_ = folder;
    for (const char* key : {"host", "host-other", "key-bridge", "key-unknown"})
        if (!makeKey(folder_ + "/" + key, error_))
            return;
    const std::string units = folder_ + "/units";
    write(units + "/ssh.service", sshUnit());
    write(units + "/sandbox.target.d/varnok-network.conf", "[Unit]\nWants=systemd-logind.service\n");

    if (sshdProgram().empty()) {
        error_ = "no sshd for the network machine (scripts/unpack openssh-server)";
        return;
    }
    system_sandbox::Options options = system_sandbox::probeOptions();  // the tool's own view there
    options.bindReadOnly.push_back(fs::path(sshdProgram()).parent_path().string());  // sshd, at its own path
    options.units = {VARNOK_SANDBOX_DIR "/units/test", units};
    options.veth = true;
    sandbox_ = system_sandbox::SystemSandbox::up(options, error_, unsupported_);
    if (!sandbox_ || !startSshd())
        return;
    client_ = std::make_unique<SshClient>(SshHost{folder_, sandbox_->link().address});
    win32::seams::installMessageBoxHandler([this](const auto& call) { return boxes_.show(call); });
    setMachine(destination());
}

bool NetworkMachine::startSshd() {
    const std::string etc = sandbox_->state() + "/tree/etc";
    write(etc + "/ssh/sshd_config", "HostKey /etc/ssh/ssh_host_ed25519_key\n"
                                    "AuthorizedKeysFile /etc/ssh/authorized_keys\n"
                                    "UsePAM yes\n"
                                    "PasswordAuthentication no\n"
                                    "KbdInteractiveAuthentication no\n"
                                    "PermitRootLogin prohibit-password\n"
                                    "PrintMotd no\n"
                                    "UseDNS no\n");
    write(etc + "/ssh/ssh_host_ed25519_key", sim::readFile(folder_ + "/host"));
    write(etc + "/ssh/authorized_keys", sim::readFile(folder_ + "/key-bridge.pub"), fs::perms::owner_read |
                                                                                    fs::perms::owner_write |
                                                                                    fs::perms::group_read |
                                                                                    fs::perms::others_read);
    // The awk of a stock Debian, which the tree's own /etc would otherwise lack.
    std::error_code exists;
    fs::create_directories(etc + "/alternatives");
    fs::create_symlink("/usr/bin/mawk", etc + "/alternatives/awk", exists);
    // Each login gets a session of logind's, and its scope.
    write(etc + "/pam.d/sshd", "account required pam_unix.so\n"
                               "session required pam_unix.so\n"
                               "session optional pam_systemd.so\n",
          fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    if (!inside({"systemctl", "start", "ssh.service"})) {
        error_ = "ssh.service did not start on the network machine:\n" + sandbox_->log();
        return false;
    }
    if (!sim::eventually([&] { return connectTime().count() > 0; }, 10s)) {
        error_ = "nothing answers on port 22 of the network machine";
        return false;
    }
    return true;
}

NetworkMachine::~NetworkMachine() {
    if (client_) {
        setMachine({});
        win32::seams::installMessageBoxHandler(nullptr);
    }
    if (sandbox_)
        endDelay();
    client_.reset();
    sandbox_.reset();  // the container and every process in it, by its PID 1; the link with it
    std::error_code ignored;
    if (!folder_.empty())
        fs::remove_all(folder_, ignored);
}

bool NetworkMachine::setLink(bool up) {
    // The machine's end: this one's stays up with its route, so that nothing for the machine's
    // address ever takes another way (the default route) while the link is down.
    return sim::runBounded({"/usr/bin/nsenter", "-t", std::to_string(sandbox_->leader()), "-n", "--", "/usr/sbin/ip",
                            "link", "set", sandbox_->link().inside, up ? "up" : "down"},
                           10) == 0;
}

bool NetworkMachine::delay(std::chrono::milliseconds oneWay) {
    endDelay();
    if (oneWay.count() == 0)
        return true;
    if (std::string_view(VARNOK_LINK_DELAY).empty())
        return false;  // built without libnetfilter-queue
    const std::string leader = std::to_string(sandbox_->leader());
    const std::string& inside = sandbox_->link().inside;
    // Both ways through the queue, in the machine's namespace alone; --queue-bypass lets packets
    // through while no program holds the queue.
    for (const auto& [chain, direction] : {std::pair{"PREROUTING", "-i"}, std::pair{"POSTROUTING", "-o"}})
        if (sim::runBounded({"/usr/bin/nsenter", "-t", leader, "-n", "--", "/usr/sbin/iptables", "-t", "mangle", "-A",
                             chain, direction, inside, "-j", "NFQUEUE", "--queue-num", delayQueue, "--queue-bypass"},
                            20) != 0)
            return false;
    delay_ = sim::startBounded({"/usr/bin/nsenter", "-t", leader, "-n", "--", VARNOK_LINK_DELAY, delayQueue,
                                std::to_string(oneWay.count())});
    if (delay_ <= 0)
        return false;
    return sim::eventually([&] { return connectTime() > oneWay * 3 / 2; }, 10s);
}

void NetworkMachine::endDelay() {
    if (delay_ > 0) {
        kill(delay_, SIGTERM);
        sim::finishBounded(delay_, 5);
        delay_ = 0;
        sim::runBounded({"/usr/bin/nsenter", "-t", std::to_string(sandbox_->leader()), "-n", "--", "/usr/sbin/iptables",
                         "-t", "mangle", "-F"},
                        20);
    }
}

std::chrono::microseconds NetworkMachine::connectTime() const {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(22);
    inet_pton(AF_INET, sandbox_->link().address.c_str(), &address.sin_addr);
    const auto begun = std::chrono::steady_clock::now();
    bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (!connected && errno == EINPROGRESS) {
        pollfd done{fd, POLLOUT, 0};
        int error = 0;
        socklen_t length = sizeof error;
        connected = poll(&done, 1, 2000) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
    const auto taken = std::chrono::steady_clock::now() - begun;
    close(fd);
    return connected ? std::chrono::duration_cast<std::chrono::microseconds>(taken) : std::chrono::microseconds(0);
}

} // namespace remote
