// Each operation through its button on Wine's manager, on a service of ours that accepts it and
// one that refuses it: the verdict, the report that follows where one does, the service's state,
// and where the refusal is an error the worker does not tell apart, its box shown from the
// worker's thread through the real user32 while the window counts down, and answered by the test.
#include "window_on_wine.h"

#include <QHash>
#include <QTest>

#include <cctype>

namespace {

constexpr int timeoutSeconds = 10;  // a worker on a busy machine still ends within it

const QHash<QString, QString> firstLineOf{
    {"Start", "Starting %1 ..."}, {"Stop", "Stopping %1 ..."}, {"Pause", "Pausing %1 ..."}, {"Continue", "Continuing %1 ..."}};

QPushButton* buttonOf(WindowControls& c, const QString& caption) {
    for (QPushButton* b : {c.start, c.stop, c.pause, c.resume})
        if (b->text() == caption)
            return b;
    return nullptr;
}

// Brings a fresh service to `state` from outside the window.
bool bring(TestService& service, DWORD state) {
    if (state == SERVICE_STOPPED)
        return true;
    if (!service.startAndWaitFor(SERVICE_RUNNING))
        return false;
    return state == SERVICE_RUNNING ||
           (service.control(SERVICE_CONTROL_PAUSE) == 0 && service.waitFor(SERVICE_PAUSED));
}

} // namespace

class OperationsOnWineTest : public QObject {
    Q_OBJECT

private slots:
    void eachButtonOnAServiceThatAcceptsOrRefusesIt_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("disabled");
        QTest::addColumn<DWORD>("from");
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<DWORD>("boxFor");     // the error in the worker's box, 0 for none
        QTest::addColumn<QString>("reported");  // the state line of the report after, empty for none
        QTest::addColumn<DWORD>("after");
        const auto row = [](const char* name, const char* button, const char* mode, bool disabled, DWORD from,
                            const char* verdict, DWORD boxFor, const char* reported, DWORD after) {
            QTest::newRow(name) << QString(button) << QString(mode) << disabled << from << QString(verdict) << boxFor
                                << QString(reported) << after;
        };
        using namespace testservice;
        row("start", "Start", normal, false, SERVICE_STOPPED, "Successfully started.\n", 0, "  Running",
            SERVICE_RUNNING);
        row("start, disabled", "Start", normal, true, SERVICE_STOPPED, "Unknown Error (Errorcode: 1)\n",
            ERROR_SERVICE_DISABLED, "", SERVICE_STOPPED);
        row("stop", "Stop", normal, false, SERVICE_RUNNING, "Successfully stopped.\n", 0, "  Stopped", SERVICE_STOPPED);
        row("stop, not accepted", "Stop", noStop, false, SERVICE_RUNNING, "Unknown Error (Errorcode: 1)\n",
            ERROR_INVALID_SERVICE_CONTROL, "", SERVICE_RUNNING);
        row("pause", "Pause", normal, false, SERVICE_RUNNING, "Successfully paused.\n", 0, "  Paused", SERVICE_PAUSED);
        row("pause, not accepted", "Pause", noPause, false, SERVICE_RUNNING, "Error: Pausing not supported.\n", 0, "",
            SERVICE_RUNNING);
        row("continue", "Continue", normal, false, SERVICE_PAUSED, "Successfully continued.\n", 0, "  Running",
            SERVICE_RUNNING);
        row("continue, not accepted", "Continue", noContinue, false, SERVICE_PAUSED,
            "Unknown Error (Errorcode: 9)\n", 0, "", SERVICE_PAUSED);
    }
    void eachButtonOnAServiceThatAcceptsOrRefusesIt() {
        QFETCH(QString, button);
        QFETCH(QString, mode);
        QFETCH(bool, disabled);
        QFETCH(DWORD, from);
        QFETCH(QString, verdict);
        QFETCH(DWORD, boxFor);
        QFETCH(QString, reported);
        QFETCH(DWORD, after);
        const std::string displayName = std::string("Operations: ") + QTest::currentDataTag();
        std::string suffix = QTest::currentDataTag();
        std::erase_if(suffix, [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); });
        TestService service("Op" + suffix, mode.toLatin1().constData(),
                            displayed(displayName, disabled ? SERVICE_DISABLED : SERVICE_DEMAND_START));
        QVERIFY2(service.created(), qPrintable(QString::number(service.creationError())));
        QVERIFY(bring(service, from));
        const QString firstLine = firstLineOf.value(button).arg(service.name().c_str());

        QServiceTool tool;
        WindowControls c(tool);
        QVERIFY(highlight(c, service));
        QVERIFY2(c.enabledOperations().contains(button), qPrintable(c.text()));
        c.timeout->setValue(timeoutSeconds);
        Transcript transcript(c.output);
        // The box is answered once the window has counted down a step: it waited with the box open.
        BoxAnswerer boxes(BoxAnswerer::Answer::WhenLetGo);
        QObject::connect(c.output, &QPlainTextEdit::textChanged, c.output, [&] {
            if (c.output->toPlainText().contains("  Remaining: "))
                boxes.letGo();
        });

        buttonOf(c, button)->click();

        const QString printed = transcript.operation(firstLine);
        QCOMPARE(printed, expectedOperation(printed, firstLine, timeoutSeconds, verdict));
        if (reported.isEmpty())
            QCOMPARE(c.text(), printed);
        else
            QCOMPARE(c.lines(), reportOn(service, displayName, reported));
        QCOMPARE(service.state(), after);
        const std::vector<SeenBox> shown = boxes.boxes();
        if (!boxFor) {
            QCOMPARE(shown.size(), std::size_t(0));
            return;
        }
        QCOMPARE(shown.size(), std::size_t(1));
        QCOMPARE(shown[0].caption, std::string("Error"));
        QCOMPARE(shown[0].text, systemText(boxFor));
        QVERIFY(shown[0].thread != GetCurrentThreadId());  // the worker's, not the window's
        QVERIFY2(printed.contains("  Remaining: "), "the window counted on while the box was open");
        QVERIFY(!stillOnScreen(shown[0].window));
    }
};

QTEST_MAIN(OperationsOnWineTest)
#include "operations_test.moc"
