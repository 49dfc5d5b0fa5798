// Threads on std::thread. TerminateThread cannot kill a POSIX thread safely, so it is
// cooperative: it requests a stop, every blocking layer call watches the thread's stop token,
// and the thread unwinds from its next (or current) layer call to its entry.
#include "win32/interrupt.h"
#include "win32/internal.h"
#include "win32/seams.h"

#include <atomic>
#include <chrono>
#include <system_error>
#include <thread>

namespace {

using win32::detail::fail;

struct ThreadObject final : win32::detail::Object {
    std::mutex mutex;
    std::condition_variable_any changed;
    std::stop_source stop;
    bool ended = false;
    bool terminated = false;
    DWORD exitCode = STILL_ACTIVE;
};

thread_local std::stop_token currentToken;  // never stops on threads the layer did not create
std::atomic<DWORD> threadCreationFailure{0};
std::atomic<DWORD> nextThreadId{1};

void runThread(const std::shared_ptr<ThreadObject>& self, LPTHREAD_START_ROUTINE routine, LPVOID parameter) {
    currentToken = self->stop.get_token();
    DWORD code = STILL_ACTIVE;
    try {
        code = routine(parameter);
    } catch (const win32::detail::ThreadTerminated&) {
        // TerminateThread has set the exit code already.
    }
    std::lock_guard lock(self->mutex);
    if (!self->terminated)
        self->exitCode = code;
    self->ended = true;
    self->changed.notify_all();
}

} // namespace

namespace win32 {

std::stop_token currentStopToken() {
    return currentToken;
}

void exitIfTerminated() {
    if (currentToken.stop_requested())
        throw detail::ThreadTerminated{};
}

void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable_any& changed,
               const std::function<bool()>& done) {
    changed.wait(lock, currentToken, done);
    exitIfTerminated();
}

void seams::failThreadCreation(DWORD code) {
    threadCreationFailure = code;
}

} // namespace win32

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE routine, LPVOID parameter,
                    DWORD creationFlags, LPDWORD threadId) {
    if (!routine || creationFlags != 0) {
        fail(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (const DWORD code = threadCreationFailure.load()) {
        fail(code);
        return nullptr;
    }
    auto self = std::make_shared<ThreadObject>();
    try {
        std::thread(runThread, self, routine, parameter).detach();
    } catch (const std::system_error&) {
        fail(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (threadId)
        *threadId = nextThreadId++;
    return reinterpret_cast<HANDLE>(win32::detail::addHandle(std::move(self)));
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    const auto thread = win32::detail::findHandleOf<ThreadObject>(handle);
    if (!thread) {
        fail(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    std::unique_lock lock(thread->mutex);
    const auto ended = [&] { return thread->ended; };
    bool done;
    if (milliseconds == INFINITE) {
        done = thread->changed.wait(lock, currentToken, ended);
    } else {
        done = thread->changed.wait_for(lock, currentToken, std::chrono::milliseconds(milliseconds), ended);
    }
    lock.unlock();
    win32::exitIfTerminated();
    return done ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

BOOL GetExitCodeThread(HANDLE handle, LPDWORD exitCode) {
    const auto thread = win32::detail::findHandleOf<ThreadObject>(handle);
    if (!thread)
        return fail(ERROR_INVALID_HANDLE);
    if (!exitCode)
        return fail(ERROR_INVALID_ADDRESS);
    std::lock_guard lock(thread->mutex);
    *exitCode = thread->exitCode;
    return TRUE;
}

BOOL TerminateThread(HANDLE handle, DWORD exitCode) {
    const auto thread = win32::detail::findHandleOf<ThreadObject>(handle);
    if (!thread)
        return fail(ERROR_INVALID_HANDLE);
    std::lock_guard lock(thread->mutex);
    if (!thread->ended && !thread->terminated) {
        // The code is final at once, as on Windows; the thread itself ends when it has unwound.
        thread->terminated = true;
        thread->exitCode = exitCode;
        thread->stop.request_stop();
    }
    return TRUE;
}

BOOL CloseHandle(HANDLE handle) {
    // Closing a thread's handle leaves the thread running, as on Windows.
    if (!win32::detail::takeHandleOf<ThreadObject>(handle))
        return fail(ERROR_INVALID_HANDLE);
    return TRUE;
}
