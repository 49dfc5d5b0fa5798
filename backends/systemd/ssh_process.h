// The ssh process that carries a connection to another machine's bus: its standard input and
// output are one end of a socket pair, the connection's; the tail of its standard error is kept,
// for ssh's own words when the connection cannot be made or breaks. It is this program's child,
// and ends by its PID with the connection.
#pragma once

#include "winapi/backend/manager.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace win32::systemd {

class SshProcess {
public:
    // Starts ssh (found in PATH, as a user would run it) with `arguments` ("ssh" first); `socket`
    // receives the connection's end, which the caller owns. Fails with the reason when it cannot.
    static Outcome start(const std::vector<std::string>& arguments, std::unique_ptr<SshProcess>& process,
                         int& socket);
    // Waits a moment for ssh to end by itself, as it does once the connection is closed, then
    // ends it by its PID; it is reaped either way, and its standard error read no more.
    ~SshProcess();
    SshProcess(const SshProcess&) = delete;
    SshProcess& operator=(const SshProcess&) = delete;

    pid_t pid() const { return pid_; }

    // What ssh has written to its standard error since the last mark, one "ssh: " line each, or
    // how it ended where it wrote nothing. Waits up to `bound` for ssh to end first, so that its
    // last words are there: it ends soon after its connection does.
    std::string said(std::chrono::milliseconds bound);
    // Leaves what ssh has written so far out of later words (the warnings of a connect that worked).
    void mark();
    // Ends ssh now (SIGTERM), rather than once its connection is closed, and reaps it.
    void end();

private:
    SshProcess(pid_t pid, int exited, int errors, int stopReading);
    // True once ssh has ended, within `bound`; it is reaped then.
    bool awaitEnd(std::chrono::milliseconds bound);
    // Reads ssh's standard error until its end or until told to stop, keeping only its tail: ssh
    // may write to it without end.
    void read();

    pid_t pid_;
    int exited_;       // pidfd: readable once ssh has ended
    int errors_;       // the read end of ssh's standard error
    int stopReading_;  // eventfd: written when the reader is to stop
    bool reaped_ = false;
    std::string ending_;  // how it ended, once reaped: "ended with exit code 255"

    std::mutex mutex_;  // guards what the reader keeps
    std::condition_variable drained_;
    std::string tail_;            // the last bytes ssh wrote
    std::uint64_t written_ = 0;   // how many it wrote in all
    std::uint64_t mark_ = 0;      // of those, how many came before the mark
    bool ended_ = false;          // its standard error has been read to its end
    std::thread reader_;
};

} // namespace win32::systemd
