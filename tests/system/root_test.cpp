// As root on the same manager: systemd asks polkit nothing for root, so every operation works
// with polkitd stopped and unable to start again (masked), on systemd's stock bus policy.
#include "tests/system/operations.h"

#include <QTest>

using namespace system_sandbox;

class RootTest : public QObject {
    Q_OBJECT

    std::unique_ptr<SystemSandbox> sandbox_;

    bool polkitRuns() const { return sandbox_->inside({"systemctl", "is-active", "--quiet", "polkit.service"}); }

private slots:
    void initTestCase() {
        std::string error;
        bool unsupported = false;
        sandbox_ = SystemSandbox::up(probeOptions(), error, unsupported);
        if (unsupported)
            QSKIP(error.c_str());
        QVERIFY2(sandbox_, error.c_str());
        sandbox_->useBus();
        QVERIFY(polkitRuns());
        QVERIFY(sandbox_->inside({"systemctl", "mask", "--runtime", "--now", "polkit.service"}));
        QVERIFY(!polkitRuns());
    }
    void cleanupTestCase() {
        if (sandbox_)
            QVERIFY2(!polkitRuns(), "something asked polkit");
        sandbox_.reset();
    }

    void everyOperationWorksWithoutPolkit_data() { addOperationRows(); }
    void everyOperationWorksWithoutPolkit() {
        QFETCH(Operation, operation);
        runsThrough(*sandbox_, operation, {.asUser = false});
    }
};

QTEST_GUILESS_MAIN(RootTest)
#include "root_test.moc"
