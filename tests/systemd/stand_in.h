// A child process that stands in for a display server or for polkit: it listens on a socket or
// owns a bus name, and waits until it is ended, by its PID.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <sys/types.h>

namespace stand_in {

class Process {
public:
    // Forks a child that runs `setUp` and then waits to be killed; returns once the child has
    // said whether `setUp` succeeded, or after a few seconds. The parent may have threads, so
    // `setUp` makes system calls only (sd-bus on a connection of its own will do).
    explicit Process(const std::function<bool()>& setUp);
    ~Process();  // SIGKILL by PID, reaped within a bound
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool ready() const { return ready_; }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    bool ready_ = false;
};

// Listens on the unix socket `address`: a path, or an abstract name when it begins with '\0'.
std::unique_ptr<Process> listener(const std::string& address);
// Owns `name` on the system bus (DBUS_SYSTEM_BUS_ADDRESS).
std::unique_ptr<Process> busNameOwner(const std::string& name);

} // namespace stand_in
