// Message boxes answered by the test as a user answers them: whichever thread of this process
// shows a box (a worker inside the window's operation, while the GUI thread waits), a thread of
// the test's own finds it on screen, reads its caption and text and presses OK, at once or once
// the test lets it.
#pragma once

#include "box_window.h"

#include <vector>

struct SeenBox : ShownBox {
    HWND window;
    DWORD thread;  // the thread that shows it
};

class BoxAnswerer {
public:
    enum class Answer { AtOnce, WhenLetGo };

    explicit BoxAnswerer(Answer answer = Answer::AtOnce);
    // Stops looking; boxes still open stay open.
    ~BoxAnswerer();
    BoxAnswerer(const BoxAnswerer&) = delete;
    BoxAnswerer& operator=(const BoxAnswerer&) = delete;

    // Every box seen so far, in the order they appeared.
    std::vector<SeenBox> boxes() const;
    // Answers the boxes open now and every later one at once.
    void letGo();
    // Waits up to `ms` until `count` boxes have been seen.
    bool waitSeen(std::size_t count, DWORD ms) const;

private:
    static DWORD WINAPI watch(LPVOID self);
    void look();

    Answer answer_;
    mutable SRWLOCK lock_ = SRWLOCK_INIT;
    std::vector<SeenBox> boxes_;
    std::vector<HWND> unanswered_;
    HANDLE stop_;
    HANDLE thread_;
};

// True while `window` exists (a box closed, or destroyed with its thread, does not).
bool stillOnScreen(HWND window);
