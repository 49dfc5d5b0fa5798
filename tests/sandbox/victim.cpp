#include "tests/sandbox/victim.h"

#include "tests/sandbox/leftovers.h"
#include "tests/support/common/eventually.h"

#include <fstream>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace sandbox_test {

Victim::Victim() {
    const std::string cgroup = cgroup2Root() + "/varnok-victim-" + std::to_string(getpid());
    if (mkdir(cgroup.c_str(), 0755) != 0)
        return;
    cgroup_ = cgroup;
    char sleep[] = "/bin/sleep", minute[] = "60";
    char* argv[] = {sleep, minute, nullptr};
    if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv, environ) != 0) {
        pid_ = -1;
        return;
    }
    std::ofstream procs(cgroup_ + "/cgroup.procs");
    inCgroup_ = static_cast<bool>(procs << pid_ << std::endl);
}

bool Victim::running() {
    int status = 0;
    if (!ended_ && pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_)
        ended_ = true;
    return pid_ > 0 && !ended_;
}

Victim::~Victim() {
    if (running()) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    // An ended process leaves its cgroup at once, but the kernel may take a moment to say so.
    if (!cgroup_.empty())
        sim::eventually([&] { return rmdir(cgroup_.c_str()) == 0; });
}

} // namespace sandbox_test
