// The four operations: one frame that starts the worker, counts the timeout down in half-second
// steps and turns the worker's exit code into a verdict, and one table of verdicts per operation.
#include "window/QServiceTool.h"

#include "service/system_error.h"
#include "service/workers.h"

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

// The exit code a terminated worker is given; nothing reads it back.
constexpr DWORD terminatedExitCode = 999999;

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
void QServiceTool::runOperation(const Operation& operation) {
    const char* name = currentServiceName();
    m_mleOutput->clear();
    appendAndPaint(QString(operation.firstLine).arg(QString::fromLatin1(name)));

    // The worker only reads the name; it lives in the service table, as long as the window.
    HANDLE thread = CreateThread(nullptr, 0, operation.worker, const_cast<char*>(name), 0, nullptr);
    if (!thread) {
        // No worker, so there is nothing to wait for and no exit code to read.
        showSystemError(GetLastError());
        return;
    }
    if (m_hThread)
        CloseHandle(m_hThread);
    m_hThread = thread;

    // Whole seconds, so that the timeout and every half-second step are exact in a float.
    const float timeout = static_cast<float>(m_sbTimeout->value());
    DWORD exitCode = STILL_ACTIVE;
    // Always 2T steps; once the worker has ended each wait returns at once and prints nothing.
    for (float elapsed = 0; elapsed < timeout; elapsed += 0.5f) {
        WaitForSingleObject(m_hThread, 500);
        GetExitCodeThread(m_hThread, &exitCode);
        if (exitCode == STILL_ACTIVE)
            appendAndPaint(QString("  Remaining: %1 seconds ...").arg(double(timeout - elapsed), 0, 'g', -1));
    }
    GetExitCodeThread(m_hThread, &exitCode);

    if (exitCode == STILL_ACTIVE) {
        appendAndPaint("Timeout. Aborting ...");
        // On Windows this stops the worker wherever it is, inside a system call too, and runs
        // none of its destructors: its manager and service handles stay open (see
        // docs/performance.md). The Linux layer instead unwinds it from its next blocking call.
        TerminateThread(m_hThread, terminatedExitCode);
        appendAndPaint(unknownVerdict(exitCode));
        return;
    }
    for (const Verdict& verdict : operation.verdicts) {
        if (verdict.code == exitCode) {
            appendAndPaint(verdict.text);
            if (verdict.report)
                infoService();
            return;
        }
    }
    appendAndPaint(unknownVerdict(exitCode));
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
