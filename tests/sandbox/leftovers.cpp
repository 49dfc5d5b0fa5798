#include "tests/sandbox/leftovers.h"

#include "tests/support/common/eventually.h"

#include <filesystem>

#include <fcntl.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace sandbox_test {
namespace {

bool isFileSystem(const char* path, long magic) {
    struct statfs info{};
    return statfs(path, &info) == 0 && static_cast<long>(info.f_type) == magic;
}

// In blocks: a scan reads two files of every process on the machine, so it should not take long.
std::string readAll(const fs::path& path) {
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char block[4096];
    for (ssize_t got; (got = read(fd, block, sizeof block)) > 0;)
        text.append(block, static_cast<std::size_t>(got));
    close(fd);
    return text;
}

// `text` (NUL-separated words) names `state` or a path below it.
bool names(const std::string& text, const std::string& state) {
    for (std::size_t at = text.find(state); at != std::string::npos; at = text.find(state, at + 1)) {
        const std::size_t end = at + state.size();
        if (end == text.size() || text[end] == '\0' || text[end] == '/')
            return true;
    }
    return false;
}

} // namespace

std::string cgroup2Root() {
    return isFileSystem("/sys/fs/cgroup", CGROUP2_SUPER_MAGIC) ? "/sys/fs/cgroup" : "/sys/fs/cgroup/unified";
}

Leftovers leftovers(pid_t up, const std::string& state) {
    Leftovers left;
    const std::string prefix = "varnok-sandbox-" + std::to_string(up) + "-";
    std::vector<std::string> roots{cgroup2Root()};
    if (isFileSystem("/sys/fs/cgroup/systemd", CGROUP_SUPER_MAGIC))
        roots.push_back("/sys/fs/cgroup/systemd");
    for (const auto& root : roots) {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(root, error))
            if (entry.path().filename().string().starts_with(prefix))
                left.cgroups.push_back(entry.path());
    }
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos || std::stoi(name) == getpid())
            continue;
        if (names(readAll(entry.path() / "environ"), state) || names(readAll(entry.path() / "cmdline"), state))
            left.processes.push_back(std::stoi(name));
    }
    return left;
}

Leftovers leftoversAfter(pid_t up, const std::string& state, std::chrono::milliseconds bound) {
    Leftovers left;
    sim::eventually([&] { return (left = leftovers(up, state)).none(); }, bound);
    return left;
}

EndLeftovers::~EndLeftovers() {
    // A manager that is still running may start more while the others go: until none is left.
    sim::eventually([&] {
        const Leftovers left = leftovers(up_, state_);
        for (const pid_t pid : left.processes)
            kill(pid, SIGKILL);
        for (const auto& cgroup : left.cgroups) {
            std::vector<fs::path> folders{cgroup};
            std::error_code error;
            for (const auto& entry : fs::recursive_directory_iterator(cgroup, error))
                if (entry.is_directory())
                    folders.push_back(entry.path());
            for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder)
                rmdir(folder->c_str());
        }
        return left.none();
    }, std::chrono::seconds(10));
}

std::string Leftovers::describe() const {
    std::string text = "left: cgroups";
    for (const auto& cgroup : cgroups)
        text += " " + cgroup;
    text += "; processes";
    for (const pid_t pid : processes) {
        std::string command = readAll("/proc/" + std::to_string(pid) + "/cmdline");
        for (char& c : command)
            if (c == '\0')
                c = ' ';
        text += " " + std::to_string(pid) + " (" + command + ")";
    }
    return text;
}

} // namespace sandbox_test
