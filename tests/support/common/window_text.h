// What the window's output area said: every text it held, the countdown an operation prints,
// and the report on a service line by line.
#pragma once

#include "tests/support/common/window_controls.h"

#include <QString>
#include <QStringList>

// Every text the output area held, one entry per change, so that lines a report later
// replaced can still be read.
class Transcript {
public:
    explicit Transcript(QPlainTextEdit* output);
    // The last text that began with `firstLine`: the operation's lines just before a report
    // cleared them, or all of them where none did.
    QString operation(const QString& firstLine) const;

private:
    QStringList texts_;
};

// What an operation that ends within `timeout` seconds prints: its first line, the countdown from
// `timeout` in half seconds for as many steps as the worker outlasted, then its `verdict`. How
// long a worker takes is the manager's to decide, so any count that the timeout allows fits, from
// none to one step short of the timeout: the text of that count that `printed` is, or else the one
// with the longest countdown.
QString expectedOperation(const QString& printed, const QString& firstLine, int timeout, const QString& verdict);

// The report on `name`, line by line, with its display name, state line ("  Running") and type
// line.
QStringList report(const QString& name, const QString& description, const QString& state,
                   const QString& type = "  Own process");

// Highlights `name` in the tool's list and reports on it afresh; false if it is not listed.
bool highlight(WindowControls& controls, const QString& name);
