// Message boxes answered by the test: each is recorded, and returns IDOK at once or, while
// boxes are held open, blocks until release() or until its thread is terminated.
#pragma once

#include "winapi/seams.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace sim {

class MessageBoxes {
public:
    int show(const win32::seams::MessageBoxCall& call);

    std::vector<win32::seams::MessageBoxCall> shown() const;
    void holdOpen();
    void release();
    // Waits until `count` boxes have been shown in all.
    bool waitForShown(std::size_t count, std::chrono::milliseconds timeout) const;
    std::size_t open() const;  // boxes shown and not yet returned

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable_any changed_;
    std::vector<win32::seams::MessageBoxCall> shown_;
    bool holding_ = false;
    std::size_t open_ = 0;
};

} // namespace sim
