#include "tests/sandbox/traps.h"

#include "tests/support/common/eventually.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace sandbox_test {

bool asNobody(const std::function<bool()>& work) {
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        const bool dropped = setgroups(0, nullptr) == 0 && setresgid(65534, 65534, 65534) == 0 &&
                             setresuid(65534, 65534, 65534) == 0;
        _exit(dropped && work() ? 0 : 1);
    }
    int status = 0;
    if (!sim::eventually([&] { return waitpid(child, &status, WNOHANG) == child; })) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

Scratch::~Scratch() {
    for (const auto& path : paths_) {
        std::error_code error;
        fs::remove_all(path, error);  // links are removed, never followed
    }
}

std::string Scratch::rootFolder() {
    char folder[] = "/tmp/varnok-sandbox-test.XXXXXX";
    if (!mkdtemp(folder))
        return {};
    paths_.push_back(folder);
    return folder;
}

std::string Scratch::freshName() {
    std::string name = "/tmp/varnok-sandbox-trap." + std::to_string(getpid()) + "." + std::to_string(++count_);
    std::error_code error;
    fs::remove_all(name, error);
    paths_.push_back(name);
    return name;
}

std::string record(const std::vector<std::string>& paths) {
    std::ostringstream out;
    const auto note = [&](const fs::path& path) {
        struct stat info{};
        if (lstat(path.c_str(), &info) != 0) {
            out << path.string() << " absent\n";
            return;
        }
        out << path.string() << " " << std::oct << info.st_mode << std::dec << " " << info.st_uid;
        if (S_ISLNK(info.st_mode))
            out << " -> " << fs::read_symlink(path).string();
        else if (S_ISREG(info.st_mode)) {
            std::ifstream in(path, std::ios::binary);
            out << " [" << std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) << "]";
        }
        out << "\n";
    };
    for (const auto& path : paths) {
        note(path);
        std::error_code error;
        if (fs::is_directory(fs::symlink_status(path, error)))
            for (const auto& entry : fs::recursive_directory_iterator(path, error))
                note(entry.path());
    }
    return out.str();
}

} // namespace sandbox_test
