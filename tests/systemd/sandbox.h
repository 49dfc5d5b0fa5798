// A private, real systemd for the tests: sandbox/varnok-sandbox brings it up in a fresh state
// folder and takes it down again, by PID. The layer reaches it through DBUS_SYSTEM_BUS_ADDRESS.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

namespace sandbox {

struct Options {
    std::vector<std::string> units{VARNOK_SANDBOX_DIR "/units/test"};
    bool noFreezer = false;   // freezing (pause) not supported
    bool otherUsers = false;  // any uid may connect to the bus
};

class Sandbox {
public:
    // Brings the manager up; on failure `error` says why, and `unsupported` whether the host
    // cannot provide it at all (not root, no cgroup v1 for noFreezer), which makes tests skip.
    static std::unique_ptr<Sandbox> up(const Options& options, std::string& error, bool& unsupported);
    ~Sandbox();  // down: the manager, every process of its cgroup, its folder
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    const std::string& busAddress() const { return busAddress_; }
    pid_t managerPid() const { return managerPid_; }
    const std::string& state() const { return state_; }
    // Points the layer (sd_bus_open_system) at this sandbox.
    void useBus() const;
    // The manager's log so far, for a failure message.
    std::string log() const;

private:
    explicit Sandbox(std::string state) : state_(std::move(state)) {}
    std::string state_;
    std::string busAddress_;
    pid_t managerPid_ = 0;
};

// Runs the sandbox script with `arguments`; its exit code, or -1 if it did not end in time
// (it is then killed, by PID).
int runScript(const std::vector<std::string>& arguments, int timeoutSeconds);
// The same in two steps, for a test that acts while the script runs: startScript gives its PID
// (-1 if it could not start), finishScript waits for it as runScript does (-1 also where a
// signal ended it).
pid_t startScript(const std::vector<std::string>& arguments);
int finishScript(pid_t pid, int timeoutSeconds);

} // namespace sandbox
