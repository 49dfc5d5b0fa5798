#include "box_answerer.h"

#include <algorithm>
#include <cstring>

namespace {

// How often the screen is looked at: well inside the runner's half-second steps.
constexpr DWORD lookEveryMs = 10;
// A box's thread answers WM_GETTEXT from its modal loop; one that no longer runs does not.
constexpr UINT textTimeoutMs = 2000;

std::string textOf(HWND window) {
    char text[4096] = {};
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG,
                             textTimeoutMs, &length))
        return {};
    return std::string(text, std::min<std::size_t>(length, sizeof text - 1));
}

bool isDialog(HWND window) {
    char className[16] = {};
    GetClassNameA(window, className, sizeof className);
    return std::strcmp(className, "#32770") == 0;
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

// The boxes of this process that are on screen, fully made.
BOOL CALLBACK collectBox(HWND window, LPARAM boxes) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId() && isDialog(window) && IsWindowVisible(window))
        reinterpret_cast<std::vector<HWND>*>(boxes)->push_back(window);
    return TRUE;
}

void pressOk(HWND box) {
    // Queued, as a click is: the box's own loop takes it.
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
}

} // namespace

BoxAnswerer::BoxAnswerer(Answer answer)
    : m_answer(answer), m_stop(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
      m_thread(CreateThread(nullptr, 0, watch, this, 0, nullptr)) {}

BoxAnswerer::~BoxAnswerer() {
    SetEvent(m_stop);
    WaitForSingleObject(m_thread, 10000);
    CloseHandle(m_thread);
    CloseHandle(m_stop);
}

std::vector<SeenBox> BoxAnswerer::boxes() const {
    AcquireSRWLockShared(&m_lock);
    std::vector<SeenBox> copy = m_boxes;
    ReleaseSRWLockShared(&m_lock);
    return copy;
}

void BoxAnswerer::letGo() {
    AcquireSRWLockExclusive(&m_lock);
    m_answer = Answer::AtOnce;
    for (HWND box : m_unanswered)
        pressOk(box);
    m_unanswered.clear();
    ReleaseSRWLockExclusive(&m_lock);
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
    while (WaitForSingleObject(answerer->m_stop, lookEveryMs) == WAIT_TIMEOUT)
        answerer->look();
    return 0;
}

void BoxAnswerer::look() {
    std::vector<HWND> onScreen;
    EnumWindows(collectBox, reinterpret_cast<LPARAM>(&onScreen));
    for (HWND window : onScreen) {
        AcquireSRWLockShared(&m_lock);
        const bool known = std::any_of(m_boxes.begin(), m_boxes.end(), [&](const SeenBox& b) { return b.window == window; });
        ReleaseSRWLockShared(&m_lock);
        if (known)
            continue;
        SeenBox box{window, GetWindowThreadProcessId(window, nullptr), textOf(window), {}};
        HWND message = nullptr;
        EnumChildWindows(window, findMessage, reinterpret_cast<LPARAM>(&message));
        if (message)
            box.text = textOf(message);
        AcquireSRWLockExclusive(&m_lock);
        m_boxes.push_back(std::move(box));
        if (m_answer == Answer::AtOnce)
            pressOk(window);
        else
            m_unanswered.push_back(window);
        ReleaseSRWLockExclusive(&m_lock);
    }
}

bool stillOnScreen(HWND window) { return IsWindow(window) != FALSE; }
