// Message boxes answered by the test itself. With Wine's null graphics driver a box is invisible
// and would wait forever; a CBT hook on the showing thread reads its caption and text when it is
// activated and presses OK, at once or when the test says so.
#pragma once

#include "box_window.h"

#include <vector>

// The boxes one thread has shown, and when to answer them. Shared by the hooked thread and the test.
class BoxLog {
public:
    // answerAtOnce false: each box stays open until answer() is called.
    explicit BoxLog(bool answerAtOnce = true);
    ~BoxLog();
    BoxLog(const BoxLog&) = delete;
    BoxLog& operator=(const BoxLog&) = delete;

    std::vector<ShownBox> boxes() const;
    // Waits up to `ms` for the first box to be shown.
    bool waitShown(DWORD ms) const;
    // Lets every open and later box be answered.
    void answer();

private:
    friend class BoxHook;
    void record(ShownBox box);
    void waitAnswer() const;

    mutable SRWLOCK lock_ = SRWLOCK_INIT;
    std::vector<ShownBox> boxes_;
    HANDLE shown_;
    HANDLE answered_;
};

// Hooks the calling thread for as long as it lives: its boxes go to `log`.
class BoxHook {
public:
    explicit BoxHook(BoxLog& log);
    ~BoxHook();
    BoxHook(const BoxHook&) = delete;
    BoxHook& operator=(const BoxHook&) = delete;

    bool installed() const { return hook_ != nullptr; }

private:
    static LRESULT CALLBACK onCbt(int code, WPARAM wParam, LPARAM lParam);
    HHOOK hook_;
};
