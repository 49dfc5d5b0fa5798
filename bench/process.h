// Child processes of the driver: spawned without a shell, their output collected, waited for
// within a bound and killed by PID (with their process group) past it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct Finished {
    bool ok = false;         // exited with 0 within the bound
    std::string output;      // standard output
    std::int64_t spawnedAt = 0;
    std::int64_t endedAt = 0;  // when waitpid returned
};

Finished runProcess(const std::vector<std::string>& arguments, int timeoutSeconds);

} // namespace bench
