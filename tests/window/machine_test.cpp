// The window on another machine's manager, on the simulated one: the caption names the machine,
// and every opening of the manager (the list, each report, each worker) goes to it over one
// connection that lives as long as the window.
#include "service/machine.h"
#include "tests/support/sim/simulated_system.h"
#include "tests/support/common/window_controls.h"

#include <QTest>

#include <algorithm>

namespace {

std::vector<sim::Service> services() {
    sim::Service running{"alpha", "Alpha service"};
    running.state = SERVICE_RUNNING;
    return {running, {"beta", "Beta service"}};
}

// The machine the tool works on, for one test.
struct OnMachine {
    explicit OnMachine(const char* host) { setMachine(host); }
    ~OnMachine() { setMachine({}); }
};

} // namespace

class MachineTest : public QObject {
    Q_OBJECT

private slots:
    void everyOpeningGoesToTheMachineOverOneConnection_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("opened");  // the call the manager logs
        QTest::newRow("user, host and port") << "admin@server:2222" << "Varnok (Qt-based) — admin@server:2222"
                                             << "OpenSCManager admin@server:2222";
        QTest::newRow("a Windows machine name") << "\\\\server" << "Varnok (Qt-based) — \\\\server"
                                                << "OpenSCManager server";
    }
    void everyOpeningGoesToTheMachineOverOneConnection() {
        QFETCH(QString, host);
        QFETCH(QString, caption);
        QFETCH(QString, opened);
        const OnMachine machine(qPrintable(host));
        sim::SimulatedSystem system(services());
        auto& manager = system.manager();
        {
            QServiceTool tool;
            WindowControls c(tool);
            QCOMPARE(tool.windowTitle(), caption);
            QCOMPARE(c.names(), (QStringList{"alpha", "beta"}));
            c.highlight(1);
            c.info->click();
            c.start->click();  // beta: stopped
            QCOMPARE(c.lines().at(6), QString("  Running"));
            c.pause->click();
            c.resume->click();
            c.stop->click();
            QCOMPARE(c.lines().at(6), QString("  Stopped"));
            QCOMPARE(manager.openConnections(), 1);

            const auto calls = manager.calls();
            const auto openings = std::count_if(calls.begin(), calls.end(), [](const std::string& call) {
                return call.starts_with("OpenSCManager");
            });
            QCOMPARE(openings, 1);
            QCOMPARE(manager.count(opened.toStdString()), 1);
            QCOMPARE(manager.count("StartService beta"), 1);
            QCOMPARE(manager.count("ControlService beta 1"), 1);
        }
        QCOMPARE(manager.openConnections(), 0);  // gone with the window
        QCOMPARE(manager.openServices(), 0);
    }

    // Without a machine the window is the local tool it was: its own connection for each use.
    void thisMachineIsOpenedWithoutAName() {
        sim::SimulatedSystem system(services());
        QServiceTool tool;
        WindowControls c(tool);
        QCOMPARE(tool.windowTitle(), QString("Varnok (Qt-based)"));
        c.info->click();
        QCOMPARE(system.manager().count("OpenSCManager"), 3);  // the list, the first report, this one
        QCOMPARE(system.manager().openConnections(), 0);
    }
};

QTEST_MAIN(MachineTest)
#include "machine_test.moc"
