#include "tests/support/sim/virtual_clock.h"

#include "winapi/backend/interrupt.h"

namespace sim {

std::uint64_t VirtualClock::nowMs() {
    std::lock_guard lock(mutex_);
    return now_;
}

void VirtualClock::sleep(DWORD milliseconds) {
    std::unique_lock lock(mutex_);
    if (sleepsBeforePark_ && (*sleepsBeforePark_)-- == 0) {
        sleepsBeforePark_.reset();
        parked_ = true;
        changed_.notify_all();
        win32::waitUntil(lock, changed_, [&] { return !parked_; });
    }
    sleeps_.push_back(milliseconds);
    now_ += milliseconds;
}

void VirtualClock::advance(std::uint64_t milliseconds) {
    std::lock_guard lock(mutex_);
    now_ += milliseconds;
}

std::vector<DWORD> VirtualClock::sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
}

void VirtualClock::parkAfter(int count) {
    std::lock_guard lock(mutex_);
    sleepsBeforePark_ = count;
}

bool VirtualClock::waitUntilParked(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return parked_; });
}

void VirtualClock::resume() {
    std::lock_guard lock(mutex_);
    parked_ = false;
    changed_.notify_all();
}

} // namespace sim
