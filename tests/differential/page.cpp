// Writes docs/scenarios.md from the scenario table, or with --check says whether it is up to date:
//   varnok_scenario_page TABLE PAGE
//   varnok_scenario_page --check TABLE PAGE
#include "tests/differential/table.h"

#include <QFile>
#include <QJsonArray>
#include <QTextStream>

#include <cstdio>

using namespace scenarios;

namespace {

const QMap<QString, QString> shownNames = {{"simulated", "simulated"}, {"systemd", "systemd"}, {"wine", "Wine"}};
const QString name = "{name}";

QString escaped(const QString& text) {
    return text.toHtmlEscaped();
}

QString valueText(const QJsonValue& value) {
    if (value.isString())
        return value.toString();
    if (value.isBool())
        return value.toBool() ? "yes" : "no";
    if (value.isDouble())
        return QString::number(value.toDouble());
    QStringList items;
    if (value.isArray())
        for (const QJsonValue& item : value.toArray())
            items.append(valueText(item));
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it)
        items.append(it.key() + " " + valueText(it.value()));
    return value.isArray() ? items.join(", ") : "(" + items.join(", ") + ")";
}

// How a manager produces a situation, as its entry says.
QString realization(const QJsonObject& how) {
    if (how.contains("cannot"))
        return "cannot: " + escaped(how.value("cannot").toString());
    if (how.isEmpty())
        return "as it comes";
    QStringList fields;
    for (auto it = how.begin(); it != how.end(); ++it)
        fields.append(escaped(it.key()) + ": <code>" + escaped(valueText(it.value())) + "</code>");
    return fields.join("<br>");
}

QString countdownLines(Countdown countdown, int timeout) {
    switch (countdown) {
    case Countdown::None:
        return {};
    case Countdown::Whole: {
        QString lines;
        for (int step = 0; step < 2 * timeout; ++step)
            lines += remainingLine(timeout, step) + "\n";
        return lines;
    }
    case Countdown::UntilDone:
    case Countdown::Waits:
        return QString("[the countdown from \"%1\" on, %2 to %3 lines, for as long as the worker runs]\n")
            .arg(remainingLine(timeout, 0))
            .arg(fewestLines(countdown, timeout))
            .arg(mostLines(countdown, timeout));
    }
    return {};
}

// The whole transcript of a row on one manager, as the window prints it.
QString transcriptOf(const Row& row, const Situation& situation, const Transcript& t) {
    QString text = firstLine(row.click, name) + "\n" + countdownLines(t.countdown, row.timeout);
    if (!row.queued.isEmpty())
        text += "[a click on " + row.queued +
                " at the first countdown line, which waits in the event queue and is dropped as the operation ends]\n";
    for (const std::uint32_t code : t.boxes)
        text += QString("[meanwhile a box with the system's text for %1, answered with OK]\n").arg(code);
    text += t.verdict;
    if (!t.report.isEmpty())
        text += "\n[replaced by the fresh report:]\n" + reportLines(name, situation.display, t.report).join('\n') + "\n";
    if (!t.after.isEmpty())
        text += "\n[\"Update Info\" then prints:]\n" + reportLines(name, situation.display, t.after).join('\n') + "\n";
    return "<pre>" + escaped(text.trimmed()) + "</pre>";
}

QString rowHeading(int number, const Row& row, const Situation& situation) {
    QString heading = QString("%1. %2<br><br>%3 (%4), %5")
                          .arg(number)
                          .arg(escaped(row.title), escaped(situation.name), escaped(situation.what), row.from);
    if (!row.meanwhile.isEmpty())
        heading += ", then " + row.meanwhile + " elsewhere";
    heading += QString("; %1, timeout %2").arg(row.click).arg(row.timeout);
    if (!row.queued.isEmpty())
        heading += ", and a click on " + row.queued + " while it runs";
    return heading;
}

QString page(const Table& table) {
    QString out;
    QTextStream s(&out);
    s << "# One table, three managers\n\n"
         "<!-- Made from tests/differential/scenarios.json by tests/differential/page.cpp; do not edit:\n"
         "     cmake --build build --target scenario-page -->\n\n"
         "Each row of the table puts a service in a situation, clicks one button in the window and says\n"
         "what the window prints: the first line, the countdown, the verdict and the report that\n"
         "follows, and the message boxes meanwhile. `ctest -L differential` runs every row through the\n"
         "window on each manager: the simulated one (`differential.simulated`), a real systemd in a\n"
         "sandbox (`differential.systemd`, as root) and Wine's Service Control Manager with the window\n"
         "built for Windows (`differential.wine`, with Qt for Windows). Where a manager cannot produce\n"
         "a situation, or prints otherwise, its column says so and why; \"same\" is the row's own\n"
         "transcript.\n\n"
         "`{name}` stands for the service's key name, which each manager gives its own way. The\n"
         "countdown's count of lines comes from the timeout: none; the whole countdown, 2 lines a\n"
         "second of it; or, where the worker ends by itself, between none (or one, where it waits on\n"
         "the service) and one line short of the whole. A box shows the system's own text for its\n"
         "code (under Linux, the manager's reason follows on a line of its own), or where the system\n"
         "has none, \"Unknown Error (ErrorCode N)\".\n\n"
         "A row is one entry in `rows` of the table; a situation one entry in `situations`, with how\n"
         "each manager produces it: the simulated manager's script (`tests/differential/on_simulated.cpp`),\n"
         "a unit of `tests/differential/units/`, the Wine test service's mode\n"
         "(`tests/wine/support/test_service_modes.h`), or `cannot` and the reason.\n\n"
         "## The situations\n\n"
         "<table>\n<tr><th>situation</th><th>what</th>";
    for (const QString& manager : managers)
        s << "<th>" << shownNames.value(manager) << "</th>";
    s << "</tr>\n";
    for (const Situation& situation : table.situations) {
        s << "<tr><td>" << escaped(situation.name) << "</td><td>" << escaped(situation.what) << "</td>";
        for (const QString& manager : managers)
            s << "<td>" << realization(situation.on.value(manager)) << "</td>";
        s << "</tr>\n";
    }
    s << "</table>\n\n## The rows\n\n<table>\n<tr><th>row</th><th>transcript</th>";
    for (const QString& manager : managers)
        s << "<th>" << shownNames.value(manager) << "</th>";
    s << "</tr>\n";
    for (int i = 0; i < table.rows.size(); ++i) {
        const Row& row = table.rows[i];
        const Situation& situation = table.situationOf(row);
        s << "<tr>\n<td>" << rowHeading(i + 1, row, situation) << "</td>\n<td>"
          << transcriptOf(row, situation, row.transcript) << "</td>\n";
        for (const QString& manager : managers) {
            const Expected expected = row.on(manager, situation);
            s << "<td>";
            if (!expected.cannot.isEmpty())
                s << "cannot: " << escaped(expected.cannot);
            else if (!expected.why.isEmpty())
                s << transcriptOf(row, situation, expected.transcript) << "why: " << escaped(expected.why);
            else
                s << "same";
            s << "</td>\n";
        }
        s << "</tr>\n";
    }
    s << "</table>\n";
    return out;
}

int usage() {
    std::fputs("usage: varnok_scenario_page [--check] TABLE PAGE\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    const bool check = argc == 4 && QString(argv[1]) == "--check";
    if (argc != 3 && !check)
        return usage();
    const QString tablePath = QString::fromLocal8Bit(argv[argc - 2]);
    const QString pagePath = QString::fromLocal8Bit(argv[argc - 1]);
    QString error;
    const Table table = readTable(tablePath, error);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const QByteArray made = page(table).toUtf8();
    QFile file(pagePath);
    if (check) {
        if (file.open(QIODevice::ReadOnly) && file.readAll() == made)
            return 0;
        std::fprintf(stderr, "%s is not what %s makes: cmake --build BUILD --target scenario-page\n",
                     qPrintable(pagePath), qPrintable(tablePath));
        return 1;
    }
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(made) != made.size()) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(pagePath), qPrintable(file.errorString()));
        return 1;
    }
    return 0;
}
