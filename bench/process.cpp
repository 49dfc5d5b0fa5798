/*
 * Runs a command under a time limit and gathers what it prints. The child's standard output
 * arrives through a pipe, read until it ends, fails or the deadline passes; only then is the child
 * reaped with waitpid, under the same deadline. Both timestamps come from monotonicNs, so they can
 * be set against times a probe prints.
 */
#include "bench/process.h"

#include "bench/measure.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace bench {

Finished runProcess(const std::vector<std::string>& arguments, int timeoutSeconds) {
    Finished finished;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return finished;
    std::vector<char*> argv;
    for (const auto& word : arguments)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both pipe ends are close-on-exec but the copy made by dup2 is not, so the child keeps only
    // its standard output.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 puts the child in a new group whose id is its own pid, so kill(-pid) also reaches
    // processes it started there.
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = 0;
    finished.spawnedAt = monotonicNs();
    const int spawned = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // While the parent held this end open, read would never report the end of output.
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        std::fprintf(stderr, "cannot run %s\n", argv[0]);
        return finished;
    }
    const std::int64_t deadline = finished.spawnedAt + std::int64_t(timeoutSeconds) * 1'000'000'000;
    bool killed = false;
    char buffer[65536];
    for (;;) {
        const std::int64_t left = (deadline - monotonicNs()) / 1'000'000;
        if (left <= 0) {
            kill(-pid, SIGKILL);
            killed = true;
            break;
        }
        pollfd fd{out[0], POLLIN, 0};
        const int ready = poll(&fd, 1, static_cast<int>(std::min<std::int64_t>(left, 1000)));
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0)
            break;  // end of output: the child is ending
        finished.output.append(buffer, static_cast<std::size_t>(n));
    }
    close(out[0]);
    // A child that closed its output may still run: the bound holds for its end as well.
    int status = 0;
    for (;;) {
        // After SIGKILL the wait may block; before it, waitpid is polled with pauses of 100
        // microseconds, which endedAt can lag behind the real end.
        const pid_t ended = waitpid(pid, &status, killed ? 0 : WNOHANG);
        if (ended == pid || (ended < 0 && errno != EINTR))
            break;
        if (ended == 0 && monotonicNs() > deadline) {
            kill(-pid, SIGKILL);
            killed = true;
        } else if (ended == 0) {
            usleep(100);
        }
    }
    finished.endedAt = monotonicNs();
    if (killed)
        std::fprintf(stderr, "%s did not end within %d s: killed\n", argv[0], timeoutSeconds);
    finished.ok = !killed && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return finished;
}

} // namespace bench
