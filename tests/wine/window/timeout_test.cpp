// A timeout on Wine's manager: the countdown, the timeout verdict, and the worker terminated by
// the real TerminateThread, once while it sleeps between polls of a stop that never ends and
// once inside its message box; the window goes on working after either. Also what a timed-out
// operation leaves behind in handles (a terminated thread runs no destructors).
#include "window_on_wine.h"

#include "service/worker_result.h"
#include "tests/support/common/eventually.h"

#include <QElapsedTimer>
#include <QTest>

#include <chrono>

namespace {

QString timedOut(const QString& firstLine) {
    return firstLine + "\n  Remaining: 1 seconds ...\n  Remaining: 0.5 seconds ...\n"
                       "Timeout. Aborting ...\nUnknown Error (Errorcode: 259)\n";
}

} // namespace

class TimeoutOnWineTest : public QObject {
    Q_OBJECT

private slots:
    void aStopThatNeverEndsTimesOutAndTheSleepingWorkerIsTerminated() {
        const std::string displayName = "A stop that never ends";
        TestService service("TimeoutStop", testservice::stalling, displayed(displayName));
        QVERIFY2(service.created(), qPrintable(QString::number(service.creationError())));
        QVERIFY(service.startAndWaitFor(SERVICE_RUNNING));
        QServiceTool tool;
        WindowControls c(tool);
        QVERIFY(highlight(c, service));
        c.timeout->setValue(1);
        QElapsedTimer clock;
        const ThreadWatch threads;
        clock.start();

        c.stop->click();

        QVERIFY(clock.elapsed() >= 900);  // two half-second steps
        QCOMPARE(c.text(), timedOut(QString("Stopping %1 ...").arg(service.name().c_str())));
        // Wine starts threads of its own meanwhile; one of them all was terminated: the worker.
        QCOMPARE(threads.endedWith(terminatedExitCode, 5000), std::size_t(1));
        QCOMPARE(service.state(), DWORD(SERVICE_STOP_PENDING));  // the service keeps its state
        QCOMPARE(service.controlsReceived(), std::vector<DWORD>({SERVICE_CONTROL_STOP}));

        c.info->click();
        QCOMPARE(c.lines(), reportOn(service, displayName, "  Stopping ..."));
        QCOMPARE(c.enabledOperations(), QStringList());
        service.finish();
        QVERIFY(service.waitFor(SERVICE_STOPPED));
        c.info->click();
        QCOMPARE(c.lines(), reportOn(service, displayName, "  Stopped"));
        c.timeout->setValue(10);
        c.start->click();
        QCOMPARE(c.lines(), reportOn(service, displayName, "  Running"));
    }

    void aTimeoutWithTheWorkersBoxOpenTerminatesTheWorkerInIt() {
        const std::string displayName = "A start that is refused";
        TestService service("TimeoutBox", testservice::normal, displayed(displayName, SERVICE_DISABLED));
        QVERIFY2(service.created(), qPrintable(QString::number(service.creationError())));
        QServiceTool tool;
        WindowControls c(tool);
        QVERIFY(highlight(c, service));
        c.timeout->setValue(1);
        std::vector<SeenBox> shown;
        {
            BoxAnswerer boxes(BoxAnswerer::Answer::WhenLetGo);  // the user does not answer in time
            const ThreadWatch threads;

            c.start->click();

            QCOMPARE(c.text(), timedOut(QString("Starting %1 ...").arg(service.name().c_str())));
            shown = boxes.boxes();
            QCOMPARE(shown.size(), std::size_t(1));
            QCOMPARE(shown[0].text, systemText(ERROR_SERVICE_DISABLED));
            QCOMPARE(threads.exitCodeOf(shown[0].thread, 5000), terminatedExitCode);
        }
        // Windows destroys the windows of a thread that ends, however it ends.
        if (onWine())
            QEXPECT_FAIL("", "Wine leaves the box of a terminated thread on screen", Continue);
        QVERIFY(sim::eventually([&] { return !stillOnScreen(shown[0].window); }, std::chrono::seconds(3)));

        c.info->click();
        QCOMPARE(c.lines(), reportOn(service, displayName, "  Stopped"));
        QCOMPARE(service.state(), DWORD(SERVICE_STOPPED));
        QVERIFY(service.setStartType(SERVICE_DEMAND_START));
        c.timeout->setValue(10);
        c.start->click();
        QCOMPARE(c.lines(), reportOn(service, displayName, "  Running"));
    }

    // A measurement more than a limit: on Windows termination closes nothing the worker opened.
    // Printed for docs/performance.md. Each worker here polls every 100 ms until terminated, so
    // a handle lost per poll would show as ten per timeout.
    void handlesLeftBehindByATimedOutOperation_data() {
        QTest::addColumn<bool>("inABox");
        QTest::newRow("sleeping") << false;
        QTest::newRow("in its box") << true;
    }
    void handlesLeftBehindByATimedOutOperation() {
        QFETCH(bool, inABox);
        TestService service(inABox ? "LeftBox" : "LeftSleeping", testservice::stalling,
                            displayed(std::string("Left behind, ") + QTest::currentDataTag(),
                                      inABox ? SERVICE_DISABLED : SERVICE_DEMAND_START));
        QVERIFY2(service.created(), qPrintable(QString::number(service.creationError())));
        if (!inABox)
            QVERIFY(service.startAndWaitFor(SERVICE_RUNNING));
        QServiceTool tool;
        WindowControls c(tool);
        QVERIFY(highlight(c, service));
        c.timeout->setValue(1);
        const BoxAnswerer boxes(BoxAnswerer::Answer::WhenLetGo);
        // A pause that never ends: the first sends it, the later ones wait for it to end.
        const char* slot = inABox ? "startService" : "pauseService";
        // The first also sets up what the later ones reuse (the manager's connection, user32's state).
        QVERIFY(QMetaObject::invokeMethod(&tool, slot, Qt::DirectConnection));
        const DWORD before = handleCount();
        constexpr int timeouts = 4;
        for (int i = 0; i < timeouts; ++i)
            QVERIFY(QMetaObject::invokeMethod(&tool, slot, Qt::DirectConnection));
        const DWORD after = handleCount();

        QVERIFY2(c.text().endsWith("Timeout. Aborting ...\nUnknown Error (Errorcode: 259)\n"), qPrintable(c.text()));
        const double perTimeout = (double(after) - double(before)) / timeouts;
        qInfo("handles left behind per timed-out operation, worker %s: %.2f (%lu before, %lu after %d)",
              QTest::currentDataTag(), perTimeout, before, after, timeouts);
        QVERIFY(perTimeout < 5);
    }
};

QTEST_MAIN(TimeoutOnWineTest)
#include "timeout_test.moc"
