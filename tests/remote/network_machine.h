// Another machine over a real network link: systemd booted in system mode in a container (the
// system sandbox) with logind, its own sshd as ssh.service (PAM puts each login in a session
// scope, as on a stock Debian server) and the test units, joined to this machine by a veth pair
// that a test can take down and slow. The tool reaches it as root@ADDRESS. As root.
#pragma once

#include "tests/remote/loopback_sshd.h"
#include "tests/support/sim/message_boxes.h"
#include "tests/system/system_sandbox.h"

#include <chrono>
#include <memory>
#include <string>

#include <sys/types.h>

namespace remote {

class NetworkMachine {
public:
    NetworkMachine();  // see error() for whether it came up
    ~NetworkMachine();  // this machine again; the delay, then the container, by PID
    NetworkMachine(const NetworkMachine&) = delete;
    NetworkMachine& operator=(const NetworkMachine&) = delete;

    bool up() const { return client_ != nullptr; }
    bool unsupported() const { return unsupported_; }  // the host cannot: skip
    const std::string& error() const { return error_; }

    // What the tool is given: root@ADDRESS.
    std::string destination() const { return "root@" + sandbox_->link().address; }
    SshClient& client() { return *client_; }
    sim::MessageBoxes& boxes() { return boxes_; }
    system_sandbox::SystemSandbox& sandbox() { return *sandbox_; }

    // The link down (nothing passes either way, as if its cable were cut) or up again.
    bool setLink(bool up);
    // `oneWay` added to every packet each way, so that a round trip takes twice as long; 0 ends
    // the delay. Returns once the link has it.
    bool delay(std::chrono::milliseconds oneWay);
    // A TCP connect to the machine's sshd: the link's round trip, near enough.
    std::chrono::microseconds connectTime() const;

private:
    bool startSshd();
    bool inside(const std::vector<std::string>& command) const { return sandbox_->inside(command); }
    void endDelay();

    std::string folder_;  // keys and units, beside the container
    std::unique_ptr<system_sandbox::SystemSandbox> sandbox_;
    std::unique_ptr<SshClient> client_;
    sim::MessageBoxes boxes_;
    pid_t delay_ = 0;
    std::string error_;
    bool unsupported_ = false;
};

} // namespace remote
