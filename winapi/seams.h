// What tests replace in the layer: the service manager, the clock and the message boxes.
// The tool itself never calls these; without them the platform's own are used.
#pragma once

#include "winapi/declarations.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace win32 {
class ServiceManager;
}

namespace win32::seams {

// nullptr restores the platform's manager. Handles opened before keep their backend.
void installServiceManager(std::shared_ptr<ServiceManager> manager);

// Time for Sleep and GetTickCount. A virtual clock advances in sleep() at once, so that long
// waits run in no time and are asserted exactly.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::uint64_t nowMs() = 0;
    // Must return early (or unwind, see backend/interrupt.h) when the calling thread is terminated.
    virtual void sleep(DWORD milliseconds) = 0;
};
void installClock(std::shared_ptr<Clock> clock);  // nullptr: the steady clock
std::uint64_t clockNowMs();                       // the clock in use, 64 bits (no wrap)

// A message box as MessageBoxA was asked for it.
struct MessageBoxCall {
    std::string text;
    std::string caption;
    UINT style = 0;
};
// Shows the box in place of the helper process and returns the button; may block (see
// win32::waitUntil, so that termination still works). nullptr restores the helper.
using MessageBoxHandler = std::function<int(const MessageBoxCall&)>;
void installMessageBoxHandler(MessageBoxHandler handler);

// The helper executable that shows message boxes; empty: the one next to the program, or else
// in its installed folder.
void setMessageBoxHelper(std::string path);

// Makes CreateThread fail with `code` (0: create threads again).
void failThreadCreation(DWORD code);

} // namespace win32::seams
