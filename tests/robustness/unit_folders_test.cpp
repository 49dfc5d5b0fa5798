// Unit folders as the enumeration finds them on a real machine, odd files included: FIFOs, which a
// blocking open would wait on for ever (systemd itself does, for one a unit file links to).
#include "backends/systemd/unit_files/installed_services.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// A unit folder made for one test, in a folder removed after it however the test ended.
class RobustnessUnitFolders : public testing::Test {
protected:
    std::string root;
    std::string units;
    void SetUp() override {
        char folder[] = "/tmp/varnok-units.XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        root = folder;
        units = root + "/units";
        std::filesystem::create_directories(units);
    }
    void TearDown() override {
        if (!root.empty())
            std::filesystem::remove_all(root);
    }
};

TEST_F(RobustnessUnitFolders, FifosDoNotHoldTheListingUp) {
    const std::vector<std::string> fifos{units + "/varnok-fifo.service", root + "/fifo",
                                         units + "/varnok-plain.service.d/fifo.conf"};
    std::filesystem::create_directories(units + "/varnok-plain.service.d");
    for (const auto& fifo : fifos)
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << fifo;
    std::filesystem::create_symlink(root + "/fifo", units + "/varnok-linked-fifo.service");
    std::ofstream(units + "/varnok-plain.service") << "[Unit]\nDescription=Plain\n";

    // On a thread of its own, so that a listing that blocks fails the test instead of hanging it.
    auto listing = std::async(std::launch::async, [&] {
        return win32::systemd::unit_files::installedServices({units}, [](const std::string&) { return false; });
    });
    const bool done = listing.wait_for(10s) == std::future_status::ready;
    // Let a blocked open go, so that the thread can end: a writer that does not wait.
    for (int round = 0; !done && round < 100 && listing.wait_for(10ms) != std::future_status::ready; ++round)
        for (const auto& fifo : fifos)
            if (const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0)
                close(fd);
    ASSERT_TRUE(done) << "the listing blocked on a FIFO";
    const auto installed = listing.get();
    // A FIFO in the folder is no unit to systemd; one a link leads to is, and cannot be read.
    ASSERT_EQ(installed.size(), 2u);
    EXPECT_EQ(installed[0].name, "varnok-linked-fifo.service");
    EXPECT_EQ(installed[0].description, "varnok-linked-fifo.service");
    EXPECT_EQ(installed[1].name, "varnok-plain.service");
    EXPECT_EQ(installed[1].description, "Plain");
}

} // namespace
