#include "tests/differential/rows.h"

#include "tests/support/common/window_text.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QTest>

#include <algorithm>

namespace scenarios {
namespace {

QString stateLineOf(const QString& state) {
    return "  " + state.left(1).toUpper() + state.mid(1);
}

QPushButton* buttonFor(const WindowControls& c, const QString& click) {
    for (QPushButton* button : {c.start, c.stop, c.pause, c.resume})
        if (button->text() == click)
            return button;
    return nullptr;
}

// A click in the middle of `button` as the window system hands it over, a press and a release:
// posted, so that it waits in the event queue as a user's click does while an operation holds the
// event loop.
void queueClick(QPushButton* button) {
    const QPointF centre = QRectF(button->rect()).center();
    const QPointF global = button->mapToGlobal(centre);
    QCoreApplication::postEvent(button, new QMouseEvent(QEvent::MouseButtonPress, centre, global, Qt::LeftButton,
                                                        Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(button, new QMouseEvent(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton,
                                                        Qt::NoButton, Qt::NoModifier));
}

// The box that showSystemError shows for `code` on this system.
Box boxFor(DWORD code) {
    SetLastError(0);  // the Linux layer adds its last failure's reason to the text of that code
    LPSTR text = nullptr;
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM,
                       nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPSTR>(&text), 0,
                       nullptr);
    const QString message = QString::fromLatin1(text, length);
    LocalFree(text);
    if (message.isEmpty())
        return {"Unknown Error", QString("Unknown Error (ErrorCode %1)").arg(static_cast<std::int32_t>(code))};
    return {"Error", message};
}

// A box shows the system's text for its code; on Linux the manager's reason may follow, as one
// line of its own.
bool shows(const Box& shown, const Box& wanted) {
    if (shown.caption != wanted.caption || !shown.text.startsWith(wanted.text))
        return false;
    const QString reason = shown.text.mid(wanted.text.size());
    return reason.isEmpty() || (reason.endsWith('\n') && reason.count('\n') == 1);
}

QString described(const QList<Box>& boxes) {
    QStringList lines;
    for (const Box& box : boxes)
        lines.append("[" + box.caption + "] " + box.text.trimmed());
    return lines.isEmpty() ? "none" : lines.join("; ");
}

// The operation's lines against the row's: its countdown as many lines as the row's timeout and
// pattern allow, each with its remaining time.
QString checkOperation(const QString& printed, const QString& first, int timeout, const Transcript& expected) {
    const QStringList lines = printed.split('\n');
    int steps = 0;
    while (steps + 1 < lines.size() && lines[steps + 1].startsWith("  Remaining: "))
        ++steps;
    steps = std::clamp(steps, fewestLines(expected.countdown, timeout), mostLines(expected.countdown, timeout));
    QString wanted = first + "\n";
    for (int step = 0; step < steps; ++step)
        wanted += remainingLine(timeout, step) + "\n";
    wanted += expected.verdict;
    if (printed == wanted)
        return {};
    return QString("the operation printed:\n%1\nwhere the row wants (countdown \"%2\", %3 to %4 lines):\n%5")
        .arg(printed, countdownName(expected.countdown))
        .arg(fewestLines(expected.countdown, timeout))
        .arg(mostLines(expected.countdown, timeout))
        .arg(wanted);
}

// The report in the output area against its lines for `stateLine`, and the buttons it enabled.
QString checkReport(const WindowControls& c, const QString& name, const QString& display, const QString& stateLine,
                    const QString& which) {
    const QStringList wanted = reportLines(name, display, stateLine);
    if (c.lines() != wanted)
        return which + " read:\n" + c.text() + "\nwhere the row wants:\n" + wanted.join('\n');
    // A service that is gone leaves the buttons as the report before left them.
    if (stateLine.startsWith("  ") && c.enabledOperations() != enabledFor(stateLine))
        return which + " enabled " + c.enabledOperations().join(", ") + " where the row wants " +
               enabledFor(stateLine).join(", ");
    return {};
}

struct Finishing {
    Manager& manager;
    ~Finishing() { manager.finish(); }
};

} // namespace

DWORD stateNamed(const QString& state) {
    static const QMap<QString, DWORD> states = {
        {"stopped", SERVICE_STOPPED}, {"running", SERVICE_RUNNING}, {"paused", SERVICE_PAUSED}};
    return states.value(state);
}

Request requestFor(const QString& meanwhile) {
    static const QMap<QString, Request> requests = {
        {"started", {0, SERVICE_RUNNING}},
        {"stopped", {SERVICE_CONTROL_STOP, SERVICE_STOPPED}},
        {"stopping", {SERVICE_CONTROL_STOP, SERVICE_STOP_PENDING}},
        {"paused", {SERVICE_CONTROL_PAUSE, SERVICE_PAUSED}},
        {"continued", {SERVICE_CONTROL_CONTINUE, SERVICE_RUNNING}},
    };
    return requests.value(meanwhile);
}

QStringList runRow(const Row& row, const Situation& situation, const Transcript& expected, Manager& manager) {
    QString error;
    const QString name = manager.prepare(situation, row.from, error);
    const Finishing finishing{manager};
    if (name.isEmpty())
        return {"the situation could not be made: " + error};

    QServiceTool tool;
    WindowControls c(tool);
    if (!highlight(c, name))
        return {name + " is not in the window's list"};
    QPushButton* button = buttonFor(c, row.click);
    if (c.lines().value(6) != stateLineOf(row.from) || !button->isEnabled())
        return {"the report before the click does not let the row click " + row.click + ":\n" + c.text()};
    if (!row.meanwhile.isEmpty())
        if (const QString failed = manager.change(row.meanwhile); !failed.isEmpty())
            return {"the service could not be " + row.meanwhile + " after the report: " + failed};
    c.timeout->setValue(row.timeout);
    ::Transcript transcript(c.output);  // every text the output area held
    bool queued = row.queued.isEmpty();
    const QMetaObject::Connection queueing = QObject::connect(c.output, &QPlainTextEdit::textChanged, c.output, [&] {
        if (!queued && c.text().contains("\n  Remaining: ")) {
            queued = true;
            queueClick(buttonFor(c, row.queued));
        }
    });

    button->click();
    QObject::disconnect(queueing);
    QCoreApplication::processEvents();  // what the operation left in the event queue, were it anything

    QStringList faults;
    if (!queued)
        faults.append("no countdown line came, so no click on " + row.queued + " was queued during the operation");
    const QString first = firstLine(row.click, name);
    const QString printed = transcript.operation(first);
    if (const QString fault = checkOperation(printed, first, row.timeout, expected); !fault.isEmpty())
        faults.append(fault);
    if (!expected.report.isEmpty()) {
        if (const QString fault = checkReport(c, name, situation.display, expected.report, "the fresh report");
            !fault.isEmpty())
            faults.append(fault);
    } else if (c.text() != printed) {
        faults.append("no report follows the verdict, yet the output area reads:\n" + c.text());
    }
    if (!expected.after.isEmpty()) {
        c.info->click();
        if (const QString fault = checkReport(c, name, situation.display, expected.after, "\"Update Info\" after it");
            !fault.isEmpty())
            faults.append(fault);
    }

    const QList<Box> shown = manager.boxes();
    QList<Box> wanted;
    for (const std::uint32_t code : expected.boxes)
        wanted.append(boxFor(code));
    bool same = shown.size() == wanted.size();
    for (qsizetype i = 0; same && i < shown.size(); ++i)
        same = shows(shown[i], wanted[i]);
    if (!same)
        faults.append("the boxes shown: " + described(shown) + "; where the row wants: " + described(wanted));
    return faults;
}

void RowsTest::rows_data() {
    QTest::addColumn<int>("row");
    table_ = readTable(":/scenarios.json", tableError_);
    if (!tableError_.isEmpty())
        QTest::newRow("the table") << -1;
    for (int i = 0; i < table_.rows.size(); ++i)
        QTest::newRow(qPrintable(table_.rows[i].title)) << i;
}

void RowsTest::rows() {
    QFETCH(int, row);
    if (row < 0)
        QFAIL(qPrintable(tableError_));
    const Row& r = table_.rows[row];
    const Situation& situation = table_.situationOf(r);
    const Expected expected = r.on(managerName_, situation);
    if (!expected.cannot.isEmpty())
        QSKIP(qPrintable(managerName_ + " cannot produce this situation: " + expected.cannot));
    const QStringList faults = runRow(r, situation, expected.transcript, manager());
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join("\n")));
}

} // namespace scenarios
