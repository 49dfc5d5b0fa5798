// The scenario table (scenarios.json): the situations a service can be in, and the rows that each
// click one button on one of them, with the transcript the window must print. Every manager runs
// every row; where one cannot produce a situation or prints otherwise, the table says so and why.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace scenarios {

// The managers, by the names the table gives them.
inline const QStringList managers = {"simulated", "systemd", "wine"};

// How many "  Remaining: ..." lines an operation prints, counted from its timeout T.
enum class Countdown {
    None,       // none: the verdict follows the first line
    UntilDone,  // from T down, ended by the verdict before the timeout: 0 to 2T-1 lines
    Waits,      // the same, and the worker waited at least one step: 1 to 2T-1 lines
    Whole,      // every step, T down to 0.5: 2T lines, then the timeout verdict
};

struct Transcript {
    Countdown countdown = Countdown::None;
    QString verdict;               // as the window prints it, line breaks included
    QString report;                // the fresh report's state line ("  Running"); empty: none follows
    QString after;                 // what "Update Info" right after prints in its place; empty: not asked
    QList<std::uint32_t> boxes;    // the error codes whose system text a box showed, in order
};

struct Situation {
    QString name;
    QString what;
    QString display;  // the service's display name
    // How each manager produces it, as its runner reads it; {"cannot": reason} where it cannot.
    QMap<QString, QJsonObject> on;
};

// What one manager must print for a row.
struct Expected {
    QString cannot;  // why the manager cannot produce the row's situation; empty: it can
    QString why;     // why its transcript differs from the row's; empty: it does not
    Transcript transcript;
};

struct Row {
    QString title;
    QString situation;
    QString from;       // "stopped", "running" or "paused": the state the report shows
    QString meanwhile;  // what happens to it elsewhere between the report and the click; empty: nothing
    QString click;      // "Start", "Stop", "Pause" or "Continue"
    QString queued;     // a button clicked while the operation runs, on its first countdown line; empty: none
    int timeout = 3;
    Transcript transcript;
    QMap<QString, QJsonObject> differences;  // by manager: the fields that differ, and "why"

    Expected on(const QString& manager, const Situation& situation) const;
};

struct Table {
    QList<Situation> situations;
    QList<Row> rows;

    const Situation& situationOf(const Row& row) const;
};

// Reads and checks the table; on a fault, an empty table and `error` naming it.
Table readTable(const QString& path, QString& error);

// The texts a row's transcript is made of. `name` is the service's key name, `display` its
// display name.
QString firstLine(const QString& click, const QString& name);
QString remainingLine(int timeout, int step);  // step 0 reads the whole timeout
// The report's lines for a state line; for "NO SUCH SERVICE" the lines up to it.
QStringList reportLines(const QString& name, const QString& display, const QString& stateLine);
// The operations a report with this state line enables, in the order Start, Stop, Pause, Continue.
QStringList enabledFor(const QString& stateLine);
// The bounds of a countdown's count of lines for a timeout.
int fewestLines(Countdown countdown, int timeout);
int mostLines(Countdown countdown, int timeout);
QString countdownName(Countdown countdown);

} // namespace scenarios
