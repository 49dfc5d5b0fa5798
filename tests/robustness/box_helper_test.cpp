// A worker's message box when the helper that shows it is missing, unusable, crashes, or shows
// the box where nobody closes it: the operation still ends with its verdict, the text reaches
// standard error where no box could show it, and no helper process is left.
#include "tests/robustness/resources.h"
#include "tests/robustness/stand_in_helpers.h"
#include "tests/support/qt_printers.h"
#include "tests/support/sim/simulated_manager.h"
#include "tests/support/common/window_controls.h"
#include "winapi/seams.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

class RobustnessBoxHelper : public testing::Test {
protected:
    robustness::StandInHelpers helpers;
    std::shared_ptr<sim::SimulatedManager> manager;

    void SetUp() override {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);  // the real helper's box, where nobody can close it
        sim::Service disabled{"svc", "A disabled service"};
        disabled.refuseStart = ERROR_SERVICE_DISABLED;  // not told apart: the worker shows a box
        manager = std::make_shared<sim::SimulatedManager>(std::vector<sim::Service>{disabled});
        win32::seams::installServiceManager(manager);
    }
    void TearDown() override {
        win32::seams::setMessageBoxHelper({});
        win32::seams::installServiceManager(nullptr);
    }
};

TEST_F(RobustnessBoxHelper, TheOperationEndsWithItsVerdictWhateverTheHelperDoes) {
    const QString first = "Starting svc ...\n";
    const QString reported = "Unknown Error (Errorcode: 1)\n";
    const QString timedOut =
        "  Remaining: 1 seconds ...\n  Remaining: 0.5 seconds ...\nTimeout. Aborting ...\nUnknown Error (Errorcode: 259)\n";
    const std::string boxText = "The service is disabled and cannot be started.";
    const struct {
        const char* what;
        std::string helper;  // empty: the real one, offscreen, where nobody closes its box
        QString after;       // what follows the first line
        bool toStandardError;
    } cases[] = {
        {"missing", helpers.missing(), reported, true},
        {"not executable", helpers.notExecutable(), reported, true},
        {"crashes once it has read the box", helpers.crashing(), reported, true},
        {"killed before it reads the box", helpers.dyingAtOnce(), reported, true},
        {"closed by the user", helpers.closing(), reported, false},
        {"never closed", helpers.lingering(), timedOut, false},
        {"the real one, never closed", "", timedOut, false},
    };
    QServiceTool tool;
    WindowControls controls(tool);
    controls.timeout->setValue(1);
    robustness::startFirstThread();
    const robustness::Resources before = robustness::Resources::now();
    for (const auto& c : cases) {
        win32::seams::setMessageBoxHelper(c.helper);
        testing::internal::CaptureStderr();
        controls.start->click();
        const std::string standardError = testing::internal::GetCapturedStderr();
        EXPECT_EQ(controls.text(), first + c.after) << c.what;
        EXPECT_EQ(standardError.find(boxText) != std::string::npos, c.toStandardError) << c.what << ": " << standardError;
        EXPECT_EQ(robustness::backTo(before), "") << c.what;
    }
    // The recording helpers were given the box as it was asked for.
    const auto recorded = helpers.recorded();
    ASSERT_EQ(recorded.size(), 2u);
    for (const auto& box : recorded) {
        EXPECT_EQ(box.caption, "Error");
        EXPECT_EQ(box.style, "48");
        EXPECT_TRUE(box.text.starts_with(boxText)) << box.text;
    }
}

} // namespace
