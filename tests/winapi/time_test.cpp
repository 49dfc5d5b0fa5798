#include "tests/support/sim/virtual_clock.h"
#include "winapi/winapi.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace {

struct InstalledClock {
    std::shared_ptr<sim::VirtualClock> clock;
    explicit InstalledClock(std::uint64_t start) : clock(std::make_shared<sim::VirtualClock>(start)) {
        win32::seams::installClock(clock);
    }
    ~InstalledClock() { win32::seams::installClock(nullptr); }
};

TEST(Time, TickDifferencesHoldAcrossTheWrap) {
    InstalledClock installed(0xFFFFFF00ull);
    const DWORD before = GetTickCount();
    Sleep(0x200);
    const DWORD after = GetTickCount();
    EXPECT_LT(after, before);  // the counter wrapped
    EXPECT_EQ(static_cast<DWORD>(after - before), 0x200u);
    EXPECT_EQ(installed.clock->sleeps(), std::vector<DWORD>{0x200});
}

TEST(Time, TheSteadyClockAdvancesWithSleep) {
    const DWORD before = GetTickCount();
    Sleep(30);
    const DWORD elapsed = GetTickCount() - before;
    EXPECT_GE(elapsed, 30u);
    EXPECT_LT(elapsed, 5000u);
}

} // namespace
