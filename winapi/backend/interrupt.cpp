#include "winapi/backend/interrupt.h"

namespace {

thread_local std::stop_token currentToken;  // never stops on threads the layer did not create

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

void detail::adoptStopToken(std::stop_token token) {
    currentToken = std::move(token);
}

} // namespace win32
