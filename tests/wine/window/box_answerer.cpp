/*
 * A thread of the object's own goes through the top-level windows every 10 ms, records each
 * message box it has not met yet, and either presses OK or keeps the window for letGo. The answer
 * mode and both lists are shared with the test's thread under one lock. Setting the stop event
 * ends the loop.
 */
#include "box_answerer.h"

#include <algorithm>

namespace {

// How often the screen is looked at: well inside the runner's half-second steps.
constexpr DWORD lookEveryMs = 10;

// The boxes of this process that are on screen, fully made.
BOOL CALLBACK collectBox(HWND window, LPARAM boxes) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId() && isMessageBox(window) && IsWindowVisible(window))
        reinterpret_cast<std::vector<HWND>*>(boxes)->push_back(window);
    return TRUE;
}

} // namespace

// thread_ is declared last, so the lists, the lock and stop_ exist before watch can use them.
BoxAnswerer::BoxAnswerer(Answer answer)
    : answer_(answer), stop_(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
      thread_(CreateThread(nullptr, 0, watch, this, 0, nullptr)) {}

BoxAnswerer::~BoxAnswerer() {
    SetEvent(stop_);
    // watch waits on stop_ and uses the members until it returns, so the handles are closed after
    // this wait.
    WaitForSingleObject(thread_, 10000);
    CloseHandle(thread_);
    CloseHandle(stop_);
}

std::vector<SeenBox> BoxAnswerer::boxes() const {
    AcquireSRWLockShared(&lock_);
    std::vector<SeenBox> copy = boxes_;
    ReleaseSRWLockShared(&lock_);
    return copy;
}

void BoxAnswerer::letGo() {
    // One hold covers the switch and the presses: a box is either in unanswered_ by now or added
    // later, when look finds AtOnce.
    AcquireSRWLockExclusive(&lock_);
    answer_ = Answer::AtOnce;
    for (HWND box : unanswered_)
        pressOk(box);
    unanswered_.clear();
    ReleaseSRWLockExclusive(&lock_);
}

bool BoxAnswerer::waitSeen(std::size_t count, DWORD ms) const {
    const ULONGLONG until = GetTickCount64() + ms;
    while (boxes().size() < count) {
        if (GetTickCount64() >= until)
            return false;
        Sleep(lookEveryMs);
    }
    return true;
}

DWORD WINAPI BoxAnswerer::watch(LPVOID self) {
    auto* answerer = static_cast<BoxAnswerer*>(self);
    while (WaitForSingleObject(answerer->stop_, lookEveryMs) == WAIT_TIMEOUT)
        answerer->look();
    return 0;
}

void BoxAnswerer::look() {
    std::vector<HWND> onScreen;
    EnumWindows(collectBox, reinterpret_cast<LPARAM>(&onScreen));
    for (HWND window : onScreen) {
        // Only this thread adds to boxes_, so a window found new stays new after the unlock, and
        // readBox runs with no lock held.
        AcquireSRWLockShared(&lock_);
        const bool known = std::any_of(boxes_.begin(), boxes_.end(), [&](const SeenBox& b) { return b.window == window; });
        ReleaseSRWLockShared(&lock_);
        if (known)
            continue;
        SeenBox box{readBox(window), window, GetWindowThreadProcessId(window, nullptr)};
        AcquireSRWLockExclusive(&lock_);
        boxes_.push_back(std::move(box));
        if (answer_ == Answer::AtOnce)
            pressOk(window);
        else
            unanswered_.push_back(window);
        ReleaseSRWLockExclusive(&lock_);
    }
}

bool stillOnScreen(HWND window) { return IsWindow(window) != FALSE; }
