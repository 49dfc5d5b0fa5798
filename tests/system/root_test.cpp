// As root on the same manager: systemd asks polkit nothing for root, so every operation works
// with polkitd stopped and unable to start again (masked), on systemd's stock bus policy.
#include "tests/fixtures/system/operations.h"
#include "tests/fixtures/system/system_test_case.h"
#include "tests/fixtures/systemd/layer.h"

#include <QTest>

using namespace system_sandbox;

class RootTest : public SystemTestCase {
    Q_OBJECT

    bool polkitRuns() const { return sandbox_->inside({"systemctl", "is-active", "--quiet", "polkit.service"}); }

private slots:
    void initTestCase() {
        SystemTestCase::initTestCase();
        if (!sandbox_)
            return;  // skipped or failed
        QVERIFY(polkitRuns());
        QVERIFY(sandbox_->inside({"systemctl", "mask", "--runtime", "--now", "polkit.service"}));
        QVERIFY(!polkitRuns());
    }
    void cleanupTestCase() {
        const bool asked = sandbox_ && polkitRuns();
        SystemTestCase::cleanupTestCase();
        QVERIFY2(!asked, "something started polkit");
    }

    void everyOperationWorksWithoutPolkit_data() { addOperationRows(); }
    void everyOperationWorksWithoutPolkit() {
        QFETCH(Operation, operation);
        runsThrough(*sandbox_, operation, {.asUser = false});
    }

    // From the host, outside the container's PID namespace, the bus cannot say which process the
    // tool is, and so nobody can say whether the unit holds it: no freeze. Asked for the caller's
    // own unit then, systemd 252 would crash and take the whole container with it.
    void aPauseFromOutsideItsProcessesIsRefusedAndTheManagerLivesOn() {
        QVERIFY(reach(sleeper, SERVICE_RUNNING));
        layer::Service service(sleeper.toStdString());
        QVERIFY(service);
        QCOMPARE(service.control(SERVICE_CONTROL_PAUSE), ERROR_INVALID_SERVICE_CONTROL);
        QVERIFY2(layer::errorText(ERROR_INVALID_SERVICE_CONTROL).find("Cannot tell whether") != std::string::npos,
                 layer::errorText(ERROR_INVALID_SERVICE_CONTROL).c_str());
        QCOMPARE(stateOf(sleeper), DWORD(SERVICE_RUNNING));
        QVERIFY(sandbox_->inside({"systemctl", "is-active", "--quiet", "dbus.service"}));
        QVERIFY(reach(sleeper, SERVICE_STOPPED));
    }
};

QTEST_GUILESS_MAIN(RootTest)
#include "root_test.moc"
