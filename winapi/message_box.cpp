// Message boxes from any thread. Qt widgets belong to the GUI thread, which is blocked while an
// operation waits, so each box is a helper process of its own (helpers/message-box/), and the calling
// thread blocks until it exits, like an ownerless Windows box.
#include "winapi/backend/interrupt.h"
#include "winapi/internal.h"
#include "winapi/seams.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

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

// The folder of the running program, symbolic links resolved: the helper is found relative to
// where the program really is.
std::filesystem::path programDirectory() {
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path(".") : program.parent_path();
}

struct HelperLookup {
    std::string path;     // empty: none found
    std::string problem;  // why not
};

// Next to the program (the build tree), else in its private folder beside the installed
// program's (bin/../libexec/varnok).
HelperLookup findHelper() {
    {
        std::lock_guard lock(seamMutex);
        if (!helperOverride.empty())
            return {helperOverride, {}};
    }
    const auto program = programDirectory();
    const auto installed = (program / VARNOK_HELPER_FROM_PROGRAM).lexically_normal();
    for (const auto& folder : {program, installed}) {
        std::error_code error;
        if (const auto candidate = folder / helperName; std::filesystem::exists(candidate, error))
            return {candidate.string(), {}};
    }
    return {{}, std::string(helperName) + " is in neither " + program.string() + " nor " + installed.string()};
}

// A box that cannot be shown still reaches the user: why not, then the box as it reads.
int toStandardError(const win32::seams::MessageBoxCall& call, const std::string& problem) {
    std::fprintf(stderr, "%s: cannot show a message box: %s\n%s: %s\n", program_invocation_short_name,
                 problem.c_str(), call.caption.c_str(), call.text.c_str());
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

// Waits for the helper to exit, or kills it (by its PID) when the calling thread is terminated;
// its wait status.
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
    return status;
}

std::string describe(int error) { return std::generic_category().message(error); }

int showWithHelper(const win32::seams::MessageBoxCall& call) {
    const HelperLookup helper = findHelper();
    if (helper.path.empty())
        return toStandardError(call, helper.problem);
    int input[2];
    if (pipe2(input, O_CLOEXEC) != 0)
        return toStandardError(call, "no pipe to the helper: " + describe(errno));
    FileDescriptor readEnd(input[0]);
    FileDescriptor writeEnd(input[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, readEnd.get(), STDIN_FILENO);
    const std::string& path = helper.path;
    const std::string style = std::to_string(call.style);
    char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>(style.c_str()), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    readEnd.reset();  // so that a helper that dies early makes the write fail, not block
    if (spawned != 0)
        return toStandardError(call, path + ": " + describe(spawned));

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

    const int status = waitForHelper(pid);
    if (WIFSIGNALED(status))
        return toStandardError(call, path + " ended by signal " + std::to_string(WTERMSIG(status)));
    const int button = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
    if (button == 0)  // the helper could not show the box, or it went unanswered
        return toStandardError(call, path + " ended with no answer");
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
