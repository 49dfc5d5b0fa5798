#include "service/worker_result.h"
#include "tests/support/sim/simulated_system.h"
#include "winapi/winapi.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Termination is meant to take well under 100 ms; the bound here only catches a hang.
constexpr auto terminationBound = 1000ms;

std::atomic<bool> released{false};

DWORD WINAPI returnsParameter(LPVOID parameter) {
    while (!released)
        std::this_thread::sleep_for(1ms);
    return static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(parameter));
}

DWORD WINAPI sleepsForever(LPVOID) {
    Sleep(INFINITE);
    return 1;
}

DWORD WINAPI sleepsLong(LPVOID) {
    Sleep(60'000);
    return 2;
}

// Waits for the thread to end and returns how long that took.
Clock::duration timeToEnd(HANDLE thread) {
    const auto start = Clock::now();
    EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    return Clock::now() - start;
}

TEST(Threads, ExitCodeIsStillActiveWhileRunningAndTheResultAfter) {
    released = false;
    HANDLE thread = CreateThread(nullptr, 0, returnsParameter, reinterpret_cast<LPVOID>(42), 0, nullptr);
    ASSERT_NE(thread, nullptr);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(thread, 50), WAIT_TIMEOUT);
    released = true;
    EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_TRUE(CloseHandle(thread));
}

TEST(Threads, WaitReturnsAtOnceForAnEndedThread) {
    released = true;
    HANDLE thread = CreateThread(nullptr, 0, returnsParameter, nullptr, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    const auto start = Clock::now();
    EXPECT_EQ(WaitForSingleObject(thread, 500), WAIT_OBJECT_0);
    EXPECT_LT(Clock::now() - start, 250ms);
    CloseHandle(thread);
}

TEST(Threads, TerminationEndsASleepAndSetsTheExitCode) {
    for (auto routine : {sleepsForever, sleepsLong}) {
        HANDLE thread = CreateThread(nullptr, 0, routine, nullptr, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        std::this_thread::sleep_for(20ms);
        ASSERT_TRUE(TerminateThread(thread, terminatedExitCode));
        EXPECT_LT(timeToEnd(thread), terminationBound);
        DWORD code = 0;
        ASSERT_TRUE(GetExitCodeThread(thread, &code));
        EXPECT_EQ(code, terminatedExitCode);
        CloseHandle(thread);
    }
}

TEST(Threads, TerminatingAnEndedThreadKeepsItsResult) {
    released = true;
    HANDLE thread = CreateThread(nullptr, 0, returnsParameter, reinterpret_cast<LPVOID>(7), 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    EXPECT_TRUE(TerminateThread(thread, terminatedExitCode));
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, 7u);
    CloseHandle(thread);
}

DWORD WINAPI queriesBlockedService(LPVOID) {
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE service = OpenServiceA(manager, "Blocked", SERVICE_ALL_ACCESS);
    SERVICE_STATUS status{};
    QueryServiceStatus(service, &status);  // blocks until terminated
    QueryServiceStatus(service, &status);  // never made
    return 1;
}

TEST(Threads, TerminationEndsAManagerRequestAndMakesNoFurtherOne) {
    sim::SimulatedSystem system({{.name = "Blocked", .blockQueries = true}}, sim::Time::Real);
    HANDLE thread = CreateThread(nullptr, 0, queriesBlockedService, nullptr, 0, nullptr);
    while (system.manager().count("QueryServiceStatus Blocked") == 0)
        std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(TerminateThread(thread, terminatedExitCode));
    EXPECT_LT(timeToEnd(thread), terminationBound);
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, terminatedExitCode);
    EXPECT_EQ(system.manager().count("QueryServiceStatus Blocked"), 1);
    CloseHandle(thread);
}

DWORD WINAPI showsBox(LPVOID) {
    MessageBoxA(nullptr, "text", "caption", MB_OK);
    Sleep(0);  // never reached once terminated in the box
    return 1;
}

TEST(Threads, TerminationEndsAMessageBoxThatTheTestHoldsOpen) {
    sim::SimulatedSystem system;
    system.boxes().holdOpen();
    HANDLE thread = CreateThread(nullptr, 0, showsBox, nullptr, 0, nullptr);
    ASSERT_TRUE(system.boxes().waitForShown(1, 5s));
    ASSERT_TRUE(TerminateThread(thread, terminatedExitCode));
    EXPECT_LT(timeToEnd(thread), terminationBound);
    EXPECT_EQ(system.boxes().open(), 0u);
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, terminatedExitCode);
    CloseHandle(thread);
}

TEST(Threads, ClosedAndNullHandlesAreInvalid) {
    released = true;
    HANDLE thread = CreateThread(nullptr, 0, returnsParameter, nullptr, 0, nullptr);
    WaitForSingleObject(thread, 5000);
    ASSERT_TRUE(CloseHandle(thread));
    DWORD code = 0;
    for (HANDLE handle : {thread, HANDLE{}}) {
        SetLastError(0);
        EXPECT_FALSE(GetExitCodeThread(handle, &code));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_EQ(WaitForSingleObject(handle, 0), WAIT_FAILED);
        EXPECT_FALSE(TerminateThread(handle, 1));
        EXPECT_FALSE(CloseHandle(handle));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
}

TEST(Threads, CreationCanFailWithACode) {
    win32::seams::failThreadCreation(ERROR_NOT_ENOUGH_MEMORY);
    SetLastError(0);
    HANDLE thread = CreateThread(nullptr, 0, sleepsForever, nullptr, 0, nullptr);
    const DWORD error = GetLastError();
    win32::seams::failThreadCreation(0);
    EXPECT_EQ(thread, nullptr);
    EXPECT_EQ(error, ERROR_NOT_ENOUGH_MEMORY);
}

DWORD WINAPI setsItsOwnLastError(LPVOID) {
    SetLastError(1234);
    return GetLastError();
}

TEST(Threads, LastErrorBelongsToEachThread) {
    SetLastError(5);
    HANDLE thread = CreateThread(nullptr, 0, setsItsOwnLastError, nullptr, 0, nullptr);
    WaitForSingleObject(thread, 5000);
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, 1234u);
    EXPECT_EQ(GetLastError(), 5u);
    CloseHandle(thread);
}

} // namespace
