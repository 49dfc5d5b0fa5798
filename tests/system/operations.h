// The four operations on the test sleeper, each from the state it needs, as a user whom the
// manager lets through sees them: the verdict, the fresh report, the buttons it enables.
#pragma once

#include "tests/system/probe_run.h"
#include "winapi/winapi.h"

#include <QMetaType>
#include <QString>
#include <QStringList>

namespace system_sandbox {

extern const QString sleeper;  // varnok-test-sleep.service

// A refusal: the box's text, with the reason after the text for "access denied", and the verdict
// for an error the worker reported.
QString denied(const QString& reason);
extern const QString refusedVerdict;
extern const QString polkitReason;    // no agent could ask
extern const QString pauseReason;     // the bus refused Freeze
extern const QString continueReason;  // the bus refused Thaw

struct Operation {
    QString button;
    DWORD from;
    QString firstLine;
    QString verdict;
    DWORD reached;
    QString stateLine;
    QStringList enabled;
};

// A QTest data column "operation" with one row for each operation (and for a paused unit stopped).
void addOperationRows();

// Brings the sleeper to the operation's state as root (from the host), clicks its button in the
// probe run with `options`, and checks what the window showed and what the manager did.
void runsThrough(const SystemSandbox& sandbox, const Operation& operation, ProbeOptions options);

// An operation the manager refuses the test user, and why.
struct Refusal {
    QString button;
    DWORD from;
    QString firstLine;
    QString reason;
};

// As runsThrough, for a refusal: one box with the reason, the verdict for a reported error and no
// report after it, the buttons and the unit as they were.
void isRefused(const SystemSandbox& sandbox, const Refusal& refusal);

// Brings `unit` to `state` as root, from the host: false, with a warning, where it could not.
bool reach(const QString& unit, DWORD state);
DWORD stateOf(const QString& unit);

} // namespace system_sandbox

Q_DECLARE_METATYPE(system_sandbox::Operation)
Q_DECLARE_METATYPE(system_sandbox::Refusal)
