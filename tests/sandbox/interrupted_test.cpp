// `up` is all or nothing: ended by a signal wherever it is, it takes down what it made and leaves
// the state folder as it found it; killed outright, it leaves what `down` finds. An owner that
// ends, during `up` or after, takes the sandbox down too.
#include "tests/sandbox/leftovers.h"
#include "tests/sandbox/traps.h"
#include "tests/fixtures/systemd/sandbox.h"
#include "tests/support/common/eventually.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;
using namespace sandbox_test;

namespace {

class SandboxInterrupted : public testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0)
            GTEST_SKIP() << "the sandbox needs root";
        // The bus comes five seconds late, so that `up` is still waiting for it, with the manager
        // and a unit running, when it is interrupted.
        lateBus = scratch.rootFolder();
        ASSERT_FALSE(lateBus.empty());
        fs::create_directory(lateBus + "/dbus.service.d");
        std::ofstream(lateBus + "/dbus.service.d/late.conf") << "[Service]\nExecStartPre=/bin/sleep 5\n";
    }

    // `up` of a state folder that is absent, or made empty for it.
    std::string stateFolder(bool made) {
        const std::string above = scratch.rootFolder();
        return made || above.empty() ? above : above + "/state";
    }
    std::vector<std::string> upWithLateBus(const std::string& state) {
        return {"up", state, "--units", VARNOK_SANDBOX_DIR "/units/test", "--units", lateBus};
    }

    Scratch scratch;
    std::string lateBus;
};

// How far `up` has come, as its state folder shows.
struct Phase {
    const char* what;
    std::function<bool(const std::string& state)> reached;
};
const Phase atOnce{"at once", [](const std::string&) { return true; }};
const Phase marked{"its mark is made", [](const std::string& s) { return fs::exists(s + "/.varnok-sandbox"); }};
const Phase cgroupsListed{"its cgroups are listed", [](const std::string& s) { return fs::exists(s + "/cgroups"); }};
const Phase managerRuns{"the manager runs", [](const std::string& s) {
                            std::error_code error;
                            const auto size = fs::file_size(s + "/manager.pid", error);
                            return !error && size > 0;
                        }};
const Phase busListens{"the bus listens", [](const std::string& s) { return fs::exists(s + "/xdg/bus"); }};

bool isEmptyFolder(const std::string& path) {
    std::error_code error;
    return fs::is_directory(fs::symlink_status(path, error)) && fs::is_empty(path, error);
}

TEST_F(SandboxInterrupted, UpEndedBySignalLeavesNothing) {
    struct Case {
        const Phase& phase;
        int signal;
        bool made;  // the state folder was there (empty) before `up`
    };
    const std::vector<Case> cases{
        {atOnce, SIGTERM, false},       {cgroupsListed, SIGTERM, true}, {managerRuns, SIGTERM, false},
        {busListens, SIGTERM, true},    {busListens, SIGINT, false},    {busListens, SIGHUP, true},
        {atOnce, SIGKILL, true},        {cgroupsListed, SIGKILL, false}, {managerRuns, SIGKILL, true},
        {busListens, SIGKILL, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.phase.what) + ", signal " + std::to_string(c.signal) +
                     (c.made ? ", made folder" : ", new folder"));
        const std::string state = stateFolder(c.made);
        ASSERT_FALSE(state.empty());
        const pid_t up = sandbox::startScript(upWithLateBus(state));
        ASSERT_GT(up, 0);
        const EndLeftovers cleanUp(up, state);
        ASSERT_TRUE(sim::eventually([&] { return c.phase.reached(state); }, std::chrono::seconds(10)));
        ASSERT_EQ(kill(up, c.signal), 0);
        EXPECT_NE(sandbox::finishScript(up, 30), 0);

        if (c.signal == SIGKILL) {
            // As the callers do: `down` where the mark shows a sandbox, else remove the folder.
            if (fs::exists(state + "/.varnok-sandbox")) {
                EXPECT_EQ(sandbox::runScript({"down", state}, 30), 0);
            } else if (fs::exists(state)) {
                EXPECT_TRUE(isEmptyFolder(state) && rmdir(state.c_str()) == 0);
            }
            EXPECT_FALSE(fs::exists(fs::symlink_status(state)));
        } else if (c.made) {
            EXPECT_TRUE(isEmptyFolder(state));
        } else {
            EXPECT_FALSE(fs::exists(fs::symlink_status(state)));
        }
        const Leftovers left = leftoversAfter(up, state);
        EXPECT_TRUE(left.none()) << left.describe();
    }
}

// A process for `up` to watch, ended by PID.
class Owner {
public:
    Owner() {
        char sleep[] = "/bin/sleep", minute[] = "60";
        char* argv[] = {sleep, minute, nullptr};
        if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv, environ) != 0)
            pid_ = -1;
    }
    ~Owner() { end(); }
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;

    pid_t pid() const { return pid_; }
    void end() {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

TEST_F(SandboxInterrupted, AnOwnerThatEndsTakesItAllDown) {
    struct Case {
        const Phase* during;  // the phase of `up` at which the owner ends; none: once it is up
        bool made;
    };
    const std::vector<Case> cases{{&marked, false}, {&managerRuns, true}, {nullptr, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.during ? c.during->what : "once it is up");
        Owner owner;
        ASSERT_GT(owner.pid(), 0);
        const std::string state = stateFolder(c.made);
        ASSERT_FALSE(state.empty());
        auto arguments = c.during ? upWithLateBus(state) : std::vector<std::string>{"up", state};
        arguments.insert(arguments.end(), {"--owner", std::to_string(owner.pid())});
        const pid_t up = sandbox::startScript(arguments);
        ASSERT_GT(up, 0);
        const EndLeftovers cleanUp(up, state);

        if (c.during) {
            ASSERT_TRUE(sim::eventually([&] { return c.during->reached(state); }, std::chrono::seconds(10)));
            owner.end();
            EXPECT_EQ(sandbox::finishScript(up, 30), 1);
            EXPECT_TRUE(c.made ? isEmptyFolder(state) : !fs::exists(fs::symlink_status(state)));
        } else {
            ASSERT_EQ(sandbox::finishScript(up, 30), 0);
            owner.end();
            EXPECT_TRUE(sim::eventually([&] { return !fs::exists(state); }, std::chrono::seconds(10)));
        }
        const Leftovers left = leftoversAfter(up, state);
        EXPECT_TRUE(left.none()) << left.describe();
    }
}

} // namespace
