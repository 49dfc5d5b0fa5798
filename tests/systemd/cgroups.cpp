#include "cgroups.h"

#include "tests/support/common/eventually.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace cgroups {
namespace {

// Where the cgroup v2 hierarchy is mounted: /sys/fs/cgroup, or beside v1 ones.
std::string hierarchy() {
    std::ifstream mounts("/proc/self/mountinfo");
    for (std::string line; std::getline(mounts, line);) {
        if (line.find(" - cgroup2 ") == std::string::npos)
            continue;
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        fields >> id >> parent >> device >> root >> point;
        return point;
    }
    return {};
}

} // namespace

std::string folderOf(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/cgroup");
    for (std::string line; std::getline(file, line);)
        if (line.starts_with("0::"))
            return hierarchy() + line.substr(3);
    return {};
}

std::string move(pid_t pid, const std::string& folder) {
    std::ofstream procs(folder + "/cgroup.procs");
    procs << pid << std::flush;
    return procs ? std::string() : "cannot move process " + std::to_string(pid) + " into " + folder;
}

Inside::Inside(pid_t member, std::chrono::seconds bound) {
    home_ = folderOf(getpid());
    const std::string unit = folderOf(member);
    if (home_.empty() || unit.empty() || member <= 0) {
        error_ = "no cgroup v2 folder for this process or for process " + std::to_string(member);
        return;
    }
    int pipe[2];
    if (pipe2(pipe, O_CLOEXEC) < 0) {
        error_ = std::strerror(errno);
        return;
    }
    // Everything the watchdog needs is ready before the fork: it makes system calls only.
    const std::string freeze = unit + "/cgroup.freeze";
    const int boundMs = static_cast<int>(std::chrono::milliseconds(bound).count());
    watchdog_ = fork();
    if (watchdog_ == 0) {
        close(pipe[1]);
        pollfd waiting{pipe[0], POLLIN, 0};
        int r;
        while ((r = poll(&waiting, 1, boundMs)) < 0 && errno == EINTR) {
        }
        if (r == 0) {
            const int fd = open(freeze.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd >= 0) {
                [[maybe_unused]] const auto written = write(fd, "0", 1);
                close(fd);
            }
        }
        _exit(r == 0 ? 1 : 0);
    }
    close(pipe[0]);
    keepWaiting_ = pipe[1];
    if (watchdog_ < 0) {
        error_ = std::strerror(errno);
        return;
    }
    error_ = move(getpid(), unit);
}

Inside::~Inside() {
    if (!home_.empty())
        move(getpid(), home_);
    if (keepWaiting_ >= 0)
        close(keepWaiting_);
    if (watchdog_ <= 0)
        return;
    int status = 0;
    if (!sim::eventually([&] { return waitpid(watchdog_, &status, WNOHANG) == watchdog_; })) {
        kill(watchdog_, SIGKILL);
        waitpid(watchdog_, &status, 0);
    }
}

} // namespace cgroups
