#include "backends/systemd/ssh_process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sstream>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace win32::systemd {
namespace {

// ssh's last words that a message shows: what it says when it fails is a line or two, a changed
// host key a page. Only as much is kept of all it says.
constexpr std::size_t wordsShown = 4096;
constexpr std::size_t linesShown = 24;

// How long its words may take to be read once ssh has ended, or has paused: they lie in a pipe.
constexpr std::chrono::milliseconds wordsDrained{200};

// How long ssh has to end by itself once its connection is closed, and once it is asked to.
constexpr std::chrono::milliseconds endsByItself{500};
constexpr std::chrono::milliseconds endsWhenAsked{1000};

// What ssh has written to `pipe` that has not been read yet.
std::uint64_t unread(int pipe) {
    int bytes = 0;
    return ioctl(pipe, FIONREAD, &bytes) == 0 && bytes > 0 ? static_cast<std::uint64_t>(bytes) : 0;
}

std::string describe(int error) {
    return std::generic_category().message(error);
}

// ssh run as a shell would run it: standard input and output the connection, standard error kept,
// no signal blocked or caught (this program may block some while it writes to its helpers).
int spawn(const std::vector<std::string>& arguments, int connection, int errors, pid_t& pid) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, connection, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, connection, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errors, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const int spawned = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return spawned;
}

} // namespace

Outcome SshProcess::start(const std::vector<std::string>& arguments, std::unique_ptr<SshProcess>& process,
                          int& socket) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return Outcome::failure(RPC_S_SERVER_UNAVAILABLE, "No socket for ssh: " + describe(errno) + ".");
    int errors[2];
    const int stopReading = eventfd(0, EFD_CLOEXEC);
    if (stopReading < 0 || pipe2(errors, O_CLOEXEC) != 0) {
        const int error = errno;
        if (stopReading >= 0)
            close(stopReading);
        close(pair[0]);
        close(pair[1]);
        return Outcome::failure(RPC_S_SERVER_UNAVAILABLE, "No pipe for ssh's messages: " + describe(error) + ".");
    }
    pid_t pid = 0;
    const int spawned = spawn(arguments, pair[1], errors[1], pid);
    close(pair[1]);
    close(errors[1]);
    if (spawned != 0) {
        close(pair[0]);
        close(errors[0]);
        close(stopReading);
        return Outcome::failure(RPC_S_SERVER_UNAVAILABLE,
                                "Cannot run ssh: " + describe(spawned) +
                                    (spawned == ENOENT ? " (the package openssh-client has it)." : "."));
    }
    // Without a pidfd (kernels before 5.3) the end is polled for.
    const int exited = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    process.reset(new SshProcess(pid, exited, errors[0], stopReading));
    socket = pair[0];
    return Outcome::ok();
}

SshProcess::SshProcess(pid_t pid, int exited, int errors, int stopReading)
    : pid_(pid), exited_(exited), errors_(errors), stopReading_(stopReading), reader_([this] { read(); }) {}

SshProcess::~SshProcess() {
    if (!awaitEnd(endsByItself)) {
        kill(pid_, SIGTERM);
        if (!awaitEnd(endsWhenAsked)) {
            kill(pid_, SIGKILL);
            siginfo_t info{};
            while (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED) < 0 && errno == EINTR) {
            }
        }
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = write(stopReading_, &one, sizeof one);
    reader_.join();
    if (exited_ >= 0)
        close(exited_);
    close(errors_);
    close(stopReading_);
}

void SshProcess::read() {
    char buffer[16384];
    for (;;) {
        pollfd fds[] = {{errors_, POLLIN, 0}, {stopReading_, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[1].revents & POLLIN)
            break;
        const ssize_t got = ::read(errors_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        std::lock_guard lock(mutex_);
        tail_.append(buffer, static_cast<std::size_t>(got));
        written_ += static_cast<std::uint64_t>(got);
        if (tail_.size() > wordsShown)
            tail_.erase(0, tail_.size() - wordsShown);
        drained_.notify_all();
    }
    std::lock_guard lock(mutex_);
    ended_ = true;
    drained_.notify_all();
}

bool SshProcess::awaitEnd(std::chrono::milliseconds bound) {
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + bound;
    while (!reaped_) {
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG) == 0 && info.si_pid == pid_) {
            reaped_ = true;
            ending_ = info.si_code == CLD_EXITED ? "ended with exit code " + std::to_string(info.si_status)
                                                 : "ended by signal " + std::to_string(info.si_status);
            break;
        }
        const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
        if (left <= 0)
            return false;
        // The pidfd wakes this as ssh ends; without one, a look every 10 ms.
        pollfd end{exited_, POLLIN, 0};
        if (exited_ < 0 || poll(&end, 1, static_cast<int>(left)) < 0)
            usleep(10000);
    }
    return true;
}

void SshProcess::end() {
    if (!reaped_)
        kill(pid_, SIGTERM);
    awaitEnd(endsWhenAsked);
}

void SshProcess::mark() {
    std::lock_guard lock(mutex_);
    mark_ = written_ + unread(errors_);
}

std::string SshProcess::said(std::chrono::milliseconds bound) {
    awaitEnd(bound);
    std::string written;
    {
        std::unique_lock lock(mutex_);
        // ssh's last words are read a moment after it wrote them; one that has ended has written
        // them all once its standard error ends.
        drained_.wait_for(lock, wordsDrained, [&] { return ended_ || (!reaped_ && unread(errors_) == 0); });
        if (written_ > mark_) {
            const std::uint64_t from = std::max(mark_, written_ - tail_.size());
            written = tail_.substr(tail_.size() - static_cast<std::size_t>(written_ - from));
            if (from > mark_)
                written.erase(0, written.find('\n') + 1);  // a line cut at its start is left out
        }
    }
    std::vector<std::string> lines;
    std::istringstream text(written);
    for (std::string line; std::getline(text, line);) {
        // ssh ends its lines with "\r\n", for a terminal in raw mode.
        std::erase(line, '\r');
        if (line.find_first_not_of(" \t") != std::string::npos)
            lines.push_back(std::move(line));
    }
    std::string words;
    for (std::size_t i = lines.size() > linesShown ? lines.size() - linesShown : 0; i < lines.size(); ++i) {
        if (!words.empty())
            words += '\n';
        // ssh begins some of its own lines so already.
        words += lines[i].starts_with("ssh: ") ? lines[i] : "ssh: " + lines[i];
    }
    if (words.empty() && reaped_)
        words = "ssh " + ending_ + " and said nothing.";
    return words;
}

} // namespace win32::systemd
