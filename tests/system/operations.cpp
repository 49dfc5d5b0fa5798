#include "tests/system/operations.h"

#include "tests/systemd/direct.h"
#include "tests/systemd/layer.h"
#include "tests/systemd_window/window_on_systemd.h"

#include <QTest>

namespace system_sandbox {

const QString sleeper = "varnok-test-sleep.service";

const QString refusedVerdict = "Unknown Error (Errorcode: 1)\n";
const QString polkitReason = "systemd: Interactive authentication required.";
const QString pauseReason =
    "systemd: The system bus's policy does not let this user pause services (systemd's Freeze), so polkit "
    "was not asked.";
const QString continueReason =
    "systemd: The system bus's policy does not let this user continue services (systemd's Thaw), so polkit "
    "was not asked.";

QString denied(const QString& reason) {
    return "Access is denied.\n" + reason + "\n";
}

void addOperationRows() {
    QTest::addColumn<Operation>("operation");
    QTest::newRow("start") << Operation{"Start", SERVICE_STOPPED, "Starting %1 ...", "Successfully started.\n",
                                        SERVICE_RUNNING, "  Running", {"Stop", "Pause"}};
    QTest::newRow("stop") << Operation{"Stop", SERVICE_RUNNING, "Stopping %1 ...", "Successfully stopped.\n",
                                       SERVICE_STOPPED, "  Stopped", {"Start"}};
    QTest::newRow("pause") << Operation{"Pause", SERVICE_RUNNING, "Pausing %1 ...", "Successfully paused.\n",
                                        SERVICE_PAUSED, "  Paused", {"Stop", "Continue"}};
    QTest::newRow("continue") << Operation{"Continue", SERVICE_PAUSED, "Continuing %1 ...",
                                           "Successfully continued.\n", SERVICE_RUNNING, "  Running",
                                           {"Stop", "Pause"}};
    QTest::newRow("stop paused") << Operation{"Stop", SERVICE_PAUSED, "Stopping %1 ...", "Successfully stopped.\n",
                                              SERVICE_STOPPED, "  Stopped", {"Start"}};
}

void runsThrough(const SystemSandbox& sandbox, const Operation& operation, ProbeOptions options) {
    QVERIFY(reach(sleeper, operation.from));
    ProbeRun probe(sandbox, {"click", operation.button, sleeper, "10"}, options);
    QVERIFY2(probe.finish(std::chrono::seconds(60)), qPrintable(probe.diagnosis()));

    const QString firstLine = operation.firstLine.arg(sleeper);
    const QString printed = probe.operation(firstLine);
    QCOMPARE(printed, expectedOperation(printed, firstLine, 10, operation.verdict));
    QCOMPARE(probe.end()["text"].toString().split('\n'),
             report(sleeper, "Test sleeper", operation.stateLine));
    QCOMPARE(strings(probe.end()["enabled"]), operation.enabled);
    QCOMPARE(probe.boxes(), QList<Box>());
    QCOMPARE(stateOf(sleeper), operation.reached);
    QVERIFY(reach(sleeper, SERVICE_STOPPED));
}

void isRefused(const SystemSandbox& sandbox, const Refusal& refusal) {
    QVERIFY(reach(sleeper, refusal.from));
    ProbeRun probe(sandbox, {"click", refusal.button, sleeper, "10"});
    QVERIFY2(probe.finish(std::chrono::seconds(60)), qPrintable(probe.diagnosis()));

    const QString printed = probe.end()["text"].toString();
    QCOMPARE(printed, expectedOperation(printed, refusal.firstLine.arg(sleeper), 10, refusedVerdict));
    QCOMPARE(probe.boxes(), QList<Box>({{"Error", denied(refusal.reason)}}));
    QCOMPARE(strings(probe.end()["enabled"]), strings(probe.end()["enabledBefore"]));
    QCOMPARE(stateOf(sleeper), refusal.from);
    QVERIFY(reach(sleeper, SERVICE_STOPPED));
}

bool reach(const QString& unit, DWORD state) {
    // From the host the tool will not freeze anything: the container's bus cannot tell it which
    // process it is, so it cannot tell which unit holds it. systemd freezes for the test instead.
    const std::string name = unit.toStdString();
    std::string failure = layer::reach(name, state == SERVICE_PAUSED ? SERVICE_RUNNING : state);
    if (failure.empty() && state == SERVICE_PAUSED && !(direct::freeze(name) && stateOf(unit) == SERVICE_PAUSED))
        failure = name + " was not frozen";
    if (!failure.empty())
        qWarning("%s", failure.c_str());
    return failure.empty();
}

DWORD stateOf(const QString& unit) {
    return layer::Service(unit.toStdString()).state();
}

} // namespace system_sandbox
