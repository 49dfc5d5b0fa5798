// One worker routine on a real thread, started as the tool's runner starts it: CreateThread with
// the service name as the only argument, the result read with GetExitCodeThread. The thread's
// message boxes are answered by the test (see message_boxes.h).
#pragma once

#include "message_boxes.h"

#include <windows.h>

#include <string>
#include <vector>

class WorkerThread {
public:
    // answerAtOnce false: a box stays open until boxes().answer().
    WorkerThread(LPTHREAD_START_ROUTINE routine, std::string serviceName, bool answerAtOnce = true);
    // Terminates a worker that still runs.
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    bool started() const { return thread_ != nullptr; }
    // True once the thread has ended, waiting up to `ms`.
    bool wait(DWORD ms);
    // STILL_ACTIVE while the worker runs, then its WorkerResult.
    DWORD exitCode() const;
    // Milliseconds the routine ran; 0 until it has returned.
    DWORD runMs() const;
    void terminate();
    BoxLog& boxes() { return boxes_; }

private:
    static DWORD WINAPI run(LPVOID self);

    LPTHREAD_START_ROUTINE routine_;
    std::string serviceName_;  // the argument; kept unchanged until the thread has ended
    BoxLog boxes_;
    volatile LONG runMs_ = 0;
    HANDLE thread_ = nullptr;
};

struct WorkerOutcome {
    DWORD result = 0;  // STILL_ACTIVE when the worker was still running after the limit
    std::vector<ShownBox> boxes;
    DWORD runMs = 0;
};

// Runs the routine for `serviceName` to its end, waiting at most `limitMs`; a worker still running
// then is terminated.
WorkerOutcome runWorker(LPTHREAD_START_ROUTINE routine, const std::string& serviceName, DWORD limitMs = 30000);
