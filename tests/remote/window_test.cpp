// The window on another machine's systemd over ssh, as `varnok --host root@127.0.0.1:PORT` opens
// it: the list and the reports, each button with its verdict, the refusals, a timeout, all over
// one ssh session that ends with the window.
#include "service/machine.h"
#include "win32/systemd/remote_unit_folders.h"
#include "tests/remote/machine_suite.h"
#include "tests/support/eventually.h"
#include "tests/systemd/cgroups.h"
#include "tests/systemd/direct.h"
#include "tests/systemd/layer.h"

#include <QHash>

namespace {

using namespace remote;
using namespace systemd_window;

const QString sleeper = "varnok-test-sleep.service";

// The list this machine's window holds on the same manager.
QStringList namesHere() {
    const std::string host = machineHost();
    setMachine({});
    QServiceTool tool;
    const QStringList names = WindowControls(tool).names();
    setMachine(host);
    return names;
}

bool reach(const QString& unit, DWORD state) {
    const std::string failure = layer::reach(unit.toStdString(), state);
    EXPECT_EQ(failure, "") << unit.toStdString();
    return failure.empty();
}

class RemoteWindow : public SharedMachineTest<RemoteWindow> {
protected:
    void TearDown() override {
        EXPECT_EQ(boxes(), std::vector<std::string>{});
        SharedMachineTest::TearDown();
    }
};

// What this machine's window lists on the same manager, the installed services it has not loaded
// (varnok-test-idle.service) among them.
TEST_F(RemoteWindow, ListsWhatTheWindowThereWouldUnderTheMachinesCaption) {
    const QStringList here = namesHere();
    QServiceTool tool;
    WindowControls c(tool);
    EXPECT_EQ(tool.windowTitle(), QString::fromStdString("Varnok (Qt-based) — " + machine().destination()));
    const QStringList there = c.names();
    EXPECT_TRUE(here.contains("varnok-test-idle.service"));
    EXPECT_EQ(there, here);
    ASSERT_FALSE(there.isEmpty());
    EXPECT_EQ(c.lines().front(), "Information about \"" + there.front() + "\":");  // the first one's report
}

// The connection's socket lies in the runtime folder, or in /tmp where that is gone (a session
// that has ended leaves the variable behind): the list still holds what is not loaded there.
TEST_F(RemoteWindow, ARuntimeFolderThatIsGoneStillListsTheServicesNotLoaded) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string before = runtime ? runtime : "";
    setenv("XDG_RUNTIME_DIR", "/nonexistent/varnok-runtime", 1);
    QStringList names;
    {
        QServiceTool tool;
        names = WindowControls(tool).names();
    }
    if (runtime)
        setenv("XDG_RUNTIME_DIR", before.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
    EXPECT_TRUE(names.contains("varnok-test-idle.service")) << names.join(' ').toStdString();
}

TEST_F(RemoteWindow, EachButtonEndsWithItsVerdictAndTheFreshReport) {
    const struct {
        DWORD from;
        const char* button;
        QString firstLine;
        QString verdict;
        DWORD reached;
        QString stateLine;
        QStringList enabled;
    } cases[] = {
        {SERVICE_STOPPED, "Start", "Starting %1 ...", "Successfully started.\n", SERVICE_RUNNING, "  Running",
         {"Stop", "Pause"}},
        {SERVICE_RUNNING, "Stop", "Stopping %1 ...", "Successfully stopped.\n", SERVICE_STOPPED, "  Stopped",
         {"Start"}},
        {SERVICE_RUNNING, "Pause", "Pausing %1 ...", "Successfully paused.\n", SERVICE_PAUSED, "  Paused",
         {"Stop", "Continue"}},
        {SERVICE_PAUSED, "Continue", "Continuing %1 ...", "Successfully continued.\n", SERVICE_RUNNING, "  Running",
         {"Stop", "Pause"}},
        {SERVICE_PAUSED, "Stop", "Stopping %1 ...", "Successfully stopped.\n", SERVICE_STOPPED, "  Stopped",
         {"Start"}},
    };
    QServiceTool tool;
    WindowControls c(tool);
    c.timeout->setValue(10);  // a worker on a busy machine still ends within it
    const QHash<QString, QPushButton*> buttons{
        {"Start", c.start}, {"Stop", c.stop}, {"Pause", c.pause}, {"Continue", c.resume}};
    const Transcript transcript(c.output);  // the last operation's lines are read back
    for (const auto& each : cases) {
        SCOPED_TRACE(std::string(each.button) + " from state " + std::to_string(each.from));
        ASSERT_TRUE(reach(sleeper, each.from));
        ASSERT_TRUE(highlight(c, sleeper));
        EXPECT_TRUE(c.enabledOperations().contains(each.button)) << c.text().toStdString();

        buttons.value(each.button)->click();

        const QString firstLine = each.firstLine.arg(sleeper);
        const QString printed = transcript.operation(firstLine);
        EXPECT_EQ(printed, expectedOperation(printed, firstLine, 10, each.verdict));
        EXPECT_EQ(c.lines(), report(sleeper, "Test sleeper", each.stateLine));
        EXPECT_EQ(c.enabledOperations(), each.enabled);
        EXPECT_EQ(layer::Service(sleeper.toStdString()).state(), each.reached);
    }
    EXPECT_TRUE(reach(sleeper, SERVICE_STOPPED));
}

TEST_F(RemoteWindow, RefusalsAndFailuresEndWithTheirVerdicts) {
    const QString base = "varnok-test-base.service", dependent = "varnok-test-requires-base.service",
                  failing = "varnok-test-fail.service";
    ASSERT_TRUE(direct::start(dependent.toStdString()));  // and the base with it
    ASSERT_TRUE(direct::waitFor(base.toStdString(), "active"));
    ASSERT_TRUE(reach(failing, SERVICE_STOPPED));
    QServiceTool tool;
    WindowControls c(tool);
    c.timeout->setValue(10);

    ASSERT_TRUE(highlight(c, base));
    c.stop->click();
    EXPECT_EQ(c.text(), "Stopping " + base + " ...\nError: Dependant Services running.\n");
    EXPECT_EQ(direct::activeState(base.toStdString()), "active");

    ASSERT_TRUE(highlight(c, failing));
    c.start->click();
    const QString firstLine = "Starting " + failing + " ...";
    EXPECT_EQ(c.text(), expectedOperation(c.text(), firstLine, 10, "Error: Service could not be started.\n"));

    for (const QString& unit : {dependent, base}) {
        direct::stop(unit.toStdString());
        EXPECT_TRUE(direct::waitFor(unit.toStdString(), "inactive"));
    }
}

// One handshake for the window's whole life, whatever it does; and nothing left when it closes.
TEST_F(RemoteWindow, OneSshSessionServesTheWindowAndEndsWithIt) {
    ASSERT_TRUE(reach(sleeper, SERVICE_STOPPED));
    {
        QServiceTool tool;
        WindowControls c(tool);
        ASSERT_EQ(sshChildren().size(), 1u);
        c.timeout->setValue(10);
        for (int row = 0; row < c.count(); ++row)
            c.highlight(row);
        ASSERT_TRUE(highlight(c, sleeper));
        c.start->click();
        c.stop->click();
        EXPECT_EQ(c.lines(), report(sleeper, "Test sleeper", "  Stopped"));

        EXPECT_EQ(sshChildren().size(), 1u);
        EXPECT_EQ(machine().sshd().connections().size(), 1u);
        // Nothing of the host can be an option: it comes after "--". The listing of the unit
        // folders shares the session's connection, by a socket of the tool's own.
        const auto started = machine().client().started();
        ASSERT_EQ(started.size(), 2u);
        const std::string control = "-oControlPath=" + std::string(started[0].substr(
                                                           started[0].find("-oControlPath=") + 14,
                                                           started[0].find(" -oControlPersist") - started[0].find("-oControlPath=") - 14));
        EXPECT_EQ(started[0], "-xT -oBatchMode=yes -oConnectTimeout=10 -oServerAliveInterval=2 -oServerAliveCountMax=2 "
                              "-oControlMaster=yes " + control + " -oControlPersist=no -p " + machine().sshd().port() +
                                  " -- root@127.0.0.1 systemd-stdio-bridge");
        EXPECT_EQ(started[1], "-xT -oBatchMode=yes -oConnectTimeout=10 -oControlMaster=no " + control + " -p " +
                                  machine().sshd().port() + " -- root@127.0.0.1 " + win32::systemd::unit_files::unitFoldersCommand);
    }
    EXPECT_EQ(sshChildren(), std::vector<pid_t>{});  // ended and reaped as the window went
    EXPECT_TRUE(sim::eventually([&] { return machine().sshd().connections().empty(); }))
        << "the session there is still open";
}

// Frozen, the bridge (here in the unit's own cgroup, as in sshd's unit where PAM puts no session
// scope) would cut the tool off from the machine: the tool refuses as for its own unit.
TEST_F(RemoteWindow, PauseOfTheUnitHoldingTheSshSessionIsNotSupported) {
    ASSERT_TRUE(reach(sleeper, SERVICE_RUNNING));
    {
        QServiceTool tool;
        WindowControls c(tool);
        ASSERT_TRUE(highlight(c, sleeper));
        c.timeout->setValue(5);
        const auto bridges = machine().sshd().bridges();
        ASSERT_EQ(bridges.size(), 1u);
        const std::string unit = cgroups::folderOf(static_cast<pid_t>(direct::mainPid(sleeper.toStdString())));
        ASSERT_EQ(cgroups::move(bridges.front(), unit), "");

        c.pause->click();

        const QString firstLine = "Pausing " + sleeper + " ...";
        EXPECT_EQ(c.text(), expectedOperation(c.text(), firstLine, 5, "Error: Pausing not supported.\n"));
        EXPECT_EQ(layer::Service(sleeper.toStdString()).state(), DWORD(SERVICE_RUNNING));
        direct::thaw(sleeper.toStdString());  // should it have frozen after all
    }
    EXPECT_TRUE(reach(sleeper, SERVICE_STOPPED));  // the bridge has ended with the window
}

// The worker is given up at the timeout, not the session: the next report goes over it.
TEST_F(RemoteWindow, ATimeoutAbandonsTheWorkerAndTheSessionServesOn) {
    const QString slower = "varnok-test-slower.service";
    ASSERT_TRUE(reach(slower, SERVICE_STOPPED));
    QServiceTool tool;
    WindowControls c(tool);
    ASSERT_TRUE(highlight(c, slower));
    c.timeout->setValue(1);

    c.start->click();

    EXPECT_EQ(c.text(), "Starting " + slower + " ...\n"
                        "  Remaining: 1 seconds ...\n"
                        "  Remaining: 0.5 seconds ...\n"
                        "Timeout. Aborting ...\n"
                        "Unknown Error (Errorcode: 259)\n");
    c.info->click();
    EXPECT_EQ(c.lines(), report(slower, "Test service that takes three seconds to start", "  Starting ..."));
    EXPECT_TRUE(layer::Service(slower.toStdString()).waitFor(SERVICE_RUNNING));
    c.info->click();
    EXPECT_EQ(c.lines().at(6), QString("  Running"));
    EXPECT_EQ(machine().client().sessions(), 1u);
    EXPECT_TRUE(reach(slower, SERVICE_STOPPED));
}

} // namespace
