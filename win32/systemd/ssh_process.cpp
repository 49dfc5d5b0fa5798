#include "win32/systemd/ssh_process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sstream>
#include <system_error>

#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace win32::systemd {
namespace {

// ssh's last words that a message shows: what it says when it fails is a line or two, a changed
// host key a page.
constexpr off_t wordsShown = 4096;

// How long ssh has to end by itself once its connection is closed, and once it is asked to.
constexpr std::chrono::milliseconds endsByItself{500};
constexpr std::chrono::milliseconds endsWhenAsked{1000};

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
    const int errors = memfd_create("ssh-errors", MFD_CLOEXEC);
    if (errors < 0) {
        const int error = errno;
        close(pair[0]);
        close(pair[1]);
        return Outcome::failure(RPC_S_SERVER_UNAVAILABLE, "No file for ssh's messages: " + describe(error) + ".");
    }
    pid_t pid = 0;
    const int spawned = spawn(arguments, pair[1], errors, pid);
    close(pair[1]);
    if (spawned != 0) {
        close(pair[0]);
        close(errors);
        return Outcome::failure(RPC_S_SERVER_UNAVAILABLE,
                                "Cannot run ssh: " + describe(spawned) +
                                    (spawned == ENOENT ? " (the package openssh-client has it)." : "."));
    }
    // Without a pidfd (kernels before 5.3) the end is polled for.
    const int exited = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    process.reset(new SshProcess(pid, exited, errors));
    socket = pair[0];
    return Outcome::ok();
}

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
    if (exited_ >= 0)
        close(exited_);
    close(errors_);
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
    struct stat status {};
    if (fstat(errors_, &status) == 0)
        mark_ = status.st_size;
}

std::string SshProcess::said(std::chrono::milliseconds bound) {
    awaitEnd(bound);
    struct stat status {};
    std::string written;
    if (fstat(errors_, &status) == 0 && status.st_size > mark_) {
        const off_t from = std::max(mark_, status.st_size - wordsShown);
        written.resize(static_cast<std::size_t>(status.st_size - from));
        const ssize_t read = pread(errors_, written.data(), written.size(), from);
        written.resize(read > 0 ? static_cast<std::size_t>(read) : 0);
        if (from > mark_)
            written.erase(0, written.find('\n') + 1);  // a line cut at its start is left out
    }
    std::string words;
    std::istringstream lines(written);
    for (std::string line; std::getline(lines, line);) {
        // ssh ends its lines with "\r\n", for a terminal in raw mode.
        std::erase(line, '\r');
        if (line.find_first_not_of(" \t") == std::string::npos)
            continue;
        if (!words.empty())
            words += '\n';
        // ssh begins some of its own lines so already.
        words += line.starts_with("ssh: ") ? line : "ssh: " + line;
    }
    if (words.empty() && reaped_)
        words = "ssh " + ending_ + " and said nothing.";
    return words;
}

} // namespace win32::systemd
