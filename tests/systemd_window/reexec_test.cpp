// The window while the manager re-executes itself, as a package upgrade makes it do: the calls it
// has not read when it leaves the bus are dropped, and go again once it is back. The start-up
// list and every operation end as if nothing had happened, with no box.
#include "tests/fixtures/systemd/direct.h"
#include "tests/fixtures/systemd/layer.h"
#include "tests/fixtures/systemd_window/window_on_systemd.h"

#include <QHash>
#include <QTest>

#include <chrono>
#include <optional>
#include <thread>

#include <signal.h>

using namespace systemd_window;

namespace {

// The manager asked to re-execute itself, and held there for a moment once it reads no more
// calls: the calls the tool makes meanwhile wait for a manager that leaves the bus without
// reading them, and the bus answers them so. (A manager stopped before the request reads every
// call that came before it goes, so only the moment of its going would show that.)
class HeldReexec {
public:
    explicit HeldReexec(pid_t manager) : manager_(manager) {
        asked_ = direct::reexecute();
        kill(manager_, SIGSTOP);
        resume_ = std::thread([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            kill(manager_, SIGCONT);
        });
    }
    ~HeldReexec() {
        resume_.join();
        kill(manager_, SIGCONT);
    }
    HeldReexec(const HeldReexec&) = delete;
    HeldReexec& operator=(const HeldReexec&) = delete;
    bool asked() const { return asked_; }

private:
    pid_t manager_;
    bool asked_ = false;
    std::thread resume_;
};

} // namespace

class ReexecTest : public QObject {
    Q_OBJECT

    std::unique_ptr<WindowSandbox> fixture_;

    pid_t manager() { return fixture_->sandbox().managerPid(); }

private slots:
    void initTestCase() { bringUp(fixture_, testUnits()); }
    void cleanupTestCase() { fixture_.reset(); }
    void cleanup() { QCOMPARE(fixture_->boxes().shown().size(), std::size_t(0)); }

    void theStartUpListIsWhole() {
        QStringList expected;
        {
            QServiceTool tool;
            expected = WindowControls(tool).names();
        }
        QVERIFY(expected.contains("varnok-test-sleep.service"));
        std::optional<HeldReexec> reexec;
        reexec.emplace(manager());
        QVERIFY(reexec->asked());
        QServiceTool tool;
        reexec.reset();
        WindowControls c(tool);
        QCOMPARE(c.names(), expected);
        QVERIFY2(c.text().startsWith("Information about \"" + expected.front() + "\":\n"), qPrintable(c.text()));
    }

    void eachOperationEndsWithItsVerdict_data() {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<DWORD>("from");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("whileRemaining");  // the countdown line at which it re-executes; empty: at the click
        QTest::addColumn<QString>("stateLine");
        QTest::newRow("start, at its request") << "varnok-test-sleep.service" << DWORD(SERVICE_STOPPED) << "Start"
                                               << QString() << "  Running";
        QTest::newRow("start, while it waits") << "varnok-test-slower.service" << DWORD(SERVICE_STOPPED) << "Start"
                                               << "  Remaining: 9 seconds ..." << "  Running";
        QTest::newRow("stop, while it waits") << "varnok-pending-slowstop.service" << DWORD(SERVICE_RUNNING)
                                              << "Stop" << "  Remaining: 9 seconds ..." << "  Stopped";
        QTest::newRow("pause, at its request") << "varnok-test-sleep.service" << DWORD(SERVICE_RUNNING) << "Pause"
                                               << QString() << "  Paused";
        QTest::newRow("continue, at its request") << "varnok-test-sleep.service" << DWORD(SERVICE_PAUSED)
                                                  << "Continue" << QString() << "  Running";
    }
    void eachOperationEndsWithItsVerdict() {
        QFETCH(QString, unit);
        QFETCH(DWORD, from);
        QFETCH(QString, button);
        QFETCH(QString, whileRemaining);
        QFETCH(QString, stateLine);
        QVERIFY(reach(unit, from));
        QServiceTool tool;
        WindowControls c(tool);
        QVERIFY(highlight(c, unit));
        c.timeout->setValue(10);
        const QHash<QString, QPushButton*> buttons{
            {"Start", c.start}, {"Stop", c.stop}, {"Pause", c.pause}, {"Continue", c.resume}};
        std::optional<HeldReexec> reexec;
        if (whileRemaining.isEmpty())
            reexec.emplace(manager());
        QObject::connect(c.output, &QPlainTextEdit::textChanged, c.output, [&] {
            if (!whileRemaining.isEmpty() && !reexec && c.text().endsWith(whileRemaining))
                reexec.emplace(manager());
        });
        const Transcript transcript(c.output);

        buttons.value(button)->click();

        QVERIFY2(reexec && reexec->asked(), "the manager was not asked to re-execute");
        reexec.reset();
        const QString verdict = QHash<QString, QString>{{"Start", "Successfully started.\n"},
                                                        {"Stop", "Successfully stopped.\n"},
                                                        {"Pause", "Successfully paused.\n"},
                                                        {"Continue", "Successfully continued.\n"}}
                                    .value(button);
        const QString firstLine = QHash<QString, QString>{{"Start", "Starting %1 ..."},
                                                          {"Stop", "Stopping %1 ..."},
                                                          {"Pause", "Pausing %1 ..."},
                                                          {"Continue", "Continuing %1 ..."}}
                                      .value(button)
                                      .arg(unit);
        const QString printed = transcript.operation(firstLine);
        QCOMPARE(printed, expectedOperation(printed, firstLine, 10, verdict));
        QCOMPARE(c.lines().mid(5, 2), (QStringList{"Current State:", stateLine}));
        QVERIFY(reach(unit, SERVICE_STOPPED));
    }
};

QTEST_MAIN(ReexecTest)
#include "reexec_test.moc"
