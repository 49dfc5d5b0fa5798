// As root on the same manager: systemd asks polkit nothing for root, so every operation works
// with polkitd stopped and unable to start again (masked), on systemd's stock bus policy.
#include "tests/system/operations.h"
#include "tests/system/system_test_case.h"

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
};

QTEST_GUILESS_MAIN(RootTest)
#include "root_test.moc"
