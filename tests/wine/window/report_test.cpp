// The window on Wine's manager from its construction on: every service listed in the manager's
// order, Wine's own and ours, the first one reported before the window is shown, and the reports
// on services of ours that run, stand stopped and stand paused.
#include "window_on_wine.h"

#include <QTest>

#include <iterator>
#include <memory>

namespace {

// The report's lines for what the manager says of a service: its state and what it enables.
struct StateShown {
    DWORD state;
    const char* line;
    QStringList enabled;
};
const StateShown statesShown[] = {
    {SERVICE_STOPPED, "  Stopped", {"Start"}},
    {SERVICE_RUNNING, "  Running", {"Stop", "Pause"}},
    {SERVICE_PAUSED, "  Paused", {"Stop", "Continue"}},
};

const StateShown* shownFor(DWORD state) {
    for (const StateShown& shown : statesShown)
        if (shown.state == state)
            return &shown;
    return nullptr;
}

// A service of ours, held in one state for the whole class.
struct Held {
    std::string displayName;
    std::unique_ptr<TestService> service;
};

} // namespace

class ReportOnWineTest : public QObject {
    Q_OBJECT

    // One service of ours in each state of statesShown, in its order.
    Held held_[std::size(statesShown)] = {
        {"A service of the window tests that stands stopped", nullptr},
        {"A service of the window tests that runs", nullptr},
        {"A service of the window tests that stands paused", nullptr},
    };

    Held& heldIn(DWORD state) { return held_[shownFor(state) - statesShown]; }

private slots:
    void initTestCase() {
        for (std::size_t i = 0; i < std::size(held_); ++i) {
            auto& service = held_[i].service;
            service = std::make_unique<TestService>("Report" + std::to_string(i), testservice::normal,
                                                    displayed(held_[i].displayName));
            QVERIFY2(service->created(), qPrintable(QString::number(service->creationError())));
            const DWORD state = statesShown[i].state;
            if (state != SERVICE_STOPPED)
                QVERIFY(service->startAndWaitFor(SERVICE_RUNNING));
            if (state == SERVICE_PAUSED) {
                QCOMPARE(service->control(SERVICE_CONTROL_PAUSE), DWORD(0));
                QVERIFY(service->waitFor(SERVICE_PAUSED));
            }
        }
    }
    void cleanupTestCase() {
        for (Held& held : held_)
            held.service.reset();
    }

    // Read once at construction, with the manager's own listing (another function, UTF-16) as
    // the measure: every Win32 service, in the order the manager gives them.
    void theListHoldsEveryServiceInTheManagersOrder() {
        const std::vector<ListedService> listed = listServices();
        QServiceTool tool;
        WindowControls c(tool);

        QStringList expected;
        for (const ListedService& service : listed)
            expected.append(QString::fromStdString(service.name));
        QCOMPARE(c.names(), expected);
        for (const Held& held : held_)
            QVERIFY(c.names().contains(QString::fromStdString(held.service->name())));
        QVERIFY2(c.names().size() > int(std::size(held_)), "Wine's own services are listed as well");
    }

    void theWindowOpensWithTheFirstServiceReported() {
        const ListedService first = listServices().front();
        const StateShown* shown = shownFor(first.state);
        QVERIFY2(shown, qPrintable(QString::number(first.state)));
        QVERIFY2(first.type == SERVICE_WIN32_OWN_PROCESS || first.type == SERVICE_WIN32_SHARE_PROCESS,
                 qPrintable(QString::number(first.type)));

        QServiceTool tool;
        WindowControls c(tool);

        QCOMPARE(c.currentRow(), 0);
        QCOMPARE(c.lines(), report(QString::fromStdString(first.name), QString::fromStdString(first.displayName),
                                   shown->line,
                                   first.type == SERVICE_WIN32_OWN_PROCESS ? "  Own process" : "  Shared Process"));
        QCOMPARE(c.enabledOperations(), shown->enabled);
    }

    void reportsTheStateTheManagerGives_data() {
        QTest::addColumn<int>("which");
        QTest::newRow("stopped") << 0;
        QTest::newRow("running") << 1;
        QTest::newRow("paused") << 2;
    }
    void reportsTheStateTheManagerGives() {
        QFETCH(int, which);
        const Held& held = held_[which];
        QServiceTool tool;
        WindowControls c(tool);

        QVERIFY(highlight(c, *held.service));

        QCOMPARE(c.lines(), reportOn(*held.service, held.displayName, statesShown[which].line));
        QCOMPARE(c.enabledOperations(), statesShown[which].enabled);
    }

    // The state is asked afresh; only the display name comes from the list read at start-up.
    void updateInfoReadsAChangeMadeBehindTheWindow() {
        const Held& held = heldIn(SERVICE_RUNNING);
        TestService& running = *held.service;
        QServiceTool tool;
        WindowControls c(tool);
        QVERIFY(highlight(c, running));
        QCOMPARE(running.control(SERVICE_CONTROL_PAUSE), DWORD(0));
        QVERIFY(running.waitFor(SERVICE_PAUSED));

        c.info->click();

        QCOMPARE(c.lines(), reportOn(running, held.displayName, "  Paused"));
        QCOMPARE(c.enabledOperations(), QStringList({"Stop", "Continue"}));
        QCOMPARE(running.control(SERVICE_CONTROL_CONTINUE), DWORD(0));
        QVERIFY(running.waitFor(SERVICE_RUNNING));
    }
};

QTEST_MAIN(ReportOnWineTest)
#include "report_test.moc"
