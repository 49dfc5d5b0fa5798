// The script runs as root and writes and kills through what its state folder holds: it takes only
// a folder that root alone can change, and `down` ends only processes and cgroups of the sandbox.
// The traps are laid by an unprivileged user (uid 65534) in /tmp, as anyone on the machine could.
#include "tests/sandbox/leftovers.h"
#include "tests/sandbox/traps.h"
#include "tests/sandbox/victim.h"
#include "tests/fixtures/systemd/sandbox.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace sandbox_test;

namespace {

class SandboxStateFolder : public testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0)
            GTEST_SKIP() << "the sandbox needs root";
    }
    Scratch scratch;
};

// A folder that uid 65534 makes at a fresh name in /tmp, with `mode`.
std::string nobodysFolder(Scratch& scratch, mode_t mode) {
    const std::string folder = scratch.freshName();
    return asNobody([&] { return mkdir(folder.c_str(), 0700) == 0 && chmod(folder.c_str(), mode) == 0; }) ? folder : "";
}

TEST_F(SandboxStateFolder, UpTakesOnlyAFolderThatRootAloneCanChange) {
    struct Case {
        const char* what;
        int code;
        // Makes the state folder; `watched` gets what must stay as it is where `up` refuses.
        std::function<std::string(Scratch&, std::vector<std::string>& watched)> prepare;
    };
    const std::vector<Case> cases{
        {"a new folder in a folder of root's", 0,
         [](Scratch& s, auto&) {
             const std::string above = s.rootFolder();
             return above.empty() ? "" : above + "/state";
         }},
        {"an empty folder of root's with mode 0700", 0,
         [](Scratch& s, auto&) { return s.rootFolder(); }},
        {"an empty folder of another user's", 1,
         [](Scratch& s, auto& watched) {
             const std::string state = nobodysFolder(s, 0700);
             watched = {state};
             return state;
         }},
        {"an empty folder of root's with mode 0777", 1,
         [](Scratch& s, auto& watched) {
             const std::string state = s.rootFolder();
             watched = {state};
             return chmod(state.c_str(), 0777) == 0 ? state : "";
         }},
        {"another user's link to an empty folder of root's", 1,
         [](Scratch& s, auto& watched) {
             const std::string target = s.rootFolder(), link = s.freshName();
             watched = {target, link};
             return asNobody([&] { return symlink(target.c_str(), link.c_str()) == 0; }) ? link : "";
         }},
        {"a new folder in a folder of another user's", 1,
         [](Scratch& s, auto& watched) {
             const std::string above = nobodysFolder(s, 0755);
             watched = {above};
             return above.empty() ? "" : above + "/state";
         }},
        {"a folder of root's in a folder of another user's", 1,
         [](Scratch& s, auto& watched) {
             const std::string above = nobodysFolder(s, 0755), state = above + "/state";
             watched = {above};
             return !above.empty() && mkdir(state.c_str(), 0700) == 0 ? state : "";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> watched;
        const std::string state = c.prepare(scratch, watched);
        ASSERT_FALSE(state.empty());
        const std::string before = record(watched);

        const pid_t up = sandbox::startScript({"up", state});
        const EndLeftovers cleanUp(up, state);
        ASSERT_EQ(sandbox::finishScript(up, 30), c.code);

        if (c.code == 0) {
            EXPECT_EQ(sandbox::runScript({"down", state}, 30), 0);
        }
        EXPECT_EQ(record(watched), before);
        const Leftovers left = leftoversAfter(up, state);
        EXPECT_TRUE(left.none()) << left.describe();
    }
}

TEST_F(SandboxStateFolder, DownLeavesAFolderOfAnotherUserAlone) {
    // Laid out as a sandbox's, naming a process and a cgroup of no sandbox's.
    Victim victim;
    ASSERT_TRUE(victim);
    const std::string state = scratch.freshName();
    ASSERT_TRUE(asNobody([&] {
        if (mkdir(state.c_str(), 0755) != 0)
            return false;
        std::ofstream(state + "/.varnok-sandbox");
        std::ofstream(state + "/manager.pid") << victim.pid() << "\n";
        std::ofstream(state + "/cgroups") << victim.cgroup() << "\n";
        return true;
    }));
    const std::string before = record({state});

    EXPECT_EQ(sandbox::runScript({"down", state}, 30), 1);

    EXPECT_TRUE(victim.running());
    EXPECT_TRUE(fs::is_directory(victim.cgroup()));
    EXPECT_EQ(record({state}), before);
}

TEST_F(SandboxStateFolder, DownEndsOnlyTheProcessesAndCgroupsOfTheSandbox) {
    Victim victim;
    ASSERT_TRUE(victim);
    const std::string above = scratch.rootFolder(), state = above + "/state";
    ASSERT_FALSE(above.empty());
    const pid_t up = sandbox::startScript({"up", state});
    const EndLeftovers cleanUp(up, state);
    ASSERT_EQ(sandbox::finishScript(up, 30), 0);
    // What a corrupt state folder could hold: the PID of another process, the victim's cgroup
    // and an ordinary folder that looks like one.
    const std::string fake = scratch.rootFolder();
    fs::create_directory(fake + "/sub");
    std::ofstream(fake + "/cgroup.procs") << victim.pid() << "\n";
    std::ofstream(state + "/manager.pid") << victim.pid() << "\n";
    std::ofstream(state + "/cgroups", std::ios::app) << victim.cgroup() << "\n" << fake << "\n";
    const std::string fakeBefore = record({fake});

    EXPECT_EQ(sandbox::runScript({"down", state}, 30), 0);

    EXPECT_TRUE(victim.running());
    EXPECT_TRUE(fs::is_directory(victim.cgroup()));
    EXPECT_EQ(record({fake}), fakeBefore);
    EXPECT_FALSE(fs::exists(state));
    const Leftovers left = leftoversAfter(up, state);
    EXPECT_TRUE(left.none()) << left.describe();
}

} // namespace
