#include "message_boxes.h"

#include <utility>

namespace {

// The log of the hooked thread; a hook procedure has no context of its own.
thread_local BoxLog* t_log = nullptr;
// A box may be activated more than once; it is recorded and answered the first time.
thread_local HWND t_lastBox = nullptr;

} // namespace

BoxLog::BoxLog(bool answerAtOnce)
    : shown_(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
      answered_(CreateEventA(nullptr, TRUE, answerAtOnce, nullptr)) {}

BoxLog::~BoxLog() {
    CloseHandle(shown_);
    CloseHandle(answered_);
}

std::vector<ShownBox> BoxLog::boxes() const {
    AcquireSRWLockShared(&lock_);
    std::vector<ShownBox> copy = boxes_;
    ReleaseSRWLockShared(&lock_);
    return copy;
}

bool BoxLog::waitShown(DWORD ms) const { return WaitForSingleObject(shown_, ms) == WAIT_OBJECT_0; }

void BoxLog::answer() { SetEvent(answered_); }

void BoxLog::record(ShownBox box) {
    AcquireSRWLockExclusive(&lock_);
    boxes_.push_back(std::move(box));
    ReleaseSRWLockExclusive(&lock_);
    SetEvent(shown_);
}

void BoxLog::waitAnswer() const {
    // Bounded: a test that never answers must not leave the thread hanging for ever.
    WaitForSingleObject(answered_, 60000);
}

BoxHook::BoxHook(BoxLog& log) : hook_(SetWindowsHookExA(WH_CBT, onCbt, nullptr, GetCurrentThreadId())) {
    t_log = &log;
}

BoxHook::~BoxHook() {
    if (hook_)
        UnhookWindowsHookEx(hook_);
    t_log = nullptr;
}

LRESULT CALLBACK BoxHook::onCbt(int code, WPARAM wParam, LPARAM lParam) {
    const auto window = reinterpret_cast<HWND>(wParam);
    if (code == HCBT_ACTIVATE && t_log && window != t_lastBox && isMessageBox(window)) {
        t_lastBox = window;
        t_log->record(readBox(window));
        t_log->waitAnswer();
        // Taken by the box's own loop once activation is over.
        pressOk(window);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}
