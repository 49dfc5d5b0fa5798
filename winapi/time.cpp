#include "winapi/backend/interrupt.h"
#include "winapi/seams.h"

#include <chrono>
#include <mutex>

namespace {

class SteadyClock final : public win32::seams::Clock {
public:
    std::uint64_t nowMs() override {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }

    void sleep(DWORD milliseconds) override {
        // Nothing ever notifies: the wait ends at its deadline or when the thread is terminated.
        std::mutex mutex;
        std::condition_variable_any never;
        std::unique_lock lock(mutex);
        const auto token = win32::currentStopToken();
        if (milliseconds == INFINITE)
            never.wait(lock, token, [] { return false; });
        else
            never.wait_for(lock, token, std::chrono::milliseconds(milliseconds), [] { return false; });
    }
};

std::mutex clockMutex;
std::shared_ptr<win32::seams::Clock> installedClock;

std::shared_ptr<win32::seams::Clock> activeClock() {
    static const auto steady = std::make_shared<SteadyClock>();
    std::lock_guard lock(clockMutex);
    return installedClock ? installedClock : steady;
}

} // namespace

namespace win32::seams {

void installClock(std::shared_ptr<Clock> replacement) {
    std::lock_guard lock(clockMutex);
    installedClock = std::move(replacement);
}

std::uint64_t clockNowMs() {
    return activeClock()->nowMs();
}

} // namespace win32::seams

void Sleep(DWORD milliseconds) {
    win32::exitIfTerminated();
    activeClock()->sleep(milliseconds);
    win32::exitIfTerminated();
}

DWORD GetTickCount() {
    return static_cast<DWORD>(activeClock()->nowMs());  // wraps modulo 2^32, as on Windows
}
