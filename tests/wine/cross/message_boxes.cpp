#include "message_boxes.h"

#include <utility>

namespace {

// The log of the hooked thread; a hook procedure has no context of its own.
thread_local BoxLog* t_log = nullptr;
// A box may be activated more than once; it is recorded and answered the first time.
thread_local HWND t_lastBox = nullptr;

} // namespace

BoxLog::BoxLog(bool answerAtOnce)
    : m_shown(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
      m_answered(CreateEventA(nullptr, TRUE, answerAtOnce, nullptr)) {}

BoxLog::~BoxLog() {
    CloseHandle(m_shown);
    CloseHandle(m_answered);
}

std::vector<ShownBox> BoxLog::boxes() const {
    AcquireSRWLockShared(&m_lock);
    std::vector<ShownBox> copy = m_boxes;
    ReleaseSRWLockShared(&m_lock);
    return copy;
}

bool BoxLog::waitShown(DWORD ms) const { return WaitForSingleObject(m_shown, ms) == WAIT_OBJECT_0; }

void BoxLog::answer() { SetEvent(m_answered); }

void BoxLog::record(ShownBox box) {
    AcquireSRWLockExclusive(&m_lock);
    m_boxes.push_back(std::move(box));
    ReleaseSRWLockExclusive(&m_lock);
    SetEvent(m_shown);
}

void BoxLog::waitAnswer() const {
    // Bounded: a test that never answers must not leave the thread hanging for ever.
    WaitForSingleObject(m_answered, 60000);
}

BoxHook::BoxHook(BoxLog& log) : m_hook(SetWindowsHookExA(WH_CBT, onCbt, nullptr, GetCurrentThreadId())) {
    t_log = &log;
}

BoxHook::~BoxHook() {
    if (m_hook)
        UnhookWindowsHookEx(m_hook);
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
