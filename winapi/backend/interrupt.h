// Cooperative termination. POSIX cannot kill one thread safely, so TerminateThread asks the
// thread to stop; every blocking call of the layer (and of a backend) watches the calling
// thread's stop token, returns early, and the layer then unwinds the thread to its entry.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>

namespace win32 {

// The calling thread's stop token; threads not created by CreateThread get one that never stops.
std::stop_token currentStopToken();

// Unwinds the calling thread to its entry if TerminateThread has been called on it.
void exitIfTerminated();

// Blocks until `done()` holds; a thread terminated meanwhile unwinds from here.
void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable_any& changed,
               const std::function<bool()>& done);

namespace detail {

// The unwinding that TerminateThread causes; only a layer thread's entry catches it.
struct ThreadTerminated {};

// Called once by a thread the layer starts, before its routine: the token TerminateThread stops.
void adoptStopToken(std::stop_token token);

} // namespace detail

} // namespace win32
