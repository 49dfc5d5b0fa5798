// The window on a real manager that fails under it: killed while a worker polls it, stopped while
// a worker's request waits for it. Each operation ends with a box and a verdict, or the timeout's
// verdict, and leaves no thread, descriptor or process behind.
#include "tests/robustness/resources.h"
#include "tests/robustness/stand_in_helpers.h"
#include "tests/support/qt_printers.h"
#include "tests/fixtures/systemd/layer.h"
#include "tests/support/common/window_text.h"
#include "tests/systemd/sandbox_suite.h"
#include "winapi/seams.h"

#include <gtest/gtest.h>

#include <signal.h>

namespace {

// Each test breaks its manager, so each has a sandbox of its own; boxes go through the helper
// process road to a stand-in that records them and closes them at once.
class RobustnessManagerFaults : public SandboxPerTest {
protected:
    robustness::StandInHelpers helpers;

    void SetUp() override {
        SandboxPerTest::SetUp();
        win32::seams::setMessageBoxHelper(helpers.closing());
    }
    void TearDown() override {
        win32::seams::setMessageBoxHelper({});
        SandboxPerTest::TearDown();
    }
};

TEST_F(RobustnessManagerFaults, AManagerKilledWhileTheStopWorkerPollsEndsWithItsBoxAndAVerdict) {
    const std::string slowStop = "varnok-test-slowstop.service";  // half a minute to stop
    ASSERT_EQ(layer::reach(slowStop, SERVICE_RUNNING), "");
    QServiceTool tool;
    WindowControls controls(tool);
    ASSERT_TRUE(highlight(controls, QString::fromStdString(slowStop)));
    controls.timeout->setValue(5);
    // Killed one second into the countdown, when the worker has been polling for a while.
    QObject::connect(controls.output, &QPlainTextEdit::textChanged, controls.output, [&] {
        if (controls.text().endsWith("  Remaining: 4 seconds ..."))
            kill(sandbox->managerPid(), SIGKILL);
    });
    robustness::startFirstThread();
    const robustness::Resources before = robustness::Resources::now();

    controls.stop->click();

    EXPECT_TRUE(controls.text().startsWith("Stopping " + QString::fromStdString(slowStop) + " ...\n"));
    EXPECT_TRUE(controls.text().contains("  Remaining: 4 seconds ..."));
    EXPECT_TRUE(controls.text().endsWith("\nUnknown Error (Errorcode: 1)\n")) << controls.text().toStdString();
    const auto boxes = helpers.recorded();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.starts_with("The service manager cannot be reached.\nsystemd: ")) << boxes[0].text;
    EXPECT_EQ(robustness::backTo(before), "");
}

TEST_F(RobustnessManagerFaults, ARequestInFlightAtTheTimeoutIsAbandonedWithTheWorker) {
    const std::string sleeper = "varnok-test-sleep.service";
    ASSERT_EQ(layer::reach(sleeper, SERVICE_STOPPED), "");
    QServiceTool tool;
    WindowControls controls(tool);
    ASSERT_TRUE(highlight(controls, QString::fromStdString(sleeper)));
    controls.timeout->setValue(1);
    robustness::startFirstThread();
    const robustness::Resources before = robustness::Resources::now();
    ASSERT_EQ(kill(sandbox->managerPid(), SIGSTOP), 0);  // the bus still takes the request; systemd does not answer

    controls.start->click();

    EXPECT_EQ(controls.text(), "Starting " + QString::fromStdString(sleeper) +
                                   " ...\n  Remaining: 1 seconds ...\n  Remaining: 0.5 seconds ...\n"
                                   "Timeout. Aborting ...\nUnknown Error (Errorcode: 259)\n");
    EXPECT_EQ(robustness::backTo(before), "");  // the terminated worker and its connection are gone
    EXPECT_TRUE(helpers.recorded().empty());
    ASSERT_EQ(kill(sandbox->managerPid(), SIGCONT), 0);
    EXPECT_EQ(layer::Service(sleeper).state(), SERVICE_STOPPED);  // nothing was started
}

} // namespace
