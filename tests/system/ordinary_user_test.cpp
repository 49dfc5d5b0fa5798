// An ordinary user on a system manager as Debian ships it: no polkit rule and no agent, and
// systemd's own bus policy. The tool lists and reports every service as root sees them; Start
// and Stop are refused by polkit, Pause and Continue by the bus before polkit is asked, each
// with its box and verdict, and nothing changes on the manager.
#include "tests/fixtures/system/operations.h"
#include "tests/fixtures/system/system_test_case.h"
#include "tests/fixtures/systemd/direct.h"
#include "tests/fixtures/systemd_window/window_on_systemd.h"
#include "backends/systemd/manager_version.h"

#include <QTest>

using namespace system_sandbox;
using namespace std::chrono_literals;

class OrdinaryUserTest : public SystemTestCase {
    Q_OBJECT

    // The list and every report, as the probe saw them.
    struct Listing {
        QStringList names;
        QStringList reports;
        QList<Box> boxes;
    };
    Listing listAs(bool asUser) {
        ProbeRun probe(*sandbox_, {"list"}, {.asUser = asUser});
        if (!probe.finish(60s))
            qWarning("%s", qPrintable(probe.diagnosis()));
        return {strings(probe.end()["names"]), strings(probe.end()["reports"]), probe.boxes()};
    }

private slots:
    // Reading needs no authorization: the user's list and reports are root's, box for box.
    void everyServiceIsListedAndReportedAsRootSeesIt() {
        QVERIFY(reach(sleeper, SERVICE_STOPPED));
        const Listing root = listAs(false);
        const Listing user = listAs(true);

        for (const char* unit : {"dbus.service", "polkit.service", "systemd-journald.service",
                                    "varnok-test-early.service", "varnok-test-sleep.service"})
            QVERIFY2(root.names.contains(unit), qPrintable(QString(unit) + " is not listed: " + root.names.join(' ')));
        QCOMPARE(user.names, root.names);
        QCOMPARE(user.reports, root.reports);
        QCOMPARE(user.boxes, QList<Box>());
        QCOMPARE(root.boxes, QList<Box>());
        const auto reportOn = [&](const QString& unit) {
            return user.reports.at(user.names.indexOf(unit)).split('\n');
        };
        QCOMPARE(reportOn(sleeper), report(sleeper, "Test sleeper", "  Stopped"));
        QCOMPARE(reportOn("varnok-test-early.service"),
                 report("varnok-test-early.service", "Test service started with the sandbox",
                                        "  Running"));
    }

    void eachOperationIsRefusedWithItsReason_data() {
        QTest::addColumn<Refusal>("refusal");
        QTest::newRow("start") << Refusal{"Start", SERVICE_STOPPED, "Starting %1 ...", polkitReason};
        QTest::newRow("stop") << Refusal{"Stop", SERVICE_RUNNING, "Stopping %1 ...", polkitReason};
        // Where systemd stops no paused service (257), the bus does not let this user thaw it.
        const QString stopPausedReason =
            win32::systemd::stopJobThaws(win32::systemd::releaseOf(direct::managerVersion()))
                ? polkitReason
                : "systemd: " + sleeper + " is paused, and this version of systemd stops no paused service.\n" +
                      continueReason;
        QTest::newRow("stop paused") << Refusal{"Stop", SERVICE_PAUSED, "Stopping %1 ...", stopPausedReason};
        QTest::newRow("pause") << Refusal{"Pause", SERVICE_RUNNING, "Pausing %1 ...", pauseReason};
        QTest::newRow("continue") << Refusal{"Continue", SERVICE_PAUSED, "Continuing %1 ...", continueReason};
    }
    void eachOperationIsRefusedWithItsReason() {
        QFETCH(Refusal, refusal);
        isRefused(*sandbox_, refusal);
    }

    // The layer's own calls: the code callers tell apart, and the text the box would show.
    void theLayerSaysAccessDeniedAndWhy_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<DWORD>("state");
        QTest::addColumn<QString>("reason");
        QTest::newRow("start") << "start" << DWORD(SERVICE_STOPPED) << polkitReason;
        QTest::newRow("stop") << "stop" << DWORD(SERVICE_RUNNING) << polkitReason;
        QTest::newRow("pause") << "pause" << DWORD(SERVICE_RUNNING) << pauseReason;
        QTest::newRow("continue") << "continue" << DWORD(SERVICE_PAUSED) << continueReason;
    }
    void theLayerSaysAccessDeniedAndWhy() {
        QFETCH(QString, operation);
        QFETCH(DWORD, state);
        QFETCH(QString, reason);
        QVERIFY(reach(sleeper, state));

        ProbeRun probe(*sandbox_, {"layer", operation, sleeper});
        QVERIFY2(probe.finish(60s), qPrintable(probe.diagnosis()));

        QVERIFY2(probe.end()["opened"].toBool(), qPrintable(probe.diagnosis()));
        QCOMPARE(probe.end()["error"].toInteger(), qint64(ERROR_ACCESS_DENIED));
        QCOMPARE(probe.end()["message"].toString(), denied(reason));
        QCOMPARE(stateOf(sleeper), state);
        QVERIFY(reach(sleeper, SERVICE_STOPPED));
    }
};

QTEST_GUILESS_MAIN(OrdinaryUserTest)
#include "ordinary_user_test.moc"
