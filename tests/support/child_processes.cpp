#include "tests/support/child_processes.h"

#include <filesystem>
#include <fstream>

namespace sim {

std::vector<pid_t> childProcesses() {
    // Each thread lists the children it started.
    std::vector<pid_t> children;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream file(task.path() / "children");
        pid_t pid;
        while (file >> pid)
            children.push_back(pid);
    }
    return children;
}

} // namespace sim
