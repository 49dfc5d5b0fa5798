// The four operations: the worker's timed run with its countdown printed in half-second steps,
// and the worker's exit code turned into a verdict by one table per operation.
#include "window/QServiceTool.h"

#include "service/system_error.h"
#include "service/timed_run.h"
#include "service/workers.h"
#include "window/queued_input.h"

#include <QPlainTextEdit>
#include <QSpinBox>

#include <span>

namespace {

struct Verdict {
    DWORD code;
    const char* text;
    bool report;  // a fresh report replaces the operation's lines
};

constexpr Verdict startVerdicts[] = {
    {ResultDone, "Successfully started.\n", true},
    {ResultNoSuchService, "Error: No such Service.\n", false},
    {ResultNotRunning, "Error: Service could not be started.\n", false},
    {ResultAlreadyRunning, "Error: Already running.\n", true},
};

constexpr Verdict stopVerdicts[] = {
    {ResultDone, "Successfully stopped.\n", true},
    {ResultNoSuchService, "Error: No such Service.\n", false},
    {ResultAlreadyStopped, "Error: Not running (already stopped).\n", true},
    {ResultDependentsRunning, "Error: Dependant Services running.\n", false},
};

constexpr Verdict pauseVerdicts[] = {
    {ResultDone, "Successfully paused.\n", true},
    {ResultNoSuchService, "Error: No such Service.\n", false},
    {ResultNotRunning, "Error: Not running.\n", false},
    {ResultAlreadyPaused, "Error: Already paused.\n", true},
    {ResultDependentsRunning, "Error: Dependant Services running.\n", false},
    {ResultNotSupported, "Error: Pausing not supported.\n", false},
};

// No report after "Already running" here, and no line of its own for ResultNotSupported.
constexpr Verdict continueVerdicts[] = {
    {ResultDone, "Successfully continued.\n", true},
    {ResultNoSuchService, "Error: No such Service.\n", false},
    {ResultNotRunning, "Error: Not started.\n", false},
    {ResultAlreadyRunning, "Error: Already running.\n", false},
};

QString unknownVerdict(DWORD exitCode) {
    return QString("Unknown Error (Errorcode: %1)\n").arg(exitCode);
}

} // namespace

struct QServiceTool::Operation {
    const char* firstLine;
    LPTHREAD_START_ROUTINE worker;
    std::span<const Verdict> verdicts;
};

void QServiceTool::startService() {
    runOperation({"Starting %1 ...", startServiceThread, startVerdicts});
}

void QServiceTool::stopService() {
    runOperation({"Stopping %1 ...", stopServiceThread, stopVerdicts});
}

void QServiceTool::pauseService() {
    runOperation({"Pausing %1 ...", pauseServiceThread, pauseVerdicts});
}

void QServiceTool::continueService() {
    runOperation({"Continuing %1 ...", continueServiceThread, continueVerdicts});
}

// Holds the event thread until the verdict is printed: the window takes no input meanwhile, so
// no second operation can start, and each line is painted at once so the countdown is seen.
// Input that came in meanwhile is dropped as it ends.
void QServiceTool::runOperation(const Operation& operation) {
    const QueuedInputDrop dropWhenDone;
    const char* name = currentServiceName();
    m_mleOutput->clear();
    appendAndPaint(QString(operation.firstLine).arg(QString::fromLatin1(name)));

    Countdown countdown{.timeoutMs = static_cast<DWORD>(m_sbTimeout->value()) * 1000, .stepMs = 500};
    countdown.stillRunning = [this](double remaining) {
        appendAndPaint(QString("  Remaining: %1 seconds ...").arg(remaining, 0, 'g', -1));
        return true;
    };
    countdown.timingOut = [this] { appendAndPaint("Timeout. Aborting ..."); };
    // The name lives in the service table, as long as the window and so any worker.
    const TimedRun run = runTimed(operation.worker, name, countdown);
    if (!run.thread) {
        // No worker, so there is nothing to wait for and no exit code to read.
        showSystemError(run.error);
        return;
    }
    if (m_hThread)
        CloseHandle(m_hThread);
    m_hThread = run.thread;

    if (run.exitCode == STILL_ACTIVE) {
        // Terminated: its new exit code is not read, the verdict is the one for STILL_ACTIVE.
        appendAndPaint(unknownVerdict(run.exitCode));
        return;
    }
    for (const Verdict& verdict : operation.verdicts) {
        if (verdict.code == run.exitCode) {
            appendAndPaint(verdict.text);
            if (verdict.report)
                infoService();
            return;
        }
    }
    appendAndPaint(unknownVerdict(run.exitCode));
}

// The current row's key name in the service table (entry i of the list is record i of the
// table), or an empty name when there is no current item. Either outlives any worker.
const char* QServiceTool::currentServiceName() const {
    static const char noName[] = "";
    const int row = m_lbServices->currentRow();
    if (row < 0 || static_cast<DWORD>(row) >= m_services.count())
        return noName;
    const char* name = m_services[static_cast<DWORD>(row)].lpServiceName;
    return name ? name : noName;
}

// The event loop does not run while an operation waits, so the line is painted here.
void QServiceTool::appendAndPaint(const QString& text) {
    appendText(text);
    m_mleOutput->viewport()->repaint();
}
