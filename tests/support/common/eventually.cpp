/*
 * Polls with a pause of 5 ms; the deadline is looked at only after a failed check, so the
 * condition is tried at least once.
 */
#include "tests/support/common/eventually.h"

#include <thread>

namespace sim {

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace sim
