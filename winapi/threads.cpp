// Threads on std::thread. TerminateThread cannot kill a POSIX thread safely, so it is
// cooperative: it requests a stop, every blocking layer call watches the thread's stop token,
// and the thread unwinds from its next (or current) layer call to its entry.
#include "winapi/backend/interrupt.h"
#include "winapi/internal.h"
#include "winapi/seams.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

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

// How long exit() waits for the layer's threads to unwind. A terminated thread takes
// milliseconds; only one stuck outside the layer's calls comes near this.
constexpr auto exitWaitBound = std::chrono::seconds(5);

// The threads the layer started that have not yet ended. Never destroyed: a thread may still end
// while the process exits.
struct RunningThreads {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<std::thread::id, std::stop_source>> threads;
};

RunningThreads& running() {
    static auto* const instance = new RunningThreads;
    return *instance;
}

// Terminating a thread does not wait for it to unwind, and its destructors still close handles
// through the layer. exit() would destroy the layer's tables under them, so first it ends every
// thread of the layer, as Windows ends a process's threads, and waits until they have unwound.
void endThreadsAtExit() {
    auto& all = running();
    std::unique_lock lock(all.mutex);
    const auto self = std::this_thread::get_id();  // exit() called from a layer thread
    for (auto& [id, stop] : all.threads)
        stop.request_stop();
    all.changed.wait_for(lock, exitWaitBound, [&] {
        return std::all_of(all.threads.begin(), all.threads.end(), [&](const auto& thread) { return thread.first == self; });
    });
}

std::atomic<DWORD> threadCreationFailure{0};
std::atomic<DWORD> nextThreadId{1};

void runThread(const std::shared_ptr<ThreadObject>& self, LPTHREAD_START_ROUTINE routine, LPVOID parameter) {
    win32::detail::adoptStopToken(self->stop.get_token());
    DWORD code = STILL_ACTIVE;
    try {
        code = routine(parameter);
    } catch (const win32::detail::ThreadTerminated&) {
        // TerminateThread has set the exit code already.
    }
    {
        // Done with the layer: what is left touches only this thread's own object.
        auto& all = running();
        std::lock_guard lock(all.mutex);
        std::erase_if(all.threads, [](const auto& thread) { return thread.first == std::this_thread::get_id(); });
        all.changed.notify_all();
    }
    std::lock_guard lock(self->mutex);
    if (!self->terminated)
        self->exitCode = code;
    self->ended = true;
    self->changed.notify_all();
}

} // namespace

namespace win32 {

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
    auto& all = running();
    {
        // Listed under the lock the thread takes to leave the list, so that it cannot leave first.
        std::lock_guard lock(all.mutex);
        all.threads.emplace_back(std::thread::id(), self->stop);
        try {
            std::thread thread(runThread, self, routine, parameter);
            all.threads.back().first = thread.get_id();
            thread.detach();
        } catch (const std::system_error&) {
            all.threads.pop_back();
            fail(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
    }
    if (threadId)
        *threadId = nextThreadId++;
    const auto handle = win32::detail::addHandle(std::move(self));
    // Registered once the handle table exists, so that the wait comes before the table's end.
    static std::once_flag registered;
    std::call_once(registered, [] { std::atexit(endThreadsAtExit); });
    return reinterpret_cast<HANDLE>(handle);
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    const auto thread = win32::detail::findHandleOf<ThreadObject>(handle);
    if (!thread) {
        fail(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    std::unique_lock lock(thread->mutex);
    const auto ended = [&] { return thread->ended; };
    const std::stop_token stop = win32::currentStopToken();
    bool done;
    if (milliseconds == INFINITE) {
        done = thread->changed.wait(lock, stop, ended);
    } else {
        done = thread->changed.wait_for(lock, stop, std::chrono::milliseconds(milliseconds), ended);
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
