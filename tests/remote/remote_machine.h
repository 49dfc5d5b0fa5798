// The tool at work on "another machine": a sandboxed systemd behind a loopback sshd, and the
// tool's machine set to it, as `varnok --host root@127.0.0.1:PORT` sets it. Message boxes are
// recorded instead of shown. As root.
#pragma once

#include "tests/remote/loopback_sshd.h"
#include "tests/systemd_window/window_on_systemd.h"

#include <memory>
#include <string>
#include <vector>

namespace remote {

class RemoteMachine {
public:
    // The units of the remote tests, and those of `moreUnits`; see error() for whether it came up.
    explicit RemoteMachine(const std::vector<std::string>& moreUnits = {});
    ~RemoteMachine();  // this machine again; then sshd and the sandbox, by PID
    RemoteMachine(const RemoteMachine&) = delete;
    RemoteMachine& operator=(const RemoteMachine&) = delete;

    bool up() const { return client_ != nullptr; }
    bool unsupported() const { return fixture_.unsupported(); }  // the host cannot: skip
    const std::string& error() const { return error_; }

    LoopbackSshd& sshd() { return *sshd_; }
    SshClient& client() { return *client_; }
    sim::MessageBoxes& boxes() { return fixture_.boxes(); }
    sandbox::Sandbox& sandbox() { return fixture_.sandbox(); }
    // What the tool is given: root@127.0.0.1:PORT.
    std::string destination() const { return sshd_->destination(); }

private:
    systemd_window::WindowSandbox fixture_;
    std::unique_ptr<LoopbackSshd> sshd_;
    std::unique_ptr<SshClient> client_;
    std::string error_;
};

// The texts of the boxes shown since `from`.
std::vector<std::string> boxTexts(sim::MessageBoxes& boxes, std::size_t from = 0);

} // namespace remote
