// Message boxes from any thread. Qt widgets belong to the GUI thread, which is blocked while an
// operation waits, so each box is a helper process of its own (message-box/), and the calling
// thread blocks until it exits, like an ownerless Windows box.
#include "win32/interrupt.h"
#include "win32/internal.h"
#include "win32/seams.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr const char* helperName = "varnok-message-box";

std::mutex seamMutex;
win32::seams::MessageBoxHandler installedHandler;
std::string helperOverride;

std::string executableDirectory() {
    std::vector<char> path(4096);
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (n <= 0)
        return ".";
    const std::string exe(path.data(), static_cast<std::size_t>(n));
    const auto slash = exe.rfind('/');
    return slash == std::string::npos ? "." : exe.substr(0, slash);
}

std::string helperPath() {
    std::lock_guard lock(seamMutex);
    return helperOverride.empty() ? executableDirectory() + "/" + helperName : helperOverride;
}

// A box that cannot be shown still reaches the user.
int toStandardError(const win32::seams::MessageBoxCall& call) {
    std::fprintf(stderr, "%s: %s\n", call.caption.c_str(), call.text.c_str());
    return 0;
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0)
            close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// Writes the whole of `data`; the helper reads its input before it shows the box.
bool writeAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool hasExited(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0;
}

// Waits for the helper to exit, or kills it (by its PID) when the calling thread is terminated.
int waitForHelper(pid_t pid) {
    FileDescriptor exited(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
    FileDescriptor stopped(eventfd(0, EFD_CLOEXEC));
    std::stop_callback wake(win32::currentStopToken(), [&] {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto n = write(stopped.get(), &one, sizeof one);
    });
    bool terminated = false;
    for (;;) {
        pollfd fds[] = {{exited.get(), POLLIN, 0}, {stopped.get(), POLLIN, 0}};
        // Without a pidfd (old kernels) fall back to polling the child every 20 ms.
        const int timeout = exited.get() < 0 ? 20 : -1;
        const int ready = poll(fds, 2, timeout);
        if (ready < 0 && errno != EINTR)
            break;
        if (fds[1].revents & POLLIN) {
            terminated = true;
            kill(pid, SIGKILL);
            break;
        }
        if (exited.get() >= 0 ? (fds[0].revents & POLLIN) != 0 : hasExited(pid))
            break;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (terminated)
        win32::exitIfTerminated();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int showWithHelper(const win32::seams::MessageBoxCall& call) {
    int input[2];
    if (pipe2(input, O_CLOEXEC) != 0)
        return toStandardError(call);
    FileDescriptor readEnd(input[0]);
    FileDescriptor writeEnd(input[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, readEnd.get(), STDIN_FILENO);
    const std::string path = helperPath();
    const std::string style = std::to_string(call.style);
    char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>(style.c_str()), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    readEnd.reset();  // so that a helper that dies early makes the write fail, not block
    if (spawned != 0)
        return toStandardError(call);

    // Input: the caption, a NUL, the text. A helper that dies early must not take the process
    // with it: SIGPIPE is blocked for this write, and a pending one is taken back.
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    writeAll(writeEnd.get(), call.caption + '\0' + call.text);
    timespec none{};
    while (sigtimedwait(&pipeSignal, nullptr, &none) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    writeEnd.reset();

    const int button = waitForHelper(pid);
    if (button <= 0)
        return toStandardError(call);  // the helper could not show the box
    return button;
}

} // namespace

namespace win32::seams {

void installMessageBoxHandler(MessageBoxHandler handler) {
    std::lock_guard lock(seamMutex);
    installedHandler = std::move(handler);
}

void setMessageBoxHelper(std::string path) {
    std::lock_guard lock(seamMutex);
    helperOverride = std::move(path);
}

} // namespace win32::seams

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type) {
    win32::exitIfTerminated();
    const win32::seams::MessageBoxCall call{text ? text : "", caption ? caption : "Error", type};
    win32::seams::MessageBoxHandler handler;
    {
        std::lock_guard lock(seamMutex);
        handler = installedHandler;
    }
    const int button = handler ? handler(call) : showWithHelper(call);
    win32::exitIfTerminated();
    return button;
}

void DisableProcessWindowsGhosting() {}
