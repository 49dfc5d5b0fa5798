// A link that dies under the window: a report gives up within a few seconds, drops the session it
// waited on, and the window takes input again at once; once the link is back, the next click
// opens a new session and reports as ever.
#include "tests/remote/network_suite.h"
#include "tests/fixtures/systemd_window/window_on_systemd.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>

namespace {

using namespace remote;
using namespace systemd_window;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class NetworkLink : public NetworkTest {};

TEST_F(NetworkLink, AReportOnADeadLinkEndsWithinItsBoundAndTheNextClickReconnects) {
    const QString unit = "systemd-logind.service";
    QServiceTool tool;
    WindowControls c(tool);
    ASSERT_TRUE(highlight(c, unit));
    ASSERT_EQ(machine().client().sessions(), 1u);
    ASSERT_TRUE(machine().setLink(false));

    // Input that comes while the report waits is taken as soon as it gives up.
    bool answered = false;
    QTimer::singleShot(100ms, &tool, [&] { answered = true; });
    const auto begun = Clock::now();
    c.info->click();
    const auto taken = Clock::now() - begun;
    QCoreApplication::processEvents();

    EXPECT_TRUE(answered);
    EXPECT_LT(taken, 8s) << "the report held the window for " << std::chrono::duration<double>(taken).count() << " s";
    auto shown = boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown.front().starts_with("The service did not answer in time.\n")) << shown.front();
    EXPECT_EQ(c.lines().front(), "Information about \"" + unit + "\":");
    EXPECT_TRUE(sim::eventually([] { return sshChildren().empty(); }, 3s)) << "the session waited on is still there";

    // Still down: the next click tries a new session, for no longer than ssh's connect timeout.
    const auto again = Clock::now();
    c.info->click();
    EXPECT_LT(Clock::now() - again, 13s);
    EXPECT_EQ(boxes().size(), 2u);

    ASSERT_TRUE(machine().setLink(true));
    c.info->click();
    EXPECT_EQ(c.lines().at(6), QString("  Running")) << c.text().toStdString();
    EXPECT_EQ(boxes().size(), 2u) << testing::PrintToString(boxes());
    EXPECT_EQ(machine().client().sessions(), 3u);
}

} // namespace
