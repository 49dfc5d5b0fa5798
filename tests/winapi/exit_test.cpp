// Ending the process right after a worker was terminated: the worker unwinds, closing its handles,
// before exit() takes down what it closes them through.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include <sys/wait.h>

namespace {

struct Ended {
    int status = -1;
    std::string output;  // stdout and stderr
};

Ended run(const std::string& mode) {
    const auto program = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "exit_after_termination";
    // timeout(1) bounds a process that hangs in its exit.
    const std::string command = "timeout -s KILL 20 " + program.string() + " " + mode + " 2>&1";
    Ended ended;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return ended;
    std::array<char, 4096> buffer;
    while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
        ended.output.append(buffer.data(), n);
    ended.status = pclose(pipe);
    return ended;
}

TEST(ExitAfterTermination, WaitsUntilAWorkerThatTakesItsTimeHasClosedItsHandles) {
    const Ended ended = run("slow-unwind");
    EXPECT_TRUE(WIFEXITED(ended.status) && WEXITSTATUS(ended.status) == 0) << ended.status << "\n" << ended.output;
    EXPECT_EQ(ended.output, "closed\n");
}

TEST(ExitAfterTermination, IsCleanAfterTheStopWorkerWasTerminatedInItsWait) {
    // The race the window meets when it is closed right after a timeout; under ASan it showed
    // in about one run of ten as a use of the freed handle table.
    for (int run_ = 0; run_ < 40; ++run_) {
        const Ended ended = run("stop-worker");
        ASSERT_TRUE(WIFEXITED(ended.status) && WEXITSTATUS(ended.status) == 0)
            << "run " << run_ << ": " << ended.status << "\n" << ended.output;
        ASSERT_EQ(ended.output, "unwound\n") << "run " << run_;
    }
}

} // namespace
