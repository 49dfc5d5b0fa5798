// A command run to its end within a bound: for the scripts that bring sandboxes up and down.
#pragma once

#include <string>
#include <vector>

namespace sim {

// Runs `argv` (argv[0] a path) with its output to /dev/null and its errors to ours, in a process
// group of its own; its exit code, or -1 if it did not start, died of a signal or did not end
// within `timeoutSeconds` (it is then killed, its group with it).
int runBounded(const std::vector<std::string>& argv, int timeoutSeconds);

} // namespace sim
