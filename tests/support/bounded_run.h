// A command run to its end within a bound: for the scripts that bring sandboxes up and down.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

namespace sim {

// Starts `argv` (argv[0] a path) with its output to /dev/null and its errors to ours, in a
// process group of its own; its PID, or -1 if it did not start.
pid_t startBounded(const std::vector<std::string>& argv);

// Waits for what startBounded started: its exit code, or -1 if it did not start, died of a
// signal or did not end within `timeoutSeconds` (it is then killed, its group with it).
int finishBounded(pid_t pid, int timeoutSeconds);

// Both in one.
int runBounded(const std::vector<std::string>& argv, int timeoutSeconds);

} // namespace sim
