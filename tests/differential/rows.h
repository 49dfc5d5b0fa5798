// One row of the scenario table run through the window on a manager, and the QtTest frame that
// runs every row: written once for the three managers (the Win32 API is the layer's on Linux and
// Windows' own on Wine).
#pragma once

#include "tests/differential/table.h"
#include "winapi/winapi.h"

#include <QList>
#include <QObject>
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

// Every row of the table built into the runner (scenarios.json) as one data-driven test
// function, on one manager: a row the manager cannot produce is skipped with the table's reason,
// any other fails with every fault it showed.
class RowsTest : public QObject {
    Q_OBJECT

protected:
    explicit RowsTest(QString managerName) : managerName_(std::move(managerName)) {}
    virtual Manager& manager() = 0;

private slots:
    void rows_data();
    void rows();

private:
    QString managerName_;
    Table table_;
    QString tableError_;
};

} // namespace scenarios
