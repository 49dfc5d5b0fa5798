// Unit folders as the enumeration finds them on a real machine, odd files included: a FIFO named
// like a unit file (which a blocking open would wait on for ever) is listed by its name, and the
// listing goes on.
#include "win32/systemd/unit_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>

#include <stdlib.h>
#include <sys/stat.h>

namespace {

using namespace std::chrono_literals;

// A unit folder made for one test, removed after it however the test ended.
class RobustnessUnitFolders : public testing::Test {
protected:
    std::string units;
    void SetUp() override {
        char folder[] = "/tmp/varnok-units.XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        units = folder;
    }
    void TearDown() override {
        if (!units.empty())
            std::filesystem::remove_all(units);
    }
};

TEST_F(RobustnessUnitFolders, AFifoNamedLikeAUnitFileDoesNotHoldTheListingUp) {
    ASSERT_EQ(mkfifo((units + "/varnok-fifo.service").c_str(), 0600), 0);
    std::ofstream(units + "/varnok-plain.service") << "[Unit]\nDescription=Plain\n";

    // On a thread of its own, so that a listing that blocks fails the test instead of hanging it.
    auto listing = std::async(std::launch::async, [&] {
        return win32::systemd::installedServices({units}, [](const std::string&) { return false; });
    });
    const bool done = listing.wait_for(10s) == std::future_status::ready;
    if (!done) {
        // Let the blocked open go, so that the thread can end.
        std::ofstream(units + "/varnok-fifo.service") << "";
    }
    ASSERT_TRUE(done) << "the listing blocked on the FIFO";
    const auto installed = listing.get();
    ASSERT_EQ(installed.size(), 2u);
    EXPECT_EQ(installed[0].name, "varnok-fifo.service");
    EXPECT_EQ(installed[0].description, "varnok-fifo.service");
    EXPECT_EQ(installed[1].description, "Plain");
}

} // namespace
