#include "tests/robustness/resources.h"

#include "tests/support/child_processes.h"
#include "tests/support/eventually.h"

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
    // The listing of /proc/self/fd holds one descriptor of its own while it runs.
    return {entriesIn("/proc/self/fd") - 1, entriesIn("/proc/self/task"), sim::childProcesses()};
}

Resources Resources::settled() {
    using namespace std::chrono_literals;
    constexpr auto step = 10ms;
    constexpr int stillFor = 10;  // steps
    Resources last = now();
    for (int same = 0, steps = 0; same < stillFor && steps < 500; ++steps) {
        std::this_thread::sleep_for(step);
        const Resources current = now();
        same = current == last ? same + 1 : 0;
        last = current;
    }
    return last;
}

void startFirstThread() {
    std::thread([] {}).join();
}

std::string backTo(const Resources& before, std::chrono::milliseconds bound) {
    Resources after;
    const bool back = sim::eventually(
        [&] {
            after = Resources::now();
            return after.descriptors == before.descriptors && after.threads == before.threads &&
                   after.children == before.children;
        },
        bound);
    if (back)
        return {};
    std::string difference;
    if (after.descriptors != before.descriptors)
        difference += describe("file descriptors", before.descriptors, after.descriptors);
    if (after.threads != before.threads)
        difference += describe("threads", before.threads, after.threads);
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
