// The window on real units of a real systemd: each button with the verdict it ends with and the
// report that follows, a start that outlasts the timeout, and the refusals systemd makes.
#include "tests/fixtures/systemd/cgroups.h"
#include "tests/fixtures/systemd/direct.h"
#include "tests/fixtures/systemd/layer.h"
#include "tests/fixtures/systemd_window/window_on_systemd.h"

#include <QHash>
#include <QTest>

using namespace systemd_window;

namespace {

const QString sleeper = "varnok-test-sleep.service";

QStringList sleeperReport(const QString& state) {
    return report(sleeper, "Test sleeper", state);
}

} // namespace

class WindowOnSystemdTest : public QObject {
    Q_OBJECT

    std::unique_ptr<WindowSandbox> fixture_;
    std::size_t boxesBefore_ = 0;

    static DWORD stateOf(const QString& unit) { return layer::Service(unit.toStdString()).state(); }

private slots:
    void initTestCase() { bringUp(fixture_, testUnits()); }
    void cleanupTestCase() { fixture_.reset(); }
    void init() { boxesBefore_ = fixture_->boxes().shown().size(); }
    void cleanup() { QCOMPARE(fixture_->boxes().shown().size(), boxesBefore_); }  // no box, whatever the verdict

    void eachButtonEndsWithItsVerdictAndTheFreshReport_data() {
        QTest::addColumn<DWORD>("from");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("firstLine");
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<DWORD>("reached");
        QTest::addColumn<QString>("stateLine");
        QTest::addColumn<QStringList>("enabled");
        const auto row = [](const char* name, DWORD from, const char* button, const char* firstLine,
                            const char* verdict, DWORD reached, const char* stateLine, QStringList enabled) {
            QTest::newRow(name) << from << QString(button) << QString(firstLine).arg(sleeper) << QString(verdict)
                                << reached << QString(stateLine) << enabled;
        };
        row("start", SERVICE_STOPPED, "Start", "Starting %1 ...", "Successfully started.\n", SERVICE_RUNNING,
            "  Running", {"Stop", "Pause"});
        row("stop", SERVICE_RUNNING, "Stop", "Stopping %1 ...", "Successfully stopped.\n", SERVICE_STOPPED,
            "  Stopped", {"Start"});
        row("pause", SERVICE_RUNNING, "Pause", "Pausing %1 ...", "Successfully paused.\n", SERVICE_PAUSED,
            "  Paused", {"Stop", "Continue"});
        row("continue", SERVICE_PAUSED, "Continue", "Continuing %1 ...", "Successfully continued.\n",
            SERVICE_RUNNING, "  Running", {"Stop", "Pause"});
        row("stop paused", SERVICE_PAUSED, "Stop", "Stopping %1 ...", "Successfully stopped.\n", SERVICE_STOPPED,
            "  Stopped", {"Start"});
    }
    void eachButtonEndsWithItsVerdictAndTheFreshReport() {
        QFETCH(DWORD, from);
        QFETCH(QString, button);
        QFETCH(QString, firstLine);
        QFETCH(QString, verdict);
        QFETCH(DWORD, reached);
        QFETCH(QString, stateLine);
        QFETCH(QStringList, enabled);
        QVERIFY(reach(sleeper, from));
        QServiceTool tool;
        WindowControls c(tool);
        QVERIFY(highlight(c, sleeper));
        QVERIFY2(c.enabledOperations().contains(button), qPrintable(c.text()));
        c.timeout->setValue(10);  // a worker on a busy machine still ends within it
        Transcript transcript(c.output);

        const QHash<QString, QPushButton*> buttons{
            {"Start", c.start}, {"Stop", c.stop}, {"Pause", c.pause}, {"Continue", c.resume}};
        buttons.value(button)->click();

        const QString printed = transcript.operation(firstLine);
        QCOMPARE(printed, expectedOperation(printed, firstLine, 10, verdict));
        QCOMPARE(c.lines(), sleeperReport(stateLine));
        QCOMPARE(c.enabledOperations(), enabled);
        QCOMPARE(stateOf(sleeper), reached);
        QVERIFY(reach(sleeper, SERVICE_STOPPED));
    }

    // The worker is given up, not the start: the unit goes on starting and runs later.
    void aSlowStartTimesOutAndTheUnitGoesOnStarting() {
        const QString slower = "varnok-test-slower.service";
        QVERIFY(reach(slower, SERVICE_STOPPED));
        QServiceTool tool;
        WindowControls c(tool);
        QVERIFY(highlight(c, slower));
        c.timeout->setValue(1);

        c.start->click();

        QCOMPARE(c.text(), "Starting " + slower + " ...\n"
                           "  Remaining: 1 seconds ...\n"
                           "  Remaining: 0.5 seconds ...\n"
                           "Timeout. Aborting ...\n"
                           "Unknown Error (Errorcode: 259)\n");
        c.info->click();
        QCOMPARE(c.lines(), report(slower, "Test service that takes three seconds to start", "  Starting ..."));
        QCOMPARE(c.enabledOperations(), QStringList());
        std::vector<DWORD> seen;
        QVERIFY(layer::Service(slower.toStdString()).waitFor(SERVICE_RUNNING, &seen));
        QCOMPARE(seen.front(), DWORD(SERVICE_START_PENDING));
        c.info->click();
        QCOMPARE(c.lines().at(6), QString("  Running"));
        QVERIFY(reach(slower, SERVICE_STOPPED));
    }

    void aStartThatFailsCouldNotBeStarted() {
        const QString failing = "varnok-test-fail.service";
        QVERIFY(reach(failing, SERVICE_STOPPED));
        QServiceTool tool;
        WindowControls c(tool);
        QVERIFY(highlight(c, failing));
        c.timeout->setValue(10);

        c.start->click();

        const QString firstLine = "Starting " + failing + " ...";
        QCOMPARE(c.text(), expectedOperation(c.text(), firstLine, 10, "Error: Service could not be started.\n"));
        QCOMPARE(stateOf(failing), DWORD(SERVICE_STOPPED));
    }

    // systemd would stop the dependent unit along with it; the tool refuses, as Windows does.
    void stopIsRefusedWhileARunningUnitNeedsIt_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QStringList>("running");  // started with the base, and left running
        QTest::newRow("Requires=") << QString("varnok-test-base.service")
                                   << QStringList{"varnok-test-requires-base.service"};
        QTest::newRow("BindsTo=") << QString("varnok-test-base.service")
                                  << QStringList{"varnok-test-binds-base.service"};
        QTest::newRow("PartOf=") << QString("varnok-dep-partof-base.service")
                                 << QStringList{"varnok-dep-partof.service"};
        QTest::newRow("Requires= through a target")
            << QString("varnok-dep-target-base.service")
            << QStringList{"varnok-dep-through-target.service", "varnok-dep-between.target"};
    }
    void stopIsRefusedWhileARunningUnitNeedsIt() {
        QFETCH(QString, base);
        QFETCH(QStringList, running);
        for (const auto& unit : running)
            QVERIFY(direct::start(unit.toStdString()));
        QVERIFY(direct::start(base.toStdString()));
        for (const auto& unit : running + QStringList{base})
            QVERIFY2(direct::waitFor(unit.toStdString(), "active"), qPrintable(unit));
        QServiceTool tool;
        WindowControls c(tool);
        QVERIFY(highlight(c, base));
        QVERIFY2(c.stop->isEnabled(), qPrintable(c.text()));
        c.timeout->setValue(10);

        c.stop->click();

        QCOMPARE(c.text(), "Stopping " + base + " ...\nError: Dependant Services running.\n");
        for (const auto& unit : running + QStringList{base})
            QCOMPARE(QString::fromStdString(direct::activeState(unit.toStdString())), QString("active"));
        for (const auto& unit : running + QStringList{base}) {
            direct::stop(unit.toStdString());
            QVERIFY2(direct::waitFor(unit.toStdString(), "inactive"), qPrintable(unit));
        }
    }

    // systemd would stop the running service that the unit's requirement conflicts with; Windows
    // never stops one service to start another. The worker's box says which, and nothing starts.
    void startIsRefusedWhereItWouldStopARunningService() {
        const QString base = "varnok-con-base.service", start = "varnok-con-requires.service";
        QVERIFY(reach(base, SERVICE_RUNNING));
        QVERIFY(reach(start, SERVICE_STOPPED));
        QServiceTool tool;
        WindowControls c(tool);
        QVERIFY(highlight(c, start));
        QVERIFY2(c.start->isEnabled(), qPrintable(c.text()));
        c.timeout->setValue(10);

        c.start->click();

        const QString firstLine = "Starting " + start + " ...";
        QCOMPARE(c.text(), expectedOperation(c.text(), firstLine, 10, "Unknown Error (Errorcode: 1)\n"));
        const auto shown = fixture_->boxes().shown();
        QCOMPARE(shown.size(), boxesBefore_ + 1);
        QCOMPARE(QString::fromStdString(shown.back().text),
                 "The service cannot start because of other services.\nsystemd: " + base +
                     " runs and would be stopped by the start of " + start + ".\n");
        boxesBefore_ = shown.size();
        QCOMPARE(stateOf(base), DWORD(SERVICE_RUNNING));
        QCOMPARE(stateOf(start), DWORD(SERVICE_STOPPED));
        QVERIFY(reach(base, SERVICE_STOPPED));
    }

    // Frozen with its unit, the tool could neither count the timeout down nor ever continue it.
    void pauseOfTheUnitHoldingTheToolIsNotSupportedAndTheToolAnswersOn() {
        QVERIFY(reach(sleeper, SERVICE_RUNNING));
        QServiceTool tool;
        WindowControls c(tool);
        QVERIFY(highlight(c, sleeper));
        c.timeout->setValue(10);
        {
            // Should it freeze after all, a watchdog thaws it within the bound.
            const cgroups::Inside inside(static_cast<pid_t>(direct::mainPid(sleeper.toStdString())),
                                         std::chrono::seconds(15));
            QCOMPARE(QString::fromStdString(inside.error()), QString());

            c.pause->click();

            const QString firstLine = "Pausing " + sleeper + " ...";
            QCOMPARE(c.text(), expectedOperation(c.text(), firstLine, 10, "Error: Pausing not supported.\n"));
            c.info->click();
            QCOMPARE(c.lines(), sleeperReport("  Running"));
            QCOMPARE(c.enabledOperations(), (QStringList{"Stop", "Pause"}));
        }
        QCOMPARE(stateOf(sleeper), DWORD(SERVICE_RUNNING));
        QVERIFY(reach(sleeper, SERVICE_STOPPED));
    }

    // Started elsewhere after the report: the start is refused as Windows refuses it, and the
    // report that follows shows it starting.
    void aStartOfAServiceAlreadyStartingIsAlreadyRunning() {
        const QString slow = "varnok-pending-slowstart.service";
        QVERIFY(reach(slow, SERVICE_STOPPED));
        QServiceTool tool;
        WindowControls c(tool);
        QVERIFY(highlight(c, slow));
        QVERIFY2(c.start->isEnabled(), qPrintable(c.text()));
        c.timeout->setValue(10);
        Transcript transcript(c.output);
        QVERIFY(direct::start(slow.toStdString()));

        c.start->click();

        const QString firstLine = "Starting " + slow + " ...";
        const QString printed = transcript.operation(firstLine);
        QCOMPARE(printed, expectedOperation(printed, firstLine, 10, "Error: Already running.\n"));
        QCOMPARE(c.lines(), report(slow, "Takes two seconds to start", "  Starting ..."));
        QCOMPARE(c.enabledOperations(), QStringList());
        QVERIFY(layer::Service(slow.toStdString()).waitFor(SERVICE_RUNNING));
        QVERIFY(reach(slow, SERVICE_STOPPED));
    }
};

QTEST_MAIN(WindowOnSystemdTest)
#include "operations_test.moc"
