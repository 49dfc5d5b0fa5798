// One row of the scenario table run through the window on a manager, and the QtTest frame that
// runs every row: written once for the three managers (the Win32 API is the layer's on Linux and
// Windows' own on Wine).
#pragma once

#include "tests/differential/table.h"
#include "win32/win32.h"

#include <QList>
#include <QString>

namespace scenarios {

struct Box {
    QString caption;
    QString text;
};

// The state a row's "from" names.
DWORD stateNamed(const QString& state);

// What a row's "meanwhile" does to the service elsewhere, as one request: the control it sends
// (0 for a start) and the state it leads to. "removed" takes the service away instead.
struct Request {
    DWORD control;
    DWORD reached;
};
Request requestFor(const QString& meanwhile);

// The manager a row runs on. What it does to a service, it does past the tool, in the manager's
// own terms, as another program would.
class Manager {
public:
    virtual ~Manager() = default;
    // Makes the situation's service and brings it to `from`: its key name, or an empty one with
    // `error` saying why not.
    virtual QString prepare(const Situation& situation, const QString& from, QString& error) = 0;
    // Makes a row's "meanwhile" happen to the service and waits for its state; empty once it has,
    // else why not.
    virtual QString change(const QString& meanwhile) = 0;
    // The message boxes shown since prepare, each answered with OK.
    virtual QList<Box> boxes() = 0;
    // Leaves the manager as it was before prepare.
    virtual void finish() = 0;
};

// The faults of the row on `manager` against `expected`; empty when the window printed it.
QStringList runRow(const Row& row, const Situation& situation, const Transcript& expected, Manager& manager);

// The table built into the runner (scenarios.json); on a fault, an empty one and `error`.
Table builtInTable(QString& error);
// For a data-driven test function: one data row a table row, by its title.
void addRows(const Table& table);
// The body of that function for `managerName`: skips a row the manager cannot produce, with the
// table's reason, and fails with every fault the row showed.
void runRowTest(const Table& table, const QString& managerName, Manager& manager);

} // namespace scenarios
