// What lets people into the other machine and answers the tool there is never paused, and its ssh
// server never stopped from the window: frozen or gone, it would lock every new login out, the
// tool's own next session included. A service of no such kind pauses as ever.
#include "tests/remote/network_suite.h"
#include "tests/fixtures/systemd_window/window_on_systemd.h"

namespace {

using namespace remote;
using namespace systemd_window;

const QString running = "  Running";

class NetworkGuard : public NetworkTest {};

TEST_F(NetworkGuard, PauseOfLogindOrTheSshServerIsNotSupported) {
    QServiceTool tool;
    WindowControls c(tool);
    c.timeout->setValue(5);
    for (const QString unit : {"ssh.service", "systemd-logind.service"}) {
        SCOPED_TRACE(unit.toStdString());
        ASSERT_TRUE(highlight(c, unit));
        ASSERT_TRUE(c.enabledOperations().contains("Pause")) << c.text().toStdString();

        c.pause->click();

        EXPECT_EQ(c.text(), expectedOperation(c.text(), "Pausing " + unit + " ...", 5, "Error: Pausing not supported.\n"));
        c.info->click();
        EXPECT_EQ(c.lines().at(6), running);
    }
    // A new login still gets in, and the window's own session still serves.
    EXPECT_TRUE(machine().sandbox().inside({"systemctl", "is-active", "--quiet", "ssh.service"}));
    EXPECT_EQ(boxes(), std::vector<std::string>{});
}

TEST_F(NetworkGuard, PauseOfAnyOtherServiceGoesAhead) {
    const QString sleeper = "varnok-test-sleep.service";
    ASSERT_TRUE(machine().sandbox().inside({"systemctl", "start", sleeper.toStdString()}));
    QServiceTool tool;
    WindowControls c(tool);
    c.timeout->setValue(5);
    ASSERT_TRUE(highlight(c, sleeper));
    c.pause->click();
    EXPECT_EQ(c.lines().at(6), QString("  Paused")) << c.text().toStdString();
    c.resume->click();
    EXPECT_EQ(c.lines().at(6), running) << c.text().toStdString();
    EXPECT_TRUE(machine().sandbox().inside({"systemctl", "stop", sleeper.toStdString()}));
}

TEST_F(NetworkGuard, StopOfTheSshServerIsRefusedThere) {
    QServiceTool tool;
    WindowControls c(tool);
    ASSERT_TRUE(highlight(c, "ssh.service"));
    c.stop->click();
    EXPECT_EQ(c.text(), "Stopping ssh.service ...\nUnknown Error (Errorcode: 1)\n");
    const auto shown = boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown.front().starts_with("The service does not accept this control.\nsystemd: ssh.service lets "))
        << shown.front();
    EXPECT_TRUE(machine().sandbox().inside({"systemctl", "is-active", "--quiet", "ssh.service"}));
}

} // namespace
