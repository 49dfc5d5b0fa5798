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
        SeenBox box{readBox(window), window, GetWindowThreadProcessId(window, nullptr)};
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
