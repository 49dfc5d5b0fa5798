// Another machine that goes away under a running operation: the ssh session drops, the manager
// there dies, or its bus does. The operation ends with a box that says so and the verdict of a
// manager that has gone; the window then connects anew where the session itself was lost.
#include "tests/remote/machine_suite.h"
#include "tests/support/common/eventually.h"
#include "tests/fixtures/systemd/cgroups.h"
#include "tests/fixtures/systemd/direct.h"
#include "tests/fixtures/systemd/layer.h"

#include <fstream>
#include <functional>
#include <thread>
#include <ostream>

#include <signal.h>

namespace {

using namespace remote;
using namespace systemd_window;

struct Break {
    const char* what;
    std::function<void(RemoteMachine&)> cause;
    std::string box;   // how the box begins, after "The service manager cannot be reached.\n"
    std::string said;  // what ssh says in it (empty: not a word of ssh)
    bool reconnects;   // the next report goes over a new session
};

void PrintTo(const Break& fault, std::ostream* out) {
    *out << fault.what;
}

// Ends a unit at once, its stop command with it, by the PIDs of its cgroup: a manager that is
// told to go waits for a stop under way.
void killUnit(const std::string& unitFolder) {
    std::ifstream procs(unitFolder + "/cgroup.procs");
    for (pid_t pid; procs >> pid;)
        kill(pid, SIGKILL);
}

void killSessions(RemoteMachine& machine) {
    for (const pid_t process : machine.sshd().sessionProcesses())
        kill(process, SIGKILL);
}

class RemoteSessionFaults : public MachineTest, public testing::WithParamInterface<Break> {};

TEST_P(RemoteSessionFaults, AnOperationUnderWayEndsWithItsBoxAndTheVerdictOfAManagerGone) {
    const Break& fault = GetParam();
    const std::string slowStop = "varnok-test-slowstop.service";  // half a minute to stop
    ASSERT_EQ(layer::reach(slowStop, SERVICE_RUNNING), "");
    const std::string unitFolder = cgroups::folderOf(static_cast<pid_t>(direct::mainPid(slowStop)));
    QServiceTool tool;
    WindowControls c(tool);
    ASSERT_TRUE(highlight(c, QString::fromStdString(slowStop)));
    c.timeout->setValue(5);
    // A second into the countdown, when the worker has been polling for a while.
    QObject::connect(c.output, &QPlainTextEdit::textChanged, c.output, [&] {
        if (c.text().endsWith("  Remaining: 4 seconds ..."))
            fault.cause(machine());
    });

    c.stop->click();

    EXPECT_TRUE(c.text().startsWith("Stopping " + QString::fromStdString(slowStop) + " ...\n"));
    EXPECT_TRUE(c.text().contains("  Remaining: 4 seconds ..."));
    EXPECT_TRUE(c.text().endsWith("\nUnknown Error (Errorcode: 1)\n")) << c.text().toStdString();
    auto shown = boxes();
    ASSERT_EQ(shown.size(), 1u);
    const std::string& box = shown.front();
    EXPECT_TRUE(box.starts_with("The service manager cannot be reached.\n" + fault.box)) << box;
    EXPECT_NE(box.find(fault.said), std::string::npos) << box;

    if (fault.reconnects) {  // a bus started anew serves the manager there once it has connected again
        ASSERT_TRUE(sim::eventually([] { return !direct::activeState("dbus.service").empty(); },
                                    std::chrono::seconds(10)))
            << "the manager there does not answer again";
    }
    c.info->click();
    if (fault.reconnects) {
        EXPECT_EQ(c.lines(), report(QString::fromStdString(slowStop), "Test service that is slow to stop",
                                    "  Stopping ..."));
        EXPECT_EQ(machine().client().sessions(), 2u);
        EXPECT_EQ(boxes().size(), 1u) << testing::PrintToString(boxes());
    } else {
        EXPECT_EQ(boxes().size(), 2u);  // the manager there is still gone
    }
    killUnit(unitFolder);
}

INSTANTIATE_TEST_SUITE_P(
    Breaks, RemoteSessionFaults,
    testing::Values(Break{"TheSessionDrops", killSessions, "systemd: The connection to the service manager on ",
                          "ssh: Connection to 127.0.0.1 closed by remote host.", true},
                    Break{"TheManagerThereDies",
                          [](RemoteMachine& machine) { kill(machine.sandbox().managerPid(), SIGKILL); }, "systemd: ",
                          "", false},
                    // The manager there starts its bus again for the next connection.
                    Break{"ItsBusGoes",
                          [](RemoteMachine&) {
                              kill(static_cast<pid_t>(direct::mainPid("dbus.service")), SIGKILL);
                          },
                          "systemd: The connection to the service manager on ",
                          "ssh ended with exit code 0 and said nothing.", true}),
    [](const testing::TestParamInfo<Break>& info) { return std::string(info.param.what); });

} // namespace

namespace {

using namespace remote;
using namespace systemd_window;

class RemoteReportFaults : public MachineTest {};

// The session drops while a report waits for the manager there: the same box as under an
// operation, with the machine and ssh's words, and the next report connects anew.
TEST_F(RemoteReportFaults, ASessionThatEndsUnderAReportShowsTheBoxOfABrokenConnection) {
    const QString unit = "varnok-test-sleep.service";
    QServiceTool tool;
    WindowControls c(tool);
    ASSERT_TRUE(highlight(c, unit));
    const pid_t manager = machine().sandbox().managerPid();
    ASSERT_EQ(kill(manager, SIGSTOP), 0);  // the report's call waits
    std::thread drop([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        killSessions(machine());
    });

    c.info->click();

    drop.join();
    kill(manager, SIGCONT);
    const auto shown = boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown.front().starts_with("The service manager cannot be reached.\n"
                                          "systemd: The connection to the service manager on " +
                                          machine().destination() + " over ssh broke.\n"
                                          "ssh: Connection to 127.0.0.1 closed by remote host."))
        << shown.front();
    c.info->click();
    EXPECT_EQ(c.lines().at(6), QString("  Stopped")) << c.text().toStdString();
    EXPECT_EQ(machine().client().sessions(), 2u);
}

} // namespace
