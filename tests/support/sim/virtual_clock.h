// Virtual time for Sleep and GetTickCount: a sleep advances the clock at once and is recorded,
// so a minute of waiting runs in no time and every sleep can be asserted.
#pragma once

#include "winapi/seams.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace sim {

class VirtualClock final : public win32::seams::Clock {
public:
    explicit VirtualClock(std::uint64_t startMs = 1'000'000) : now_(startMs) {}

    std::uint64_t nowMs() override;
    void sleep(DWORD milliseconds) override;

    void advance(std::uint64_t milliseconds);
    std::vector<DWORD> sleeps() const;

    // After `count` more sleeps the next one parks the sleeping thread (as a wait that never
    // ends would) until resume() or TerminateThread; for waits that never end by themselves.
    void parkAfter(int count);
    bool waitUntilParked(std::chrono::milliseconds timeout);
    void resume();

private:
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    std::uint64_t now_;
    std::vector<DWORD> sleeps_;
    std::optional<int> sleepsBeforePark_;
    bool parked_ = false;
};

} // namespace sim
