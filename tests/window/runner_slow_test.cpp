// The longest wait the timeout box allows, with a worker that never ends: a minute of countdown.
#include "tests/support/sim/simulated_system.h"
#include "tests/support/common/window_controls.h"

#include <QElapsedTimer>
#include <QTest>

class RunnerSlowTest : public QObject {
    Q_OBJECT

private slots:
    void sixtySecondsCountDownInHalfSeconds() {
        sim::Service svc{"svc", "Never stops"};
        svc.state = SERVICE_RUNNING;
        svc.onStop = sim::Phase{SERVICE_STOP_PENDING, SERVICE_STOPPED};  // pending for ever
        sim::SimulatedSystem system({svc}, sim::Time::Real);
        QServiceTool tool;
        WindowControls c(tool);
        c.timeout->setValue(60);
        QElapsedTimer clock;
        clock.start();

        c.stop->click();

        const qint64 elapsed = clock.elapsed();
        QStringList expected{"Stopping svc ..."};
        for (int halves = 120; halves > 0; --halves)
            expected.append(QString("  Remaining: %1 seconds ...").arg(halves / 2.0));
        expected += QStringList{"Timeout. Aborting ...", "Unknown Error (Errorcode: 259)", ""};
        QCOMPARE(c.lines(), expected);
        QVERIFY2(elapsed >= 59'000 && elapsed < 120'000, qPrintable(QString::number(elapsed)));
    }
};

QTEST_MAIN(RunnerSlowTest)
#include "runner_slow_test.moc"
