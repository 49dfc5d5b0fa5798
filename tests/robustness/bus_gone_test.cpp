// The tool started while the bus is gone, in each way it can be gone: the window is made all the
// same, with one box that says why and an empty list, through the real helper process road.
#include "tests/robustness/resources.h"
#include "tests/robustness/stand_in_helpers.h"
#include "tests/support/qt_printers.h"
#include "tests/support/common/window_controls.h"
#include "winapi/seams.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A socket file that nobody listens on any more: a bus that has gone.
void leaveDeadSocket(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    close(fd);
}

class RobustnessBusGone : public testing::Test {
protected:
    robustness::StandInHelpers helpers;
    std::string folder = helpers.missing() + "-bus";

    void SetUp() override {
        std::filesystem::create_directories(folder);
        win32::seams::setMessageBoxHelper(helpers.closing());
    }
    void TearDown() override {
        win32::seams::setMessageBoxHelper({});
        unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        std::filesystem::remove_all(folder);
    }
};

TEST_F(RobustnessBusGone, TheWindowOpensWithOneBoxThatSaysWhy) {
    leaveDeadSocket(folder + "/dead");
    std::ofstream(folder + "/file") << "not a socket\n";
    const struct {
        const char* what;
        std::string address;
        std::string text;  // how the box begins
    } cases[] = {
        {"no socket", "unix:path=" + folder + "/none", "The service manager cannot be reached.\n"},
        {"a socket nobody listens on", "unix:path=" + folder + "/dead", "The service manager cannot be reached.\n"},
        {"a file that is no socket", "unix:path=" + folder + "/file", "The service manager cannot be reached.\n"},
        {"an address of no kind sd-bus knows", "carrier-pigeon:coop=1", "The service manager cannot be reached.\n"},
    };
    robustness::startFirstThread();
    const robustness::Resources before = robustness::Resources::now();
    std::size_t boxes = 0;
    for (const auto& c : cases) {
        setenv("DBUS_SYSTEM_BUS_ADDRESS", c.address.c_str(), 1);
        QServiceTool tool;
        WindowControls controls(tool);
        EXPECT_EQ(controls.count(), 0) << c.what;
        EXPECT_EQ(controls.text(), QString()) << c.what;
        const auto recorded = helpers.recorded();
        ASSERT_EQ(recorded.size(), ++boxes) << c.what;
        EXPECT_EQ(recorded.back().caption, "Error") << c.what;
        EXPECT_EQ(recorded.back().style, "48") << c.what;
        EXPECT_TRUE(recorded.back().text.starts_with(c.text)) << c.what << ": " << recorded.back().text;
        EXPECT_NE(recorded.back().text.find("systemd: "), std::string::npos) << c.what << ": the reason is missing";
    }
    EXPECT_EQ(robustness::backTo(before), "");
}

} // namespace
