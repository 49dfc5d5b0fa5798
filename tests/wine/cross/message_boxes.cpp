#include "message_boxes.h"

#include <cstring>
#include <utility>

namespace {

// The log of the hooked thread; a hook procedure has no context of its own.
thread_local BoxLog* t_log = nullptr;
// A box may be activated more than once; it is recorded and answered the first time.
thread_local HWND t_lastBox = nullptr;

// Box texts are short; a static control's text beyond this would be a fault of its own.
constexpr int textLimit = 4096;

std::string windowText(HWND window) {
    std::string text(textLimit, '\0');
    text.resize(static_cast<std::size_t>(GetWindowTextA(window, text.data(), textLimit)));
    return text;
}

// The message is the static control with a text (the icon is one without).
BOOL CALLBACK findMessage(HWND child, LPARAM found) {
    char className[16] = {};
    GetClassNameA(child, className, sizeof className);
    if (_stricmp(className, "Static") == 0 && GetWindowTextLengthA(child) > 0) {
        *reinterpret_cast<HWND*>(found) = child;
        return FALSE;
    }
    return TRUE;
}

bool isDialog(HWND window) {
    char className[16] = {};
    GetClassNameA(window, className, sizeof className);
    return std::strcmp(className, "#32770") == 0;
}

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
    if (code == HCBT_ACTIVATE && t_log && window != t_lastBox && isDialog(window)) {
        t_lastBox = window;
        HWND message = nullptr;
        EnumChildWindows(window, findMessage, reinterpret_cast<LPARAM>(&message));
        t_log->record({windowText(window), message ? windowText(message) : std::string()});
        t_log->waitAnswer();
        // Queued: the box's own loop takes it once activation is over, as it would a click.
        PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(window, IDOK)));
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}
