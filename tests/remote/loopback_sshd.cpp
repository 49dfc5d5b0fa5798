#include "tests/remote/loopback_sshd.h"

#include "tests/support/bounded_run.h"
#include "tests/support/child_processes.h"
#include "tests/support/common/eventually.h"
#include "tests/support/sandbox_script.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace remote {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using sim::readFile;

void writeFile(const std::string& path, const std::string& text, fs::perms perms = fs::perms::owner_read |
                                                                                   fs::perms::owner_write) {
    // Whole or not at all: an ssh that starts meanwhile reads the old file or the new one.
    const std::string written = path + ".new";
    std::ofstream(written) << text;
    fs::permissions(written, perms);
    fs::rename(written, path);
}

std::string keyFile(Key key) {
    switch (key) {
    case Key::bridge: return "key-bridge";
    case Key::noBridge: return "key-no-bridge";
    case Key::unknown: return "key-unknown";
    }
    return {};
}

// A port nobody listens on now; sshd may still find it taken, and is then started on another.
std::string freePort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return std::to_string(ntohs(address.sin_port));
}

std::vector<pid_t> childrenOf(pid_t pid) {
    std::vector<pid_t> children;
    std::error_code error;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream file(task.path() / "children");
        for (pid_t child; file >> child;)
            children.push_back(child);
    }
    return children;
}

void addDescendants(pid_t pid, std::vector<pid_t>& found) {
    for (const pid_t child : childrenOf(pid)) {
        found.push_back(child);
        addDescendants(child, found);
    }
}

std::string commandOf(pid_t pid) {
    std::string comm = readFile("/proc/" + std::to_string(pid) + "/comm");
    if (!comm.empty() && comm.back() == '\n')
        comm.pop_back();
    return comm;
}

// Running, and not a zombie that waits for its parent.
bool alive(pid_t pid) {
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const auto end = stat.rfind(") ");
    return end != std::string::npos && stat.size() > end + 2 && stat[end + 2] != 'Z';
}

} // namespace

std::string sshdProgram() {
    static const std::string program = [] {
        std::string folder;
        if (FILE* output = popen("timeout 300 '" VARNOK_UNPACK "' openssh-server", "r")) {
            char buffer[512];
            while (fgets(buffer, sizeof buffer, output))
                folder += buffer;
            if (pclose(output) == 0 && !folder.empty() && folder.back() == '\n')
                return folder.substr(0, folder.size() - 1) + "/run-sshd";
        }
        return std::string();
    }();
    return program;
}

bool makeKey(const std::string& path, std::string& error) {
    if (sim::runBounded({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "varnok-test", "-f", path},
                        20) == 0)
        return true;
    error = "ssh-keygen could not make " + path;
    return false;
}

std::unique_ptr<LoopbackSshd> LoopbackSshd::up(const std::string& busAddress, std::string& error) {
    error.clear();
    if (geteuid() != 0) {
        error = "the loopback sshd needs root";
        return nullptr;
    }
    if (sshdProgram().empty()) {
        error = "no sshd: " VARNOK_UNPACK " openssh-server failed";
        return nullptr;
    }
    char folder[] = "/tmp/varnok-sshd.XXXXXX";
    if (!mkdtemp(folder)) {
        error = "cannot make a folder for sshd";
        return nullptr;
    }
    std::unique_ptr<LoopbackSshd> server(new LoopbackSshd(folder));
    const std::string& dir = server->folder_;
    for (const char* key : {"host", "host-other", "key-bridge", "key-no-bridge", "key-unknown"})
        if (!makeKey(dir + "/" + key, error))
            return nullptr;
    const std::string limits = ",no-pty,no-port-forwarding,no-agent-forwarding,no-X11-forwarding ";
    // The key's command runs in place of what the client asks: the bridge to the sandbox's bus, its
    // errors on the client's standard error, for the bridge; anything else (the tool's listing of
    // the unit folders) as asked; or a lookup of the bridge that fails, as on a machine without
    // systemd.
    writeFile(dir + "/authorized_keys",
              "command=\"if [ \\\"$SSH_ORIGINAL_COMMAND\\\" = systemd-stdio-bridge ]; then "
              "SYSTEMD_LOG_TARGET=console exec /usr/bin/systemd-stdio-bridge --bus-path=" + busAddress +
                  "; else exec /bin/sh -c \\\"$SSH_ORIGINAL_COMMAND\\\"; fi\"" + limits +
                  readFile(dir + "/key-bridge.pub") +
                  "command=\"PATH=/nonexistent; systemd-stdio-bridge\"" + limits +
                  readFile(dir + "/key-no-bridge.pub"));
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (server->start(error))
            return server;
    }
    return nullptr;
}

bool LoopbackSshd::start(std::string& error) {
    port_ = freePort();
    const std::string& dir = folder_;
    writeFile(dir + "/sshd_config", "Port " + port_ +
                                        "\n"
                                        "ListenAddress 127.0.0.1\n"
                                        "HostKey " + dir + "/host\n"
                                        "PidFile none\n"
                                        "AuthorizedKeysFile " + dir + "/authorized_keys\n"
                                        // the folder lies below /tmp, which anyone may write to
                                        "StrictModes no\n"
                                        "UsePAM no\n"
                                        "PasswordAuthentication no\n"
                                        "KbdInteractiveAuthentication no\n"
                                        "PubkeyAuthentication yes\n"
                                        "PermitRootLogin prohibit-password\n"
                                        "AllowUsers root\n"
                                        "PrintMotd no\n"
                                        "PrintLastLog no\n"
                                        "UseDNS no\n"
                                        "LogLevel VERBOSE\n");
    const std::string config = dir + "/sshd_config", log = dir + "/sshd.log", output = dir + "/sshd.output";
    std::ofstream(log, std::ios::trunc).close();
    // Everything the child needs is made before the fork: between fork and exec only system calls.
    const std::string sshd = sshdProgram();
    char* argv[] = {const_cast<char*>(sshd.c_str()), const_cast<char*>("-D"),  const_cast<char*>("-f"),
                    const_cast<char*>(config.c_str()), const_cast<char*>("-E"), const_cast<char*>(log.c_str()),
                    nullptr};
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        error = "cannot start sshd";
        return false;
    }
    if (pid == 0) {
        // Gone with the test, however it ends. sshd needs a root-owned /run/sshd: it has one in a
        // /run of its own, which nobody else sees.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(1);
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", "/run", "tmpfs", MS_NOSUID | MS_NODEV, "mode=755") != 0 || mkdir("/run/sshd", 0755) != 0)
            _exit(2);
        const int null = open("/dev/null", O_RDONLY);
        const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (null < 0 || out < 0 || dup2(null, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0)
            _exit(3);
        execv(argv[0], argv);
        _exit(127);
    }
    listener_ = pid;
    const std::string listening = "Server listening on 127.0.0.1 port " + port_;
    const bool up = sim::eventually(
        [&] { return readFile(log).find(listening) != std::string::npos || waitpid(pid, nullptr, WNOHANG) != 0; },
        10s);
    if (up && readFile(log).find(listening) != std::string::npos)
        return true;
    error = "sshd did not start:\n" + readFile(log) + readFile(output);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    listener_ = 0;
    return false;
}

LoopbackSshd::~LoopbackSshd() {
    if (listener_ > 0) {
        // Open sessions outlive the listener: all of them, found before any goes.
        std::vector<pid_t> processes{listener_};
        addDescendants(listener_, processes);
        for (const pid_t pid : processes)
            kill(pid, SIGTERM);
        const auto gone = [&] {
            waitpid(listener_, nullptr, WNOHANG);
            for (const pid_t pid : processes)
                if (alive(pid))
                    return false;
            return true;
        };
        if (!sim::eventually(gone, 3s))
            for (const pid_t pid : processes)
                if (alive(pid))
                    kill(pid, SIGKILL);
        waitpid(listener_, nullptr, 0);
        sim::eventually(gone, 3s);
    }
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
}

std::vector<pid_t> LoopbackSshd::connections() const {
    return listener_ > 0 ? childrenOf(listener_) : std::vector<pid_t>{};
}

std::vector<pid_t> LoopbackSshd::bridges() const {
    std::vector<pid_t> all, found;
    if (listener_ > 0)
        addDescendants(listener_, all);
    for (const pid_t pid : all)
        if (commandOf(pid) == "systemd-stdio-b")  // cut at 15 characters
            found.push_back(pid);
    return found;
}

std::vector<pid_t> LoopbackSshd::sessionProcesses() const {
    std::vector<pid_t> all, found;
    if (listener_ > 0)
        addDescendants(listener_, all);
    for (const pid_t pid : all)
        if (commandOf(pid).starts_with("sshd"))  // sshd, sshd-session
            found.push_back(pid);
    return found;
}

std::string LoopbackSshd::log() const {
    return readFile(folder_ + "/sshd.log");
}

SshClient::SshClient(SshHost host) : host_(std::move(host)), folder_(host_.folder + "/client") {
    fs::create_directories(folder_);
    const char* path = std::getenv("PATH");
    path_ = path ? path : "/usr/bin:/bin";
    use(Key::bridge);
    setenv("PATH", (folder_ + ":" + path_).c_str(), 1);
}

SshClient::~SshClient() {
    setenv("PATH", path_.c_str(), 1);
}

void SshClient::use(Key key, HostKey hostKey, const std::string& first) {
    const std::string& dir = host_.folder;
    const std::string host = host_.knownAs + " ";
    const std::string knownHosts = hostKey == HostKey::known     ? host + readFile(dir + "/host.pub")
                                   : hostKey == HostKey::changed ? host + readFile(dir + "/host-other.pub")
                                                                 : std::string();
    writeFile(folder_ + "/known_hosts", knownHosts);
    // Nothing of the user's own: not their configuration, keys, agent or known hosts.
    writeFile(folder_ + "/ssh_config", "Host *\n"
                                       "    IdentityFile " + dir + "/" + keyFile(key) + "\n"
                                       "    IdentitiesOnly yes\n"
                                       "    IdentityAgent none\n"
                                       "    UserKnownHostsFile " + folder_ + "/known_hosts\n"
                                       "    GlobalKnownHostsFile /dev/null\n"
                                       "    UpdateHostKeys no\n");
    std::ofstream(folder_ + "/started", std::ios::trunc).close();
    writeFile(folder_ + "/ssh",
              "#!/bin/sh\n"
              "# The ssh of the remote tests: the real one, with the test's configuration.\n"
              "printf '%s\\n' \"$*\" >> '" + folder_ + "/started'\n"
              "exec /usr/bin/ssh -F '" + folder_ + "/ssh_config' " + first + " \"$@\"\n",
              fs::perms::owner_all);
}

std::vector<std::string> SshClient::started() const {
    std::vector<std::string> lines;
    std::istringstream text(readFile(folder_ + "/started"));
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    return lines;
}

std::size_t SshClient::sessions() const {
    const auto lines = started();
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [](const std::string& line) { return line.ends_with(" systemd-stdio-bridge"); }));
}

std::vector<pid_t> sshChildren() {
    std::vector<pid_t> found;
    for (const pid_t pid : sim::childProcesses())
        if (commandOf(pid) == "ssh")
            found.push_back(pid);
    return found;
}

} // namespace remote
