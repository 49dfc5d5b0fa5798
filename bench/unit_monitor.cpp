/*
 * Records when a systemd unit changes phase and answers when it entered a given one. The
 * constructor opens the bus and starts a thread that folds the unit's ActiveState and FreezerState
 * into a phase and appends changes to changes_; reached searches that list from the caller's
 * thread. mutex_ guards the list, while bus_ is left to the thread until the destructor has joined
 * it.
 */
#include "bench/unit_monitor.h"

#include "bench/measure.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace bench {
namespace {

// The returned string is the caller's to free. A failed read gives an empty text, and phaseOf
// turns an empty ActiveState into Other.
std::string property(sd_bus* bus, const std::string& path, const char* name) {
    char* value = nullptr;
    if (sd_bus_get_property_string(bus, "org.freedesktop.systemd1", path.c_str(), "org.freedesktop.systemd1.Unit",
                                   name, nullptr, &value) < 0)
        return {};
    std::string text(value);
    std::free(value);
    return text;
}

// Transitional states such as activating fall to Other.
UnitPhase phaseOf(const std::string& active, const std::string& freezer) {
    if (active == "inactive" || active == "failed")
        return UnitPhase::Stopped;
    if (active == "active" && freezer == "frozen")
        return UnitPhase::Paused;
    if (active == "active" && freezer == "running")
        return UnitPhase::Running;
    return UnitPhase::Other;
}

} // namespace

UnitMonitor::UnitMonitor(const std::string& unit, std::string& error) {
    char* path = nullptr;
    if (sd_bus_path_encode("/org/freedesktop/systemd1/unit", unit.c_str(), &path) < 0) {
        error = "cannot encode the unit's path";
        return;
    }
    const std::string unitPath(path);
    std::free(path);
    if (const int r = sd_bus_open_system(&bus_); r < 0) {
        error = std::string("cannot connect to the bus: ") + std::strerror(-r);
        return;
    }
    thread_ = std::thread([this, unitPath] { poll(unitPath); });
}

UnitMonitor::~UnitMonitor() {
    stopping_ = true;
    if (thread_.joinable())
        thread_.join();
    sd_bus_flush_close_unref(bus_);
}

void UnitMonitor::poll(const std::string& path) {
    UnitPhase last = UnitPhase::Other;
    std::int64_t lastRead = -1;  // when the previous reading was complete
    while (!stopping_) {
        const UnitPhase now = phaseOf(property(bus_, path, "ActiveState"), property(bus_, path, "FreezerState"));
        const std::int64_t read = monotonicNs();
        if (lastRead < 0 || now != last) {
            // The change happened after the previous reading: dating it then errs on the side of a
            // longer latency, never a shorter one.
            std::lock_guard lock(mutex_);
            // Differing readings at 1000 and 1500 give after 1000 and seen 1500; the very first
            // reading has no predecessor and supplies both.
            changes_.push_back({now, lastRead < 0 ? read : lastRead, read});
            last = now;
        }
        lastRead = read;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
}

std::int64_t UnitMonitor::reached(UnitPhase phase, std::int64_t since, int graceMs) {
    const std::int64_t deadline = monotonicNs() + std::int64_t(graceMs) * 1'000'000;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            // Changes are appended in time order, so the first match is the earliest. With after
            // 1000 and seen 1500, a since of 1200 returns 1200, while a since of 1600 skips the
            // entry.
            for (const Change& change : changes_)
                if (change.phase == phase && change.seen >= since)
                    return std::max(change.after, since);
        }
        if (monotonicNs() > deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace bench
