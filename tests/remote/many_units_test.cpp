// Thousands of installed services there that the manager has not loaded: the list reads their
// files as sent from there, without holding the manager up for the report that follows, which
// over ssh waits only a few seconds. Loaded by the manager to be described, they took it seconds.
#include "tests/remote/machine_suite.h"
#include "tests/support/eventually.h"
#include "tests/window/window_controls.h"

#include <QRegularExpression>

#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace remote;

constexpr int generated = 5000;

class RemoteManyUnits : public testing::Test {
protected:
    static void SetUpTestSuite() {
        const fs::path folder = fs::temp_directory_path() / ("varnok-remote-many." + std::to_string(getpid()));
        fs::create_directories(folder);
        for (int i = 0; i < generated; ++i)
            std::ofstream(folder / ("varnok-many-" + std::to_string(i) + ".service"))
                << "[Unit]\nDescription=Generated " << i << "\n[Service]\nExecStart=/bin/sleep infinity\n";
        machine() = std::make_unique<RemoteMachine>(std::vector<std::string>{folder.string()});
        fs::remove_all(folder);
    }
    static void TearDownTestSuite() { machine().reset(); }
    void SetUp() override {
        if (!machine()->up()) {
            if (machine()->unsupported())
                GTEST_SKIP() << machine()->error();
            FAIL() << machine()->error();
        }
    }
    static std::unique_ptr<RemoteMachine>& machine() {
        static std::unique_ptr<RemoteMachine> shared;
        return shared;
    }
};

TEST_F(RemoteManyUnits, AreListedAndTheFirstReportFollows) {
    {
        QServiceTool tool;
        WindowControls c(tool);
        const QStringList names = c.names();
        EXPECT_EQ(names.filter(QRegularExpression("^varnok-many-\\d+\\.service$")).size(), generated);
        EXPECT_EQ(boxTexts(machine()->boxes()), std::vector<std::string>{});
        EXPECT_TRUE(c.text().contains("Current State:")) << c.text().toStdString();
    }
    EXPECT_TRUE(sim::eventually([] { return sshChildren().empty(); })) << "ssh is still running";
}

} // namespace
