// The timed operation runner with real worker threads and real time: the countdown, the
// verdict tables, timeouts and termination.
#include "tests/support/common/eventually.h"
#include "tests/support/sim/simulated_system.h"
#include "tests/support/common/window_text.h"
#include "winapi/seams.h"

#include <QElapsedTimer>
#include <QTest>

#include <chrono>
#include <thread>

using namespace std::chrono_literals;

namespace {

sim::Service service(std::string name, DWORD state) {
    const std::string displayName = "Display of " + name;
    sim::Service s{std::move(name), displayName};
    s.state = state;
    return s;
}

// A stop that the service accepts but never completes: the worker polls every 100 ms forever.
sim::Service neverStops(std::string name) {
    sim::Service s = service(std::move(name), SERVICE_RUNNING);
    s.onStop = sim::Phase{SERVICE_STOP_PENDING, SERVICE_STOPPED};  // pending for ever
    return s;
}

// Records what the output area showed each time it was painted.
class PaintedTexts : public QObject {
public:
    explicit PaintedTexts(QPlainTextEdit* output) : output_(output) { output->viewport()->installEventFilter(this); }
    QStringList texts;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            texts.append(output_->toPlainText());
        return false;
    }

private:
    QPlainTextEdit* output_;
};

QString remaining(const QString& seconds) {
    return "  Remaining: " + seconds + " seconds ...";
}

// The worker has ended if it makes no more requests for well over its 100 ms poll interval.
bool pollingStopped(sim::SimulatedManager& manager, const std::string& name) {
    std::this_thread::sleep_for(200ms);
    const int before = manager.count("QueryServiceStatus " + name);
    std::this_thread::sleep_for(500ms);
    return manager.count("QueryServiceStatus " + name) == before;
}

void run(QServiceTool& tool, const char* slot) {
    QVERIFY(QMetaObject::invokeMethod(&tool, slot, Qt::DirectConnection));
}

struct ThreadCreationFails {
    explicit ThreadCreationFails(DWORD code) { win32::seams::failThreadCreation(code); }
    ~ThreadCreationFails() { win32::seams::failThreadCreation(0); }
};

} // namespace

class RunnerTest : public QObject {
    Q_OBJECT

private slots:
    // Every row of the four tables, each with a worker that ends at once.
    void verdicts_data() {
        QTest::addColumn<QString>("slot");
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("firstLine");
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<bool>("report");
        QTest::addColumn<bool>("box");
        const auto row = [](const char* slot, const char* scenario, const char* firstLine, const char* verdict,
                            bool report, bool box = false) {
            QTest::addRow("%s: %s", slot, scenario) << slot << scenario << firstLine << verdict << report << box;
        };
        row("startService", "stopped", "Starting svc ...", "Successfully started.\n", true);
        row("startService", "removed", "Starting svc ...", "Error: No such Service.\n", false);
        row("startService", "start fails", "Starting svc ...", "Error: Service could not be started.\n", false);
        row("startService", "running", "Starting svc ...", "Error: Already running.\n", true);
        row("startService", "start refused", "Starting svc ...", "Unknown Error (Errorcode: 1)\n", false, true);
        row("stopService", "running", "Stopping svc ...", "Successfully stopped.\n", true);
        row("stopService", "removed", "Stopping svc ...", "Error: No such Service.\n", false);
        row("stopService", "stopped", "Stopping svc ...", "Error: Not running (already stopped).\n", true);
        row("stopService", "dependents", "Stopping svc ...", "Error: Dependant Services running.\n", false);
        row("stopService", "control refused", "Stopping svc ...", "Unknown Error (Errorcode: 1)\n", false, true);
        row("pauseService", "running", "Pausing svc ...", "Successfully paused.\n", true);
        row("pauseService", "removed", "Pausing svc ...", "Error: No such Service.\n", false);
        row("pauseService", "stopped", "Pausing svc ...", "Error: Not running.\n", false);
        row("pauseService", "paused", "Pausing svc ...", "Error: Already paused.\n", true);
        row("pauseService", "dependents", "Pausing svc ...", "Error: Dependant Services running.\n", false);
        row("pauseService", "no pause", "Pausing svc ...", "Error: Pausing not supported.\n", false);
        row("continueService", "paused", "Continuing svc ...", "Successfully continued.\n", true);
        row("continueService", "removed", "Continuing svc ...", "Error: No such Service.\n", false);
        row("continueService", "stopped", "Continuing svc ...", "Error: Not started.\n", false);
        row("continueService", "running", "Continuing svc ...", "Error: Already running.\n", false);
        row("continueService", "no pause", "Continuing svc ...", "Unknown Error (Errorcode: 9)\n", false);
    }
    void verdicts() {
        QFETCH(QString, slot);
        QFETCH(QString, scenario);
        QFETCH(QString, firstLine);
        QFETCH(QString, verdict);
        QFETCH(bool, report);
        QFETCH(bool, box);

        sim::Service svc = service("svc", SERVICE_RUNNING);
        if (scenario == "stopped") {
            svc.state = SERVICE_STOPPED;
        } else if (scenario == "paused") {
            svc.state = SERVICE_PAUSED;
        } else if (scenario == "start fails") {
            svc.state = SERVICE_STOPPED;
            svc.onStart = sim::Phase{SERVICE_START_PENDING, SERVICE_STOPPED, 0, sim::Checkpoint::Constant, 0};
        } else if (scenario == "start refused") {
            svc.state = SERVICE_STOPPED;
            svc.refuseStart = ERROR_SERVICE_DISABLED;
        } else if (scenario == "dependents") {
            svc.dependentsRunning = true;
            svc.refuseControl[SERVICE_CONTROL_PAUSE] = ERROR_DEPENDENT_SERVICES_RUNNING;
        } else if (scenario == "control refused") {
            svc.refuseControl[SERVICE_CONTROL_STOP] = ERROR_ACCESS_DENIED;
        } else if (scenario == "no pause") {
            svc.accepted = SERVICE_ACCEPT_STOP;
            if (slot == "continueService")
                svc.state = SERVICE_PAUSED;
        }
        sim::SimulatedSystem system({service("first", SERVICE_RUNNING), svc}, sim::Time::Real);
        QServiceTool tool;
        WindowControls c(tool);
        c.highlight(1);
        if (scenario == "removed")
            system.manager().remove("svc");
        Transcript transcript(c.output);

        run(tool, slot.toLatin1().constData());

        // The worker ends at once: its verdict follows the first line directly.
        QCOMPARE(transcript.operation(firstLine), firstLine + "\n" + verdict);
        if (report) {
            QCOMPARE(c.lines().first(), QString("Information about \"svc\":"));
            QVERIFY(!c.text().contains(firstLine));
        } else {
            QCOMPARE(c.text(), firstLine + "\n" + verdict);
        }
        const auto boxes = system.boxes().shown();
        QCOMPARE(boxes.size(), std::size_t(box ? 1 : 0));
    }

    void successLeavesOnlyTheFreshReport() {
        sim::SimulatedSystem system({service("svc", SERVICE_STOPPED)}, sim::Time::Real);
        QServiceTool tool;
        WindowControls c(tool);
        c.timeout->setValue(10);
        QElapsedTimer clock;
        clock.start();
        c.start->click();
        QVERIFY(clock.elapsed() < 5000);  // the remaining steps pass at once
        QCOMPARE(c.lines(), QStringList({"Information about \"svc\":", "", "Description:", "  Display of svc", "",
                                         "Current State:", "  Running", "", "Service Type:", "  Own process", ""}));
        QCOMPARE(c.enabledOperations(), QStringList({"Stop", "Pause"}));
        QCOMPARE(system.manager().state("svc"), SERVICE_RUNNING);
    }

    void timeoutTerminatesTheWorker() {
        sim::SimulatedSystem system({neverStops("svc")}, sim::Time::Real);
        QServiceTool tool;
        WindowControls c(tool);
        c.timeout->setValue(1);
        tool.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tool));
        PaintedTexts painted(c.output);

        c.stop->click();

        const QString expected = "Stopping svc ...\n" + remaining("1") + "\n" + remaining("0.5") +
                                 "\nTimeout. Aborting ...\nUnknown Error (Errorcode: 259)\n";
        QCOMPARE(c.text(), expected);
        QCOMPARE(c.enabledOperations(), QStringList({"Stop", "Pause"}));  // no report afterwards
        QVERIFY(pollingStopped(system.manager(), "svc"));
        // Painted while the slot held the event thread, line by line.
        QVERIFY(painted.texts.contains("Stopping svc ...\n" + remaining("1")));
        QVERIFY(painted.texts.contains(expected));
    }

    void workerEndingInTheLastStepGivesItsOwnVerdict() {
        sim::SimulatedSystem system({service("first", SERVICE_RUNNING), service("svc", SERVICE_STOPPED)},
                                    sim::Time::Real);
        QServiceTool tool;
        WindowControls c(tool);
        c.highlight(1);
        // The worker's first query waits until the countdown has printed its first line.
        sim::Service blocked = service("svc", SERVICE_STOPPED);
        blocked.blockQueries = true;
        system.manager().remove("svc");
        system.manager().add(blocked);
        c.timeout->setValue(1);
        Transcript transcript(c.output);
        QObject::connect(c.output, &QPlainTextEdit::textChanged, c.output, [&] {
            if (c.output->toPlainText().endsWith(remaining("1")))
                system.manager().unblockQueries();
        });

        run(tool, "startService");

        QCOMPARE(transcript.operation("Starting"),
                 "Starting svc ...\n" + remaining("1") + "\nSuccessfully started.\n");
        QCOMPARE(c.lines().at(6), QString("  Running"));
    }

    void boxStillOpenAtTheTimeout() {
        sim::Service svc = service("svc", SERVICE_STOPPED);
        svc.refuseStart = ERROR_SERVICE_DISABLED;
        sim::SimulatedSystem system({svc}, sim::Time::Real);
        QServiceTool tool;
        WindowControls c(tool);
        c.timeout->setValue(1);
        system.boxes().holdOpen();

        c.start->click();

        QCOMPARE(c.text(), "Starting svc ...\n" + remaining("1") + "\n" + remaining("0.5") +
                               "\nTimeout. Aborting ...\nUnknown Error (Errorcode: 259)\n");
        QCOMPARE(system.boxes().shown().size(), std::size_t(1));
        QVERIFY(sim::eventually([&] { return system.boxes().open() == 0; }));  // terminated with its box
    }

    void reportedErrorShowsTheBoxThenTheFallback() {
        sim::Service svc = service("svc", SERVICE_RUNNING);
        svc.refuseControl[SERVICE_CONTROL_PAUSE] = ERROR_ACCESS_DENIED;
        sim::SimulatedSystem system({svc}, sim::Time::Real);
        QServiceTool tool;
        WindowControls c(tool);
        c.timeout->setValue(2);
        system.boxes().holdOpen();
        // Closed by the user after the countdown's second line; the runner counts on meanwhile.
        QObject::connect(c.output, &QPlainTextEdit::textChanged, c.output, [&] {
            if (c.output->toPlainText().endsWith(remaining("1.5")))
                system.boxes().release();
        });

        c.pause->click();

        QCOMPARE(c.text(),
                 "Pausing svc ...\n" + remaining("2") + "\n" + remaining("1.5") + "\nUnknown Error (Errorcode: 1)\n");
        const auto boxes = system.boxes().shown();
        QCOMPARE(boxes.size(), std::size_t(1));
        QCOMPARE(boxes[0].text, std::string("Access is denied.\n"));
        QCOMPARE(boxes[0].caption, std::string("Error"));
    }

    void noCurrentItemRunsWithAnEmptyName() {
        sim::SimulatedSystem system({}, sim::Time::Real);
        QServiceTool tool;
        WindowControls c(tool);
        c.start->click();
        QCOMPARE(c.text(), QString("Starting  ...\nUnknown Error (Errorcode: 1)\n"));
        const auto boxes = system.boxes().shown();
        QCOMPARE(boxes.size(), std::size_t(1));
        QCOMPARE(boxes[0].text, std::string("The service name is invalid.\n"));
        QCOMPARE(system.manager().count("OpenSCManager"), 2);  // the enumeration's and the worker's
    }

    void threadThatCannotBeCreatedIsReportedAndTheOperationEnds() {
        sim::SimulatedSystem system({service("svc", SERVICE_STOPPED)}, sim::Time::Real);
        QServiceTool tool;
        WindowControls c(tool);
        c.timeout->setValue(10);
        system.manager().clearCalls();
        const ThreadCreationFails failing(ERROR_NOT_ENOUGH_MEMORY);
        QElapsedTimer clock;
        clock.start();

        c.start->click();

        QVERIFY(clock.elapsed() < 5000);  // no wait
        QCOMPARE(c.text(), QString("Starting svc ..."));
        const auto boxes = system.boxes().shown();
        QCOMPARE(boxes.size(), std::size_t(1));
        QCOMPARE(boxes[0].text, std::string("Not enough memory to complete the request.\n"));
        QVERIFY(system.manager().calls().empty());  // no worker ran
        QCOMPARE(c.enabledOperations(), QStringList({"Start"}));
    }

    // The worker thread handle of one operation is replaced by the next, and an operation on
    // another row passes that row's name.
    void operationsFollowTheCurrentRow() {
        sim::SimulatedSystem system({service("one", SERVICE_STOPPED), service("two", SERVICE_STOPPED)},
                                    sim::Time::Real);
        QServiceTool tool;
        WindowControls c(tool);
        c.start->click();
        c.highlight(1);
        c.start->click();
        c.stop->click();
        QCOMPARE(system.manager().state("one"), SERVICE_RUNNING);
        QCOMPARE(system.manager().state("two"), SERVICE_STOPPED);
        QCOMPARE(system.manager().count("StartService one"), 1);
        QCOMPARE(system.manager().count("StartService two"), 1);
        QCOMPARE(system.manager().count("ControlService two 1"), 1);
    }
};

QTEST_MAIN(RunnerTest)
#include "runner_test.moc"
