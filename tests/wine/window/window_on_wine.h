// What the window's tests on Wine's manager share: telling Wine from Windows, the threads of
// this process, and the report's lines for the states our test services reach.
#pragma once

#include "box_answerer.h"
#include "test_service_modes.h"
#include "test_services.h"

#include "tests/support/common/window_text.h"

#include <QString>
#include <QStringList>

#include <vector>

// True on Wine, whose manager and user32 differ from Windows' in places the tests name.
bool onWine();

// The threads that this process starts while it watches, caught alive and held, so that their
// exit codes can be read after they have ended or been terminated.
class ThreadWatch {
public:
    ThreadWatch();
    ~ThreadWatch();
    ThreadWatch(const ThreadWatch&) = delete;
    ThreadWatch& operator=(const ThreadWatch&) = delete;

    // Waits up to `ms` for the thread `id` to end; its exit code, or STILL_ACTIVE if it runs on
    // or was never seen.
    DWORD exitCodeOf(DWORD id, DWORD ms) const;
    // How many of the threads seen have ended with `exitCode`, waiting up to `ms` for one.
    std::size_t endedWith(DWORD exitCode, DWORD ms) const;

private:
    struct Seen {
        DWORD id;
        HANDLE handle;
    };
    static DWORD WINAPI watch(LPVOID self);
    void look();

    std::vector<DWORD> before_;
    mutable SRWLOCK lock_ = SRWLOCK_INIT;
    std::vector<Seen> seen_;
    HANDLE stop_;
    HANDLE thread_;
    DWORD threadId_ = 0;
};

// The open handles of this process.
DWORD handleCount();

// A test service with a display name of its own.
TestService::Options displayed(const std::string& displayName, DWORD startType = SERVICE_DEMAND_START);

// Highlights `service` and reports on it afresh; false (with a warning) if it is not listed.
bool highlight(WindowControls& controls, const TestService& service);

// The report on one of our services, line by line, with its state line ("  Running").
QStringList reportOn(const TestService& service, const std::string& displayName, const QString& state);
