// A process of no sandbox's in a cgroup of its own: what a forged state folder names for `down`
// to kill. Ended by PID, and its cgroup removed, when the test is done.
#pragma once

#include <string>

#include <sys/types.h>

namespace sandbox_test {

class Victim {
public:
    Victim();
    ~Victim();
    Victim(const Victim&) = delete;
    Victim& operator=(const Victim&) = delete;

    explicit operator bool() const { return pid_ > 0 && inCgroup_; }
    pid_t pid() const { return pid_; }
    const std::string& cgroup() const { return cgroup_; }
    // Still running: not ended by any signal.
    bool running();

private:
    pid_t pid_ = -1;
    bool ended_ = false;
    bool inCgroup_ = false;
    std::string cgroup_;
};

} // namespace sandbox_test
