// One `up` at a time takes a state folder: of two at once, one brings the sandbox up and the
// other fails and leaves nothing; `down` then finds all of it.
#include "tests/sandbox/leftovers.h"
#include "tests/sandbox/traps.h"
#include "tests/fixtures/systemd/sandbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <unistd.h>

namespace fs = std::filesystem;
using namespace sandbox_test;

namespace {

TEST(SandboxRaces, OfTwoUpsOnOneFolderOneSucceedsAndTheOtherLeavesNothing) {
    if (geteuid() != 0)
        GTEST_SKIP() << "the sandbox needs root";
    Scratch scratch;
    // Each way the folder can be offered, a few times over: who comes first varies.
    for (const bool made : {false, true, false, true, false, true}) {
        SCOPED_TRACE(made ? "a made folder" : "a new folder");
        const std::string above = scratch.rootFolder(), state = made ? above : above + "/state";
        ASSERT_FALSE(above.empty());

        const pid_t first = sandbox::startScript({"up", state});
        const pid_t second = sandbox::startScript({"up", state});
        ASSERT_GT(first, 0);
        ASSERT_GT(second, 0);
        const EndLeftovers cleanUpFirst(first, state), cleanUpSecond(second, state);
        const std::vector<int> codes{sandbox::finishScript(first, 30), sandbox::finishScript(second, 30)};

        EXPECT_EQ(std::count(codes.begin(), codes.end(), 0), 1);
        EXPECT_EQ(std::count(codes.begin(), codes.end(), 1), 1);
        EXPECT_EQ(sandbox::runScript({"down", state}, 30), 0);
        EXPECT_FALSE(fs::exists(state));
        for (const pid_t up : {first, second}) {
            const Leftovers left = leftoversAfter(up, state);
            EXPECT_TRUE(left.none()) << left.describe();
        }
    }
}

} // namespace
