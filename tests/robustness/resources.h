// What a process holds that a leak would leave behind: open file descriptors, threads and child
// processes. Tests take a count before and check that it comes back after.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <sys/types.h>

namespace robustness {

struct Resources {
    int descriptors = 0;
    std::vector<pid_t> threads;  // by ID, sorted
    std::vector<pid_t> children;

    static Resources now();
};

// Runs one thread to its end, so that what a process starts along with its first thread (the
// thread of a sanitizer's runtime, say) is there before a count is taken.
void startFirstThread();

// Waits up to `bound` for the process to hold what it held in `before`: as many descriptors, the
// same children, and no thread that it did not have then. A thread is gone only a moment after
// its handle says it has ended (or after join() returns), so one that `before` still listed may
// have gone since. What is still different when the bound has passed, or empty.
std::string backTo(const Resources& before, std::chrono::milliseconds bound = std::chrono::seconds(5));

// The child processes running the program `name` (as /proc/PID/comm gives it).
std::vector<pid_t> childrenNamed(const std::string& name);

} // namespace robustness
