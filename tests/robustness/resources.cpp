#include "tests/robustness/resources.h"

#include "tests/support/child_processes.h"
#include "tests/support/common/eventually.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace robustness {
namespace {

namespace fs = std::filesystem;

int entriesIn(const char* folder) {
    return static_cast<int>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

std::string describe(const char* what, int before, int after) {
    return std::string(what) + " " + std::to_string(before) + " before, " + std::to_string(after) + " after; ";
}

} // namespace

Resources Resources::now() {
    std::vector<pid_t> threads;
    for (const auto& task : fs::directory_iterator("/proc/self/task"))
        threads.push_back(static_cast<pid_t>(std::stol(task.path().filename().string())));
    std::sort(threads.begin(), threads.end());
    // The listing of /proc/self/fd holds one descriptor of its own while it runs.
    return {entriesIn("/proc/self/fd") - 1, threads, sim::childProcesses()};
}

void startFirstThread() {
    std::thread([] {}).join();
}

std::string backTo(const Resources& before, std::chrono::milliseconds bound) {
    Resources after;
    std::vector<pid_t> newThreads;
    const bool back = sim::eventually(
        [&] {
            after = Resources::now();
            newThreads.clear();
            std::set_difference(after.threads.begin(), after.threads.end(), before.threads.begin(),
                                before.threads.end(), std::back_inserter(newThreads));
            return after.descriptors == before.descriptors && newThreads.empty() && after.children == before.children;
        },
        bound);
    if (back)
        return {};
    std::string difference;
    if (after.descriptors != before.descriptors)
        difference += describe("file descriptors", before.descriptors, after.descriptors);
    if (!newThreads.empty())
        difference += describe("threads", int(before.threads.size()), int(after.threads.size())) +
                      std::to_string(newThreads.size()) + " of them new; ";
    if (after.children != before.children)
        difference += describe("child processes", int(before.children.size()), int(after.children.size()));
    return difference;
}

std::vector<pid_t> childrenNamed(const std::string& name) {
    std::vector<pid_t> named;
    for (const pid_t pid : sim::childProcesses()) {
        std::ifstream file("/proc/" + std::to_string(pid) + "/comm");
        std::string comm;
        // comm is cut at 15 characters.
        if (std::getline(file, comm) && comm == name.substr(0, 15))
            named.push_back(pid);
    }
    return named;
}

} // namespace robustness
