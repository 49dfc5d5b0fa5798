// Processes moved into the cgroup of a unit, where the manager then takes them for the unit's own:
// so a test holds a process, or itself, in a unit. As root, on the cgroup v2 hierarchy.
#pragma once

#include <chrono>
#include <string>

#include <sys/types.h>

namespace cgroups {

// The cgroup folder of process `pid`; empty when it cannot be told.
std::string folderOf(pid_t pid);
// Moves process `pid`, with all its threads, into `folder`; an error text, empty on success.
std::string move(pid_t pid, const std::string& folder);

// This process in the cgroup of process `member` (a unit's main process) for as long as it
// lives. A watchdog process left outside thaws that cgroup once `bound` has passed, so that a
// freeze that should not have happened holds this process no longer than that.
class Inside {
public:
    Inside(pid_t member, std::chrono::seconds bound);
    ~Inside();  // back where it was, and the watchdog gone
    Inside(const Inside&) = delete;
    Inside& operator=(const Inside&) = delete;

    const std::string& error() const { return error_; }  // empty once inside

private:
    std::string home_;
    std::string error_;
    pid_t watchdog_ = 0;
    int keepWaiting_ = -1;  // closed: the watchdog ends
};

} // namespace cgroups
