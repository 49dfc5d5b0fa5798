/*
 * Helpers for tests that drive the window against a real service manager: they tell Wine from
 * Windows, follow the threads the process starts, count its open handles and build a test
 * service's options and expected report. ThreadWatch notes the threads alive at its construction,
 * then looks every 5 ms for new ones and opens a handle to each. Those handles keep the exit codes
 * readable after the threads have ended.
 */
#include "window_on_wine.h"

#include <tlhelp32.h>

#include <algorithm>

bool onWine() {
    // Wine's ntdll exports this function; the one of Windows does not.
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

namespace {

std::vector<DWORD> threadsOfThisProcess() {
    std::vector<DWORD> ids;
    // A thread snapshot covers the whole system whatever process id is passed, hence the check of
    // the owner below.
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return ids;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == GetCurrentProcessId())
            ids.push_back(entry.th32ThreadID);
    CloseHandle(snapshot);
    return ids;
}

// A worker lives for a second at least; this catches one that lives a few milliseconds.
constexpr DWORD lookEveryMs = 5;

} // namespace

ThreadWatch::ThreadWatch()
    : before_(threadsOfThisProcess()), stop_(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
      thread_(CreateThread(nullptr, 0, watch, this, 0, &threadId_)) {}

ThreadWatch::~ThreadWatch() {
    SetEvent(stop_);
    WaitForSingleObject(thread_, 10000);
    CloseHandle(thread_);
    CloseHandle(stop_);
    for (const Seen& seen : seen_)
        CloseHandle(seen.handle);
}

DWORD WINAPI ThreadWatch::watch(LPVOID self) {
    auto* watch = static_cast<ThreadWatch*>(self);
    do
        watch->look();
    while (WaitForSingleObject(watch->stop_, lookEveryMs) == WAIT_TIMEOUT);
    return 0;
}

void ThreadWatch::look() {
    for (const DWORD id : threadsOfThisProcess()) {
        if (id == threadId_ || std::find(before_.begin(), before_.end(), id) != before_.end())
            continue;
        AcquireSRWLockExclusive(&lock_);
        const bool known = std::any_of(seen_.begin(), seen_.end(), [&](const Seen& s) { return s.id == id; });
        // A thread may have ended since the snapshot; OpenThread then fails and nothing is
        // recorded. The two rights serve the wait and the reading of the exit code.
        if (!known)
            if (const HANDLE handle = OpenThread(SYNCHRONIZE | THREAD_QUERY_LIMITED_INFORMATION, FALSE, id))
                seen_.push_back({id, handle});
        ReleaseSRWLockExclusive(&lock_);
    }
}

// The handle is copied under the lock but waited on without it, so look can go on adding threads
// meanwhile. It stays open until the destructor. An id never seen, or a thread still running after
// `ms`, gives STILL_ACTIVE (259).
DWORD ThreadWatch::exitCodeOf(DWORD id, DWORD ms) const {
    AcquireSRWLockShared(&lock_);
    HANDLE handle = nullptr;
    for (const Seen& seen : seen_)
        if (seen.id == id)
            handle = seen.handle;
    ReleaseSRWLockShared(&lock_);
    DWORD code = STILL_ACTIVE;
    if (handle && WaitForSingleObject(handle, ms) == WAIT_OBJECT_0)
        GetExitCodeThread(handle, &code);
    return code;
}

// Returns from the first pass that finds a match, so threads that end later are not counted; 0
// once `ms` have passed without one. The zero wait tells ended threads from running ones, whose
// exit code reads as 259.
std::size_t ThreadWatch::endedWith(DWORD exitCode, DWORD ms) const {
    const ULONGLONG until = GetTickCount64() + ms;
    for (;;) {
        std::size_t count = 0;
        AcquireSRWLockShared(&lock_);
        for (const Seen& seen : seen_) {
            DWORD code = STILL_ACTIVE;
            if (WaitForSingleObject(seen.handle, 0) == WAIT_OBJECT_0 && GetExitCodeThread(seen.handle, &code))
                count += code == exitCode;
        }
        ReleaseSRWLockShared(&lock_);
        if (count > 0 || GetTickCount64() >= until)
            return count;
        Sleep(lookEveryMs);
    }
}

// GetProcessHandleCount gives 0 on Wine: the handle table is probed instead, a value being a
// handle when its flags can be read. Handle values are multiples of 4 from the lowest free one up.
DWORD handleCount() {
    // The loop probes 16384 values, 4 to 65536; a handle above that is not counted.
    constexpr ULONG_PTR highest = 4 * 16384;
    DWORD count = 0;
    for (ULONG_PTR value = 4; value <= highest; value += 4) {
        DWORD flags = 0;
        count += GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags) != FALSE;
    }
    return count;
}

TestService::Options displayed(const std::string& displayName, DWORD startType) {
    TestService::Options options;
    options.displayName = displayName;
    options.startType = startType;
    return options;
}

bool highlight(WindowControls& controls, const TestService& service) {
    if (highlight(controls, QString::fromStdString(service.name())))
        return true;
    // Names the service, which the bare false in a failed check would not.
    qWarning("%s is not in the window's list", service.name().c_str());
    return false;
}

QStringList reportOn(const TestService& service, const std::string& displayName, const QString& state) {
    return report(QString::fromStdString(service.name()), QString::fromStdString(displayName), state);
}
