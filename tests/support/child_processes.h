// The child processes of this process, as the kernel lists them: a message box helper or any
// other process a test left behind shows here.
#pragma once

#include <vector>

#include <sys/types.h>

namespace sim {

std::vector<pid_t> childProcesses();

} // namespace sim
