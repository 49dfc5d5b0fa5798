// What polkit decides for an ordinary user, as the tool shows it. A rule that says yes lets every
// operation through, Pause and Continue once the bus lets Freeze and Thaw reach systemd, and
// not before; one that says no refuses them. A rule that asks for the user's password, answered
// on the terminal of an agent registered for the tool's process: the right password lets the
// stop through within the timeout, a wrong one gets it refused, and the countdown goes on while
// the agent waits.
#include "tests/fixtures/system/operations.h"
#include "tests/fixtures/system/system_test_case.h"
#include "tests/fixtures/systemd_window/window_on_systemd.h"

#include <QTest>

using namespace system_sandbox;
using namespace std::chrono_literals;

class PolkitTest : public SystemTestCase {
    Q_OBJECT

private slots:
    void aYesRuleLetsEveryOperationThrough_data() { addOperationRows(); }
    void aYesRuleLetsEveryOperationThrough() {
        QFETCH(Operation, operation);
        QVERIFY(sandbox_->setPolkit("yes"));
        QVERIFY(sandbox_->setBusPolicy("freeze"));
        runsThrough(*sandbox_, operation, {});
    }

    // A rule that says no refuses what reaches polkit; with systemd's own bus policy, Pause and
    // Continue do not reach it, whatever the rule says.
    void aRuleOrTheBusRefuses_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("policy");
        QTest::addColumn<Refusal>("refusal");
        const QString ruleSaysNo = "systemd: Permission denied.";
        QTest::newRow("no: start") << "no" << "stock"
                                   << Refusal{"Start", SERVICE_STOPPED, "Starting %1 ...", ruleSaysNo};
        QTest::newRow("no: stop") << "no" << "stock"
                                  << Refusal{"Stop", SERVICE_RUNNING, "Stopping %1 ...", ruleSaysNo};
        QTest::newRow("no, freeze policy: pause")
            << "no" << "freeze" << Refusal{"Pause", SERVICE_RUNNING, "Pausing %1 ...", ruleSaysNo};
        QTest::newRow("yes, stock policy: pause")
            << "yes" << "stock" << Refusal{"Pause", SERVICE_RUNNING, "Pausing %1 ...", pauseReason};
        QTest::newRow("yes, stock policy: continue")
            << "yes" << "stock" << Refusal{"Continue", SERVICE_PAUSED, "Continuing %1 ...", continueReason};
    }
    void aRuleOrTheBusRefuses() {
        QFETCH(QString, answer);
        QFETCH(QString, policy);
        QFETCH(Refusal, refusal);
        QVERIFY(sandbox_->setPolkit(answer.toStdString()));
        QVERIFY(sandbox_->setBusPolicy(policy.toStdString()));
        isRefused(*sandbox_, refusal);
    }

    // The password is typed once the countdown has gone on for `steps` half-seconds; with the
    // manager given less than that to answer other calls, a stop that polkit holds still waits.
    void aPasswordAskedForByAnAgentDecidesTheStop_data() {
        QTest::addColumn<bool>("right");
        QTest::addColumn<int>("steps");
        QTest::addColumn<QString>("callTimeoutMs");
        QTest::newRow("right password") << true << 2 << "0";
        QTest::newRow("wrong password") << false << 2 << "0";
        QTest::newRow("right password, typed after the time for an answer") << true << 6 << "2000";
    }
    void aPasswordAskedForByAnAgentDecidesTheStop() {
        QFETCH(bool, right);
        QFETCH(int, steps);
        QFETCH(QString, callTimeoutMs);
        QVERIFY(sandbox_->setPolkit("auth_self"));
        QVERIFY(sandbox_->setBusPolicy("stock"));
        QVERIFY(reach(sleeper, SERVICE_RUNNING));
        const QString firstLine = "Stopping " + sleeper + " ...";
        const auto counted = [&](const ProbeRun& probe) { return countdownSteps(probe.operation(firstLine)); };

        ProbeRun probe(*sandbox_, {"click", "Stop", sleeper, "20", callTimeoutMs}, {.agent = true});
        QVERIFY2(probe.waitFor([&] { return probe.terminal().find("Password:") != std::string::npos; }, 20s),
                 qPrintable(probe.diagnosis()));
        const int atPrompt = counted(probe);
        QVERIFY2(probe.waitFor([&] { return counted(probe) >= atPrompt + steps; }, 10s),
                 qPrintable("the operation did not wait for the password with the countdown going on\n" +
                            probe.diagnosis()));
        probe.type((right ? sandbox_->password() : "not-" + sandbox_->password()) + "\n");
        QVERIFY2(probe.finish(40s), qPrintable(probe.diagnosis()));

        const QString printed = probe.operation(firstLine);
        if (right) {
            QCOMPARE(printed, expectedOperation(printed, firstLine, 20, "Successfully stopped.\n"));
            QCOMPARE(probe.end()["text"].toString().split('\n'),
                     report(sleeper, "Test sleeper", "  Stopped"));
            QCOMPARE(probe.boxes(), QList<Box>());
            QCOMPARE(stateOf(sleeper), DWORD(SERVICE_STOPPED));
        } else {
            QCOMPARE(printed, expectedOperation(printed, firstLine, 20, refusedVerdict));
            QCOMPARE(probe.end()["text"].toString(), printed);
            QCOMPARE(probe.boxes(), QList<Box>({{"Error", denied("systemd: Permission denied.")}}));
            QCOMPARE(stateOf(sleeper), DWORD(SERVICE_RUNNING));
        }
        QVERIFY(reach(sleeper, SERVICE_STOPPED));
    }
};

QTEST_GUILESS_MAIN(PolkitTest)
#include "polkit_test.moc"
