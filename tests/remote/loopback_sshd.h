// Another machine for the tests, on this one: a real sshd on 127.0.0.1 in front of a sandboxed
// systemd, and the ssh that the tool runs, pointed at it. As root.
//
// The sshd (Debian's, unpacked from openssh-server) runs in a mount namespace of its own, with its
// own configuration, host key and authorized keys in a temporary folder. Its logins are as root,
// by key only, and each key's forced command is a way a remote machine answers: the bridge to the
// sandbox's bus, or a shell that has no systemd-stdio-bridge. It ends with its sessions, by PID,
// and also when the process that started it dies.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

namespace remote {

// The client keys, each a way the login ends.
enum class Key {
    bridge,    // systemd-stdio-bridge to the sandbox's bus
    noBridge,  // a shell on a machine without systemd-stdio-bridge
    unknown,   // not authorized
};

// What the host key in the client's known hosts is.
enum class HostKey { known, unknown, changed };

// An sshd's keys (host, host-other and the client keys, each with its .pub) in `folder`, and the
// name its host is known by in the client's known hosts.
struct SshHost {
    std::string folder;
    std::string knownAs;  // "[127.0.0.1]:2222", "169.254.7.2"
};

// sshd, by its full path: it runs itself again for each login. Debian's, unpacked from
// openssh-server into the cache by scripts/unpack (first, where need be), never installed as the
// machine's service; empty where it cannot be had.
std::string sshdProgram();
// An ed25519 key pair at `path` and `path`.pub.
bool makeKey(const std::string& path, std::string& error);

class LoopbackSshd {
public:
    // `busAddress` is the sandbox's ("unix:path=..."). Empty `error` when it came up.
    static std::unique_ptr<LoopbackSshd> up(const std::string& busAddress, std::string& error);
    ~LoopbackSshd();  // the listener and every session, by PID; the folder
    LoopbackSshd(const LoopbackSshd&) = delete;
    LoopbackSshd& operator=(const LoopbackSshd&) = delete;

    const std::string& port() const { return port_; }
    std::string destination() const { return "root@127.0.0.1:" + port_; }
    const std::string& folder() const { return folder_; }
    SshHost host() const { return {folder_, "[127.0.0.1]:" + port_}; }
    pid_t listener() const { return listener_; }

    // The processes of open sessions: sshd's for each connection, and the bridges they run.
    std::vector<pid_t> connections() const;
    std::vector<pid_t> bridges() const;
    // Every sshd process of the open sessions. From OpenSSH 9.8 on (Debian 13) the process that
    // holds a connection is not the listener's child but that child's: ending the child alone
    // leaves the session standing.
    std::vector<pid_t> sessionProcesses() const;
    // sshd's log so far, for a failure message.
    std::string log() const;

private:
    explicit LoopbackSshd(std::string folder) : folder_(std::move(folder)) {}
    bool start(std::string& error);

    std::string folder_;
    std::string port_;
    pid_t listener_ = 0;
};

// The ssh that the tool finds in PATH, for as long as this lives: a stand-in first in PATH that
// runs the real one with the test's configuration (a key, the known hosts), never the user's,
// and logs the arguments it was given.
class SshClient {
public:
    explicit SshClient(SshHost host);
    ~SshClient();  // PATH as it was
    SshClient(const SshClient&) = delete;
    SshClient& operator=(const SshClient&) = delete;

    // `first` goes before the tool's own options, which it overrides (ssh takes an option's first
    // value), e.g. a shorter connect timeout.
    void use(Key key, HostKey hostKey = HostKey::known, const std::string& first = {});

    // The arguments of every ssh started since the last use(), one line each.
    std::vector<std::string> started() const;
    // Of those, the sessions that carry the bus (each a connection of its own); the others list
    // the unit folders over one of them.
    std::size_t sessions() const;

private:
    SshHost host_;
    std::string folder_;
    std::string path_;  // PATH before
};

// The ssh processes that are children of this process.
std::vector<pid_t> sshChildren();

} // namespace remote
