// What polkit decides for an ordinary user, as the tool shows it. A rule that says yes lets every
// operation through, Pause and Continue once the bus lets Freeze and Thaw reach systemd, and
// not before. A rule that asks for the user's password, answered on the terminal of an agent
// registered for the tool's process: the right password lets the stop through within the
// timeout, a wrong one gets it refused, and the countdown goes on while the agent waits.
#include "tests/system/operations.h"
#include "tests/systemd_window/window_on_systemd.h"

#include <QTest>

using namespace system_sandbox;
using namespace std::chrono_literals;

class PolkitTest : public QObject {
    Q_OBJECT

    std::unique_ptr<SystemSandbox> sandbox_;

private slots:
    void initTestCase() {
        std::string error;
        bool unsupported = false;
        sandbox_ = SystemSandbox::up(probeOptions(), error, unsupported);
        if (unsupported)
            QSKIP(error.c_str());
        QVERIFY2(sandbox_, error.c_str());
        sandbox_->useBus();
    }
    void cleanupTestCase() { sandbox_.reset(); }

    void aYesRuleLetsEveryOperationThrough_data() { addOperationRows(); }
    void aYesRuleLetsEveryOperationThrough() {
        QFETCH(Operation, operation);
        QVERIFY(sandbox_->setPolkit("yes"));
        QVERIFY(sandbox_->setBusPolicy("freeze"));
        runsThrough(*sandbox_, operation, {});
    }

    // The bus decides before polkit is asked.
    void withTheStockBusPolicyAYesRuleCannotPauseOrContinue_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<DWORD>("state");
        QTest::addColumn<QString>("firstLine");
        QTest::addColumn<QString>("reason");
        QTest::newRow("pause") << "Pause" << DWORD(SERVICE_RUNNING) << "Pausing %1 ..." << pauseReason;
        QTest::newRow("continue") << "Continue" << DWORD(SERVICE_PAUSED) << "Continuing %1 ..." << continueReason;
    }
    void withTheStockBusPolicyAYesRuleCannotPauseOrContinue() {
        QFETCH(QString, button);
        QFETCH(DWORD, state);
        QFETCH(QString, firstLine);
        QFETCH(QString, reason);
        QVERIFY(sandbox_->setPolkit("yes"));
        QVERIFY(sandbox_->setBusPolicy("stock"));
        QVERIFY(reach(sleeper, state));

        ProbeRun probe(*sandbox_, {"click", button, sleeper, "10"});
        QVERIFY2(probe.finish(60s), qPrintable(probe.diagnosis()));

        const QString printed = probe.end()["text"].toString();
        QCOMPARE(printed, systemd_window::expectedOperation(printed, firstLine.arg(sleeper), 10, refusedVerdict));
        QCOMPARE(probe.boxes(), QList<Box>({{"Error", denied(reason)}}));
        QCOMPARE(stateOf(sleeper), state);
        QVERIFY(reach(sleeper, SERVICE_STOPPED));
    }

    void aPasswordAskedForByAnAgentDecidesTheStop_data() {
        QTest::addColumn<bool>("right");
        QTest::newRow("right password") << true;
        QTest::newRow("wrong password") << false;
    }
    void aPasswordAskedForByAnAgentDecidesTheStop() {
        QFETCH(bool, right);
        QVERIFY(sandbox_->setPolkit("auth_self"));
        QVERIFY(reach(sleeper, SERVICE_RUNNING));
        const QString firstLine = "Stopping " + sleeper + " ...";
        const auto steps = [&](const ProbeRun& probe) { return countdownSteps(probe.operation(firstLine)); };

        ProbeRun probe(*sandbox_, {"click", "Stop", sleeper, "20"}, {.agent = true});
        QVERIFY2(probe.waitFor([&] { return probe.terminal().find("Password:") != std::string::npos; }, 20s),
                 qPrintable(probe.diagnosis()));
        const int atPrompt = steps(probe);
        QVERIFY2(probe.waitFor([&] { return steps(probe) >= atPrompt + 2; }, 5s),
                 qPrintable("the countdown stopped while the agent waited\n" + probe.diagnosis()));
        probe.type((right ? sandbox_->password() : "not-" + sandbox_->password()) + "\n");
        QVERIFY2(probe.finish(40s), qPrintable(probe.diagnosis()));

        const QString printed = probe.operation(firstLine);
        if (right) {
            QCOMPARE(printed, systemd_window::expectedOperation(printed, firstLine, 20, "Successfully stopped.\n"));
            QCOMPARE(probe.end()["text"].toString().split('\n'),
                     systemd_window::report(sleeper, "Test sleeper", "  Stopped"));
            QCOMPARE(probe.boxes(), QList<Box>());
            QCOMPARE(stateOf(sleeper), DWORD(SERVICE_STOPPED));
        } else {
            QCOMPARE(printed, systemd_window::expectedOperation(printed, firstLine, 20, refusedVerdict));
            QCOMPARE(probe.end()["text"].toString(), printed);
            QCOMPARE(probe.boxes(), QList<Box>({{"Error", denied("systemd: Permission denied.")}}));
            QCOMPARE(stateOf(sleeper), DWORD(SERVICE_RUNNING));
        }
        QVERIFY(reach(sleeper, SERVICE_STOPPED));
    }
};

QTEST_GUILESS_MAIN(PolkitTest)
#include "polkit_test.moc"
