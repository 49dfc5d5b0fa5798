// Watches one systemd unit from a bus connection of its own, apart from the tool's, and notes
// when it enters each state: the moment a verdict's latency is measured from.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct sd_bus;

namespace bench {

enum class UnitPhase { Other, Running, Paused, Stopped };

class UnitMonitor {
public:
    // Polls the unit every half millisecond from a thread of its own; `error` is set (and no
    // thread runs) if the bus cannot be reached.
    UnitMonitor(const std::string& unit, std::string& error);
    ~UnitMonitor();
    UnitMonitor(const UnitMonitor&) = delete;
    UnitMonitor& operator=(const UnitMonitor&) = delete;

    // The first time at or after `since` at which the unit was read in `phase`, or -1. Waits up
    // to `graceMs` for the poller to see it, as its reading may lag behind the tool's.
    std::int64_t reached(UnitPhase phase, std::int64_t since, int graceMs = 200);

private:
    struct Change {
        UnitPhase phase;
        std::int64_t after;  // the last reading of the state before
        std::int64_t seen;   // the first reading of this state
    };
    void poll(const std::string& path);

    std::mutex mutex_;
    std::vector<Change> changes_;
    std::atomic<bool> stopping_{false};
    sd_bus* bus_ = nullptr;
    std::thread thread_;
};

} // namespace bench
