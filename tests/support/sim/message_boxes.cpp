/*
 * Records each box under one mutex and keeps its thread waiting while boxes are held open. One
 * condition variable serves both sides: the held boxes wait on it for release, and tests wait on
 * it for a number of boxes shown.
 */
#include "tests/support/sim/message_boxes.h"

#include "winapi/backend/interrupt.h"

namespace sim {

int MessageBoxes::show(const win32::seams::MessageBoxCall& call) {
    std::unique_lock lock(mutex_);
    shown_.push_back(call);
    ++open_;
    changed_.notify_all();
    // Declared after `lock`, so it is destroyed first and the count still changes under the mutex.
    struct Closed {
        MessageBoxes& boxes;
        ~Closed() {
            --boxes.open_;  // also when the thread unwinds from the wait below
            boxes.changed_.notify_all();
        }
    } closed{*this};
    win32::waitUntil(lock, changed_, [&] { return !holding_; });
    return IDOK;
}

std::vector<win32::seams::MessageBoxCall> MessageBoxes::shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
}

void MessageBoxes::holdOpen() {
    std::lock_guard lock(mutex_);
    holding_ = true;
}

void MessageBoxes::release() {
    std::lock_guard lock(mutex_);
    holding_ = false;
    changed_.notify_all();
}

bool MessageBoxes::waitForShown(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // Counts boxes since the start, closed ones included, so a box that returned at once is not
    // missed.
    return changed_.wait_for(lock, timeout, [&] { return shown_.size() >= count; });
}

std::size_t MessageBoxes::open() const {
    std::lock_guard lock(mutex_);
    return open_;
}

} // namespace sim
