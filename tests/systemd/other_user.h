// Requests made as another user than root: in a child process that has become "nobody".
#pragma once

#include "winapi/winapi.h"

#include <chrono>
#include <functional>
#include <vector>

namespace other_user {

// Runs `requests` in a child process as "nobody" and returns the codes it returned; empty when
// the child could not become nobody or gave no answer within `bound` (it is then killed, by PID).
std::vector<DWORD> asNobody(const std::function<std::vector<DWORD>()>& requests,
                            std::chrono::seconds bound = std::chrono::seconds(20));

} // namespace other_user
