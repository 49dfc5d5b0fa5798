// Bounded polling, for what a test cannot be told of: a process or thread going, a count
// reaching a value.
#pragma once

#include <chrono>
#include <functional>

namespace sim {

// Checks `condition` every few milliseconds until it holds (true) or `bound` has passed (false).
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds bound = std::chrono::seconds(5));

} // namespace sim
