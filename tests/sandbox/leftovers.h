// What a sandbox leaves behind where it should be gone: cgroups named after the `up` that made
// them, and processes that name its state folder in their environment or command line (all that
// the script starts has the folder in its environment).
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <sys/types.h>

namespace sandbox_test {

struct Leftovers {
    std::vector<std::string> cgroups;
    std::vector<pid_t> processes;

    bool none() const { return cgroups.empty() && processes.empty(); }
    std::string describe() const;  // for a failure message
};

Leftovers leftovers(pid_t up, const std::string& state);
// Waits up to `bound` for nothing to be left (a watch of the owner takes up to half a second to
// notice); what is left then.
Leftovers leftoversAfter(pid_t up, const std::string& state, std::chrono::milliseconds bound = std::chrono::seconds(5));

// Ends what the sandbox of `up` on `state` left, by PID, and removes its cgroups, once it goes
// out of scope: a failed test leaves nothing behind either.
class EndLeftovers {
public:
    EndLeftovers(pid_t up, std::string state) : up_(up), state_(std::move(state)) {}
    ~EndLeftovers();
    EndLeftovers(const EndLeftovers&) = delete;
    EndLeftovers& operator=(const EndLeftovers&) = delete;

private:
    pid_t up_;
    std::string state_;
};

// The cgroup v2 hierarchy, as the script finds it: /sys/fs/cgroup, or its "unified" mount.
std::string cgroup2Root();

} // namespace sandbox_test
