// What every benchmark program reads the same way: the monotonic clock (shared by the driver and
// its probes, so that a probe's timestamps can be set against the moment it was spawned) and the
// process's peak resident memory.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

#include <time.h>

namespace bench {

inline std::int64_t monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// A field of /proc/self/status in KiB, or -1.
inline long statusKiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::stol(line.substr(field.size() + 1));
    return -1;
}

// VmHWM: the most resident memory the process has had.
inline long peakResidentKiB() {
    return statusKiB("VmHWM");
}

// RssAnon: what is resident of the process's own data (heap, stacks), without the pages of the
// libraries' code and files, which other processes share.
inline long anonymousResidentKiB() {
    return statusKiB("RssAnon");
}

} // namespace bench
