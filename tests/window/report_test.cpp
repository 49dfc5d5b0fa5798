// The report on the current service: its lines, the operation buttons, and its failures.
#include "tests/support/sim/simulated_system.h"
#include "tests/support/common/window_controls.h"

#include <QStringListModel>
#include <QTest>

namespace {

sim::Service service(std::string name, DWORD state, std::string displayName = "A service") {
    sim::Service s{std::move(name), std::move(displayName)};
    s.state = state;
    return s;
}

} // namespace

class ReportTest : public QObject {
    Q_OBJECT

private slots:
    void fullReportLineByLine() {
        sim::SimulatedSystem system({service("alpha", SERVICE_RUNNING, "Alpha Service")});
        QServiceTool tool;
        WindowControls c(tool);
        const QStringList expected{"Information about \"alpha\":", "", "Description:", "  Alpha Service", "",
                                   "Current State:", "  Running", "", "Service Type:", "  Own process", ""};
        QCOMPARE(c.lines(), expected);
        QCOMPARE(c.enabledOperations(), QStringList({"Stop", "Pause"}));

        // "Update Info" asks the manager again and prints the same report in place of the old one.
        system.manager().clearCalls();
        c.info->click();
        QCOMPARE(c.lines(), expected);
        QCOMPARE(system.manager().calls(),
                 std::vector<std::string>({"OpenSCManager", "OpenService alpha", "QueryServiceStatus alpha"}));
        QCOMPARE(system.manager().openConnections(), 0);
        QCOMPARE(system.manager().openServices(), 0);
        QVERIFY(system.boxes().shown().empty());
    }

    // Each row starts from a running service's report (Stop and Pause enabled), then the
    // service turns into the one of the row and "Update Info" reports it.
    void stateAndButtons_data() {
        QTest::addColumn<uint>("state");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("enabled");
        QTest::newRow("stopped") << 1u << "  Stopped" << QStringList{"Start"};
        QTest::newRow("start pending") << 2u << "  Starting ..." << QStringList{};
        QTest::newRow("stop pending") << 3u << "  Stopping ..." << QStringList{};
        QTest::newRow("running") << 4u << "  Running" << QStringList{"Stop", "Pause"};
        QTest::newRow("continue pending") << 5u << "  Continue pending ..." << QStringList{};
        QTest::newRow("pause pending") << 6u << "  Pause pending ..." << QStringList{};
        QTest::newRow("paused") << 7u << "  Paused" << QStringList{"Stop", "Continue"};
        QTest::newRow("zero") << 0u << "  Unknown (0)" << QStringList{};
        QTest::newRow("eight") << 8u << "  Unknown (8)" << QStringList{};
    }
    void stateAndButtons() {
        QFETCH(uint, state);
        QFETCH(QString, line);
        QFETCH(QStringList, enabled);
        sim::SimulatedSystem system({service("probe", SERVICE_RUNNING)});
        QServiceTool tool;
        WindowControls c(tool);
        system.manager().remove("probe");
        system.manager().add(service("probe", state));
        c.info->click();
        QCOMPARE(c.lines().mid(5, 3), QStringList({"Current State:", line, ""}));
        QCOMPARE(c.enabledOperations(), enabled);
        QVERIFY(c.info->isEnabled());
    }

    void serviceType_data() {
        QTest::addColumn<uint>("type");
        QTest::addColumn<QStringList>("lines");
        const QString interactive = "  Service can interact with the desktop;";
        QTest::newRow("own process") << 0x10u << QStringList{"  Own process"};
        QTest::newRow("shared process") << 0x20u << QStringList{"  Shared Process"};
        QTest::newRow("device driver") << 0x1u << QStringList{"  Device driver"};
        QTest::newRow("file system driver") << 0x2u << QStringList{"  File system driver"};
        QTest::newRow("interactive own process") << 0x110u << QStringList{interactive, "  Own process"};
        QTest::newRow("interactive shared process") << 0x120u << QStringList{interactive, "  Shared Process"};
        QTest::newRow("interactive alone") << 0x100u << QStringList{interactive, "  Unknown (256)"};
        QTest::newRow("two base types") << 0x30u << QStringList{"  Unknown (48)"};
        QTest::newRow("interactive, unknown base") << 0x104u << QStringList{interactive, "  Unknown (260)"};
    }
    void serviceType() {
        QFETCH(uint, type);
        QFETCH(QStringList, lines);
        sim::SimulatedSystem system({service("probe", SERVICE_STOPPED)});
        QServiceTool tool;
        WindowControls c(tool);
        // Drivers are not enumerated as Win32 services: the type changes after start-up.
        sim::Service changed = service("probe", SERVICE_STOPPED);
        changed.type = type;
        system.manager().remove("probe");
        system.manager().add(changed);
        c.info->click();
        QCOMPARE(c.lines().mid(8), QStringList{"Service Type:"} + lines + QStringList{""});
    }

    void displayNameIsFromStartUpStateIsRead() {
        sim::SimulatedSystem system({service("alpha", SERVICE_RUNNING, "Old name")});
        QServiceTool tool;
        WindowControls c(tool);
        system.manager().remove("alpha");
        system.manager().add(service("alpha", SERVICE_STOPPED, "New name"));
        c.info->click();
        QCOMPARE(c.lines().at(3), QString("  Old name"));
        QCOMPARE(c.lines().at(6), QString("  Stopped"));
        QCOMPARE(c.enabledOperations(), QStringList({"Start"}));
    }

    void nameWithoutARecordHasNoDescription() {
        sim::SimulatedSystem system({service("alpha", SERVICE_RUNNING)});
        QServiceTool tool;
        WindowControls c(tool);
        system.manager().add(service("late", SERVICE_PAUSED));
        // An entry that no record of the table holds: the name comes from the entry, not the row.
        QStringListModel entries({"late"});
        c.list->setModel(&entries);
        c.highlight(0);
        c.info->click();
        QCOMPARE(c.lines(), QStringList({"Information about \"late\":", "", "Current State:", "  Paused", "",
                                         "Service Type:", "  Own process", ""}));
    }

    void deletedServiceKeepsTheButtonsOfThePreviousReport() {
        sim::SimulatedSystem system({service("alpha", SERVICE_PAUSED), service("gone", SERVICE_STOPPED, "Gone")});
        QServiceTool tool;
        WindowControls c(tool);
        QCOMPARE(c.enabledOperations(), QStringList({"Stop", "Continue"}));
        system.manager().remove("gone");
        c.highlight(1);
        QCOMPARE(c.lines(), QStringList({"Information about \"gone\":", "", "Description:", "  Gone", "",
                                         "NO SUCH SERVICE"}));
        QCOMPARE(c.enabledOperations(), QStringList({"Stop", "Continue"}));
        QVERIFY(system.boxes().shown().empty());
        QCOMPARE(system.manager().openConnections(), 0);
        QCOMPARE(system.manager().openServices(), 0);
    }

    void failuresGoToABoxAndLeaveTheButtons_data() {
        QTest::addColumn<bool>("openRefused");
        QTest::addColumn<uint>("code");
        QTest::addColumn<QString>("boxText");
        QTest::addColumn<QString>("caption");
        // The manager's reason follows the code's text, as it does right after the failed call.
        QTest::newRow("open refused") << true << uint(ERROR_ACCESS_DENIED)
                                      << "Access is denied.\nsystemd: The unit said no.\n" << "Error";
        QTest::newRow("query failed") << false << uint(ERROR_GEN_FAILURE)
                                      << "The service manager could not carry out the request.\n"
                                         "systemd: The unit said no.\n"
                                      << "Error";
        QTest::newRow("query failed, code without text")
            << false << 0xE0001234u << "Unknown Error (ErrorCode -536866252)" << "Unknown Error";
    }
    void failuresGoToABoxAndLeaveTheButtons() {
        QFETCH(bool, openRefused);
        QFETCH(uint, code);
        QFETCH(QString, boxText);
        QFETCH(QString, caption);
        sim::Service failing = service("failing", SERVICE_STOPPED, "Failing");
        failing.refusalReason = "systemd: The unit said no.";
        if (openRefused) {
            failing.refuseOpen = code;
        } else {
            failing.failAllQueries = true;
            failing.failQueryCode = code;
        }
        sim::SimulatedSystem system({service("alpha", SERVICE_RUNNING), failing});
        QServiceTool tool;
        WindowControls c(tool);
        c.highlight(1);
        QCOMPARE(c.lines(), QStringList({"Information about \"failing\":", "", "Description:", "  Failing", ""}));
        const auto boxes = system.boxes().shown();
        QCOMPARE(boxes.size(), std::size_t(1));
        QCOMPARE(QString::fromStdString(boxes[0].text), boxText);
        QCOMPARE(QString::fromStdString(boxes[0].caption), caption);
        QCOMPARE(boxes[0].style, UINT(MB_OK | MB_ICONEXCLAMATION));
        QCOMPARE(c.enabledOperations(), QStringList({"Stop", "Pause"}));
        QCOMPARE(system.manager().openConnections(), 0);
        QCOMPARE(system.manager().openServices(), 0);
    }

    void unreachableManagerFailsTheServiceOpen() {
        sim::SimulatedSystem system({service("alpha", SERVICE_RUNNING)});
        QServiceTool tool;
        WindowControls c(tool);
        system.manager().refuseConnect(RPC_S_SERVER_UNAVAILABLE);
        c.info->click();
        const auto boxes = system.boxes().shown();
        QCOMPARE(boxes.size(), std::size_t(1));
        QCOMPARE(boxes[0].text, std::string("The handle is invalid.\n"));
        QCOMPARE(c.enabledOperations(), QStringList({"Stop", "Pause"}));
        QCOMPARE(c.lines().size(), 5);  // title and description only
    }
};

QTEST_MAIN(ReportTest)
#include "report_test.moc"
