// A systemd in system mode for the tests, with its system bus, polkitd and an ordinary test user:
// sandbox/varnok-system-sandbox boots it in a container and takes it down again, by PID. Root's
// own checks reach its bus from the host (useBus); the tool runs inside (probe_run.h).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

namespace system_sandbox {

struct Options {
    std::vector<std::string> units{VARNOK_SANDBOX_DIR "/units/test"};
    std::vector<std::string> bindReadOnly;  // host folders seen at the same path inside
    bool veth = false;  // a network link to this machine, in place of none
};

// With a veth: its two ends, by their interfaces and addresses.
struct Link {
    std::string here;  // the interface on this machine
    std::string inside;
    std::string hereAddress;
    std::string address;  // the container's
};

class SystemSandbox {
public:
    // Boots it; on failure `error` says why, and `unsupported` whether the host cannot provide
    // it at all (not root, no cgroup v2), which makes tests skip.
    static std::unique_ptr<SystemSandbox> up(const Options& options, std::string& error, bool& unsupported);
    ~SystemSandbox();  // down: the container, its cgroups, what nspawn left in /run, the folder
    SystemSandbox(const SystemSandbox&) = delete;
    SystemSandbox& operator=(const SystemSandbox&) = delete;

    const std::string& state() const { return state_; }
    const std::string& user() const { return user_; }
    const std::string& password() const { return password_; }
    pid_t leader() const { return leader_; }  // the container's PID 1
    const Link& link() const { return link_; }
    // Points the layer (sd_bus_open_system) at the host side of the container's bus, as root.
    void useBus() const;

    // The test user's answer from polkit: none (polkit's defaults), yes, no, auth_self, ...
    bool setPolkit(const std::string& answer) const;
    // Whether users other than root may send Freeze and Thaw: "stock" (no) or "freeze" (yes).
    bool setBusPolicy(const std::string& policy) const;
    // Runs `command` inside the container as root; true when it succeeded.
    bool inside(const std::vector<std::string>& command) const;
    // The container's console so far, for a failure message.
    std::string log() const;

private:
    explicit SystemSandbox(std::string state) : state_(std::move(state)) {}
    std::string state_;
    std::string busAddress_;
    std::string user_;
    std::string password_;
    pid_t leader_ = 0;
    Link link_;
};

// The sandbox script, for `run` (probe_run.cpp).
std::string script();

} // namespace system_sandbox
