#include "tests/differential/table.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

namespace scenarios {
namespace {

const QStringList states = {"stopped", "running", "paused"};
const QStringList changes = {"started", "stopped", "paused", "continued", "stopping", "removed"};
const QStringList clicks = {"Start", "Stop", "Pause", "Continue"};
const QStringList countdowns = {"none", "until done", "waits", "whole"};
const QString timeoutVerdict = "Timeout. Aborting ...\nUnknown Error (Errorcode: 259)\n";

// Reading stops at the first fault: `fault` names it, with where it is.
struct Reader {
    QString fault;

    bool ok() const { return fault.isEmpty(); }
    void fail(const QString& where, const QString& what) {
        if (ok())
            fault = where + ": " + what;
    }

    void onlyKeys(const QJsonObject& object, const QStringList& keys, const QString& where) {
        for (const QString& key : object.keys())
            if (!keys.contains(key))
                fail(where, "unknown key \"" + key + "\"");
    }
    QString text(const QJsonObject& object, const QString& key, const QString& where, bool required = true) {
        const QJsonValue value = object.value(key);
        if (value.isUndefined() && !required)
            return {};
        if (!value.isString() || value.toString().isEmpty())
            fail(where, "\"" + key + "\" must be a text");
        return value.toString();
    }
    QString oneOf(const QJsonObject& object, const QString& key, const QStringList& allowed, const QString& where,
                  bool required = true) {
        const QString value = text(object, key, where, required);
        if (!value.isEmpty() && !allowed.contains(value))
            fail(where, "\"" + key + "\" must be one of: " + allowed.join(", "));
        return value;
    }
    // The fields of a transcript that `object` holds; the others stay as they are.
    void transcript(const QJsonObject& object, Transcript& into, const QString& where) {
        if (object.contains("countdown"))
            into.countdown = Countdown(countdowns.indexOf(oneOf(object, "countdown", countdowns, where)));
        if (object.contains("verdict"))
            into.verdict = text(object, "verdict", where);
        if (object.contains("report"))
            into.report = text(object, "report", where);
        if (object.contains("after"))
            into.after = text(object, "after", where);
        if (object.contains("boxes")) {
            into.boxes.clear();
            const QJsonValue boxes = object.value("boxes");
            if (!boxes.isArray())
                fail(where, "\"boxes\" must be a list of error codes");
            for (const QJsonValue& code : boxes.toArray()) {
                if (!code.isDouble() || code.toDouble() < 0 || code.toDouble() != double(code.toInteger()))
                    fail(where, "\"boxes\" must be a list of error codes");
                into.boxes.append(std::uint32_t(code.toInteger()));
            }
        }
    }
    void checkTranscript(const Transcript& transcript, const Row& row, const QString& where) {
        if (!transcript.verdict.endsWith('\n'))
            fail(where, "a verdict ends with a line break");
        if ((transcript.countdown == Countdown::Whole) != (transcript.verdict == timeoutVerdict))
            fail(where, "the whole countdown comes with the timeout's verdict, and only with it");
        if (!row.queued.isEmpty() && fewestLines(transcript.countdown, row.timeout) == 0)
            fail(where, "a click is queued on the first countdown line, so the countdown must wait");
    }

    Situation situation(const QJsonObject& object, const QString& where) {
        onlyKeys(object, QStringList{"name", "what", "display"} + managers, where);
        Situation s{text(object, "name", where), text(object, "what", where), text(object, "display", where), {}};
        for (const QString& manager : managers) {
            if (!object.value(manager).isObject())
                fail(where, "\"" + manager + "\" must say how that manager produces it, or why it cannot");
            s.on[manager] = object.value(manager).toObject();
        }
        return s;
    }

    Row row(const QJsonObject& object, const QString& where) {
        onlyKeys(object,
                 {"title", "situation", "from", "meanwhile", "click", "queued", "timeout", "countdown", "verdict",
                  "report", "after", "boxes", "differences"},
                 where);
        Row r;
        r.title = text(object, "title", where);
        r.situation = text(object, "situation", where);
        r.from = oneOf(object, "from", states, where);
        r.meanwhile = oneOf(object, "meanwhile", changes, where, false);
        r.click = oneOf(object, "click", clicks, where);
        r.queued = oneOf(object, "queued", clicks, where, false);
        const QJsonValue timeout = object.value("timeout");
        r.timeout = timeout.toInt(0);
        if (!timeout.isDouble() || r.timeout < 1 || r.timeout > 60 || timeout.toDouble() != r.timeout)
            fail(where, "\"timeout\" must be whole seconds from 1 to 60");
        for (const char* key : {"countdown", "verdict"})
            if (!object.contains(key))
                fail(where, QString("\"") + key + "\" is missing");
        transcript(object, r.transcript, where);
        checkTranscript(r.transcript, r, where);

        const QJsonObject differences = object.value("differences").toObject();
        if (object.contains("differences") && !object.value("differences").isObject())
            fail(where, "\"differences\" must be an object by manager");
        onlyKeys(differences, managers, where + ", differences");
        for (const QString& manager : differences.keys()) {
            const QString at = where + ", " + manager;
            const QJsonObject difference = differences.value(manager).toObject();
            onlyKeys(difference, {"countdown", "verdict", "report", "after", "boxes", "why"}, at);
            text(difference, "why", at);
            if (difference.size() < 2)
                fail(at, "a difference names what differs");
            r.differences[manager] = difference;
        }
        return r;
    }
};

} // namespace

Expected Row::on(const QString& manager, const Situation& situation) const {
    Expected expected;
    expected.transcript = transcript;
    expected.cannot = situation.on.value(manager).value("cannot").toString();
    if (differences.contains(manager)) {
        const QJsonObject difference = differences.value(manager);
        Reader().transcript(difference, expected.transcript, {});  // checked when read
        expected.why = difference.value("why").toString();
    }
    return expected;
}

const Situation& Table::situationOf(const Row& row) const {
    for (const Situation& situation : situations)
        if (situation.name == row.situation)
            return situation;
    Q_UNREACHABLE();  // readTable checks every row's
}

Table readTable(const QString& path, QString& error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = path + ": " + file.errorString();
        return {};
    }
    QJsonParseError parsed;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parsed);
    if (parsed.error != QJsonParseError::NoError) {
        error = path + ": at byte " + QString::number(parsed.offset) + ": " + parsed.errorString();
        return {};
    }

    Reader reader;
    Table table;
    const QJsonObject top = document.object();
    reader.onlyKeys(top, {"situations", "rows"}, path);
    QSet<QString> names, titles;
    for (const QJsonValue& value : top.value("situations").toArray()) {
        const Situation situation = reader.situation(value.toObject(), path + ", situation " +
                                                                           QString::number(table.situations.size() + 1));
        if (names.contains(situation.name))
            reader.fail(path, "two situations named \"" + situation.name + "\"");
        names.insert(situation.name);
        table.situations.append(situation);
    }
    for (const QJsonValue& value : top.value("rows").toArray()) {
        const QString where = path + ", row " + QString::number(table.rows.size() + 1);
        const Row row = reader.row(value.toObject(), where);
        if (titles.contains(row.title))
            reader.fail(where, "another row has the title \"" + row.title + "\"");
        titles.insert(row.title);
        if (!names.contains(row.situation)) {
            reader.fail(where, "no situation is named \"" + row.situation + "\"");
        } else {
            for (const QString& manager : row.differences.keys())
                if (!row.on(manager, table.situationOf(row)).cannot.isEmpty())
                    reader.fail(where, manager + " cannot produce the situation, so it has no difference");
        }
        for (const QString& manager : row.differences.keys()) {
            Transcript differing = row.transcript;
            reader.transcript(row.differences.value(manager), differing, where + ", " + manager);
            reader.checkTranscript(differing, row, where + ", " + manager);
        }
        table.rows.append(row);
    }
    if (reader.ok() && (table.situations.isEmpty() || table.rows.isEmpty()))
        reader.fail(path, "no situations or no rows");
    if (!reader.ok()) {
        error = reader.fault;
        return {};
    }
    return table;
}

QString firstLine(const QString& click, const QString& name) {
    static const QMap<QString, QString> lines = {{"Start", "Starting %1 ..."},
                                                 {"Stop", "Stopping %1 ..."},
                                                 {"Pause", "Pausing %1 ..."},
                                                 {"Continue", "Continuing %1 ..."}};
    return lines.value(click).arg(name);
}

QString remainingLine(int timeout, int step) {
    return QString("  Remaining: %1 seconds ...").arg(timeout - 0.5 * step, 0, 'g', -1);
}

QStringList reportLines(const QString& name, const QString& display, const QString& stateLine) {
    const QStringList named = {"Information about \"" + name + "\":", "", "Description:", "  " + display, ""};
    if (stateLine == "NO SUCH SERVICE")
        return named + QStringList{stateLine};
    return named + QStringList{"Current State:", stateLine, "", "Service Type:", "  Own process", ""};
}

QStringList enabledFor(const QString& stateLine) {
    if (stateLine == "  Stopped")
        return {"Start"};
    if (stateLine == "  Running")
        return {"Stop", "Pause"};
    if (stateLine == "  Paused")
        return {"Stop", "Continue"};
    return {};
}

int fewestLines(Countdown countdown, int timeout) {
    switch (countdown) {
    case Countdown::None:
    case Countdown::UntilDone: return 0;
    case Countdown::Waits: return 1;
    case Countdown::Whole: return 2 * timeout;
    }
    return 0;
}

int mostLines(Countdown countdown, int timeout) {
    switch (countdown) {
    case Countdown::None: return 0;
    case Countdown::UntilDone:
    case Countdown::Waits: return 2 * timeout - 1;
    case Countdown::Whole: return 2 * timeout;
    }
    return 0;
}

QString countdownName(Countdown countdown) {
    return countdowns.value(int(countdown));
}

} // namespace scenarios
