// The window as it opens: controls, list, first report, and the enumeration's failures.
#include "tests/support/sim/simulated_system.h"
#include "tests/support/common/window_controls.h"

#include <QFontDatabase>
#include <QMetaMethod>
#include <QTest>
#include <QTextDocument>

#include <functional>

namespace {

sim::Service running(std::string name, std::string displayName = "A service") {
    sim::Service service{std::move(name), std::move(displayName)};
    service.state = SERVICE_RUNNING;
    return service;
}

// Runs `seen` when a QServiceTool is first shown, whoever shows it: the test, or its constructor.
class FirstShow : public QObject {
public:
    explicit FirstShow(std::function<void(QServiceTool&)> seen) : seen_(std::move(seen)) {
        qApp->installEventFilter(this);
    }
    bool shown = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (auto* tool = qobject_cast<QServiceTool*>(watched); tool && !shown && event->type() == QEvent::Show) {
            shown = true;
            seen_(*tool);
        }
        return false;
    }

private:
    std::function<void(QServiceTool&)> seen_;
};

} // namespace

class ConstructionTest : public QObject {
    Q_OBJECT

private slots:
    void windowAndTimeoutBox() {
        sim::SimulatedSystem system({running("alpha")});
        // A default font of a size that QFont("Verdana") would not keep (it sets 12 pt).
        QFont platformDefault = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        platformDefault.setPointSizeF(9.5);
        QApplication::setFont(platformDefault);
        QServiceTool tool(nullptr, "QServiceTool");
        WindowControls c(tool);

        QCOMPARE(tool.objectName(), QString("QServiceTool"));
        QCOMPARE(tool.windowTitle(), QString("Varnok (Qt-based)"));
        QVERIFY(tool.isWindow());
        QCOMPARE(tool.size(), QSize(420, 315));
        QCOMPARE(tool.minimumSize(), QSize(420, 315));
        QCOMPARE(tool.maximumSize(), QSize(420, 315));
        tool.resize(600, 500);
        QCOMPARE(tool.size(), QSize(420, 315));

        QCOMPARE(c.timeout->minimum(), 1);
        QCOMPARE(c.timeout->maximum(), 60);
        QCOMPARE(c.timeout->singleStep(), 1);
        QCOMPARE(c.timeout->value(), 3);

        QCOMPARE(QApplication::font().family(), QString("Verdana"));
        // Only the family changed.
        QCOMPARE(QApplication::font().pointSizeF(), 9.5);
        QCOMPARE(QApplication::font().weight(), platformDefault.weight());
        QCOMPARE(QApplication::font().style(), platformDefault.style());
        QCOMPARE(tool.font().pointSizeF(), 9.5);
        QCOMPARE(tool.font().family(), QString("Verdana"));
        for (const QWidget* child : tool.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            QCOMPARE(child->font().family(), QString("Verdana"));
    }

    void controls_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("toolTip");
        QTest::newRow("service list") << "list" << QRect(5, 5, 135, 305) << "Known Services";
        QTest::newRow("timeout box") << "timeout" << QRect(145, 5, 85, 20) << "Timeout in seconds\ne.g. 3 (seconds)";
        QTest::newRow("Start") << "Start" << QRect(235, 5, 85, 20) << "Start Service";
        QTest::newRow("Stop") << "Stop" << QRect(325, 5, 85, 20) << "Stop Service";
        QTest::newRow("Update Info") << "Update Info" << QRect(145, 30, 85, 20) << "Show Information about Service";
        QTest::newRow("Pause") << "Pause" << QRect(235, 30, 85, 20) << "Pause Service";
        QTest::newRow("Continue") << "Continue" << QRect(325, 30, 85, 20) << "Continue Service";
        QTest::newRow("output area") << "output" << QRect(145, 55, 270, 255) << "Output Area";
    }
    void controls() {
        QFETCH(QString, control);
        QFETCH(QRect, geometry);
        QFETCH(QString, toolTip);
        sim::SimulatedSystem system({running("alpha")});
        QServiceTool tool;
        WindowControls c(tool);
        const std::map<QString, QWidget*> widgets{
            {"list", c.list},     {"timeout", c.timeout}, {"Start", c.start},       {"Stop", c.stop},
            {"Update Info", c.info}, {"Pause", c.pause},  {"Continue", c.resume}, {"output", c.output},
        };
        QWidget* widget = widgets.at(control);
        QVERIFY(widget);
        QCOMPARE(widget->parentWidget(), &tool);
        QCOMPARE(widget->geometry(), geometry);
        QCOMPARE(widget->toolTip(), toolTip);
        QVERIFY(!widget->isHidden());
        QVERIFY(widget == c.output || widget->objectName().isEmpty());
        QCOMPARE(tool.findChildren<QPushButton*>().size(), 5);
    }

    void framesAndOutputSettings() {
        sim::SimulatedSystem system({running("alpha")});
        QServiceTool tool;
        WindowControls c(tool);
        for (const QFrame* frame : {static_cast<QFrame*>(c.list), static_cast<QFrame*>(c.output)}) {
            QCOMPARE(frame->frameShape(), QFrame::Panel);
            QCOMPARE(frame->frameShadow(), QFrame::Plain);
            QCOMPARE(frame->lineWidth(), 1);
        }
        QVERIFY(c.output->isReadOnly());
        QCOMPARE(c.output->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        QCOMPARE(c.output->document()->documentMargin(), 4.0);  // still after the report cleared it
    }

    void slotsOfTheMetaObject() {
        const QMetaObject& meta = QServiceTool::staticMetaObject;
        QCOMPARE(meta.className(), "QServiceTool");
        QCOMPARE(meta.superClass(), &QWidget::staticMetaObject);
        QStringList own;
        for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
            QCOMPARE(meta.method(i).methodType(), QMetaMethod::Slot);
            QCOMPARE(meta.method(i).access(), QMetaMethod::Public);
            own.append(QString::fromLatin1(meta.method(i).methodSignature()));
        }
        QCOMPARE(own, QStringList({"startService()", "stopService()", "pauseService()", "continueService()",
                                   "infoService(int)", "infoService()", "appendText(QString)"}));
        QCOMPARE(meta.propertyCount(), meta.propertyOffset());
        QCOMPARE(meta.enumeratorCount(), meta.enumeratorOffset());
        QCOMPARE(meta.classInfoCount(), meta.classInfoOffset());
    }

    void listHoldsTheManagersNamesInItsOrder() {
        std::string latin1;
        for (int byte = 0x80; byte <= 0xFF; ++byte)
            latin1 += static_cast<char>(byte);
        sim::SimulatedSystem system({running("zeta"), running("alpha"), running("M" + latin1), running("beta")});
        QServiceTool tool;
        WindowControls c(tool);

        QCOMPARE(c.names(), QStringList({"zeta", "alpha", QString::fromLatin1("M" + latin1), "beta"}));
        const QByteArray back = c.name(2).toLatin1();
        QCOMPARE(back, QByteArray::fromStdString("M" + latin1));
        QVERIFY(system.boxes().shown().empty());
        QCOMPARE(system.manager().openConnections(), 0);  // every handle closed again
        QCOMPARE(system.manager().openServices(), 0);

        // The name reaches the manager with the same bytes.
        system.manager().clearCalls();
        c.highlight(2);
        QCOMPARE(system.manager().count("OpenService M" + latin1), 1);
        QCOMPARE(c.lines().at(6), QString("  Running"));
    }

    void aServiceInstalledAfterStartUpDoesNotJoinTheList() {
        sim::SimulatedSystem system({running("alpha"), running("beta")});
        QServiceTool tool;
        WindowControls c(tool);
        system.manager().add(running("late", "Installed later"));
        c.highlight(1);
        c.info->click();
        c.start->click();
        QCOMPARE(c.names(), QStringList({"alpha", "beta"}));
        QCOMPARE(system.manager().count("EnumServicesStatus"), 1);  // read once, at start-up
    }

    void firstReportIsPrintedBeforeTheWindowIsShown() {
        sim::Service stopped{"first", "First service"};
        sim::SimulatedSystem system({stopped, running("second")});
        QString textWhenShown;
        const FirstShow firstShow([&](QServiceTool& shown) {
            // Null while the constructor has not yet made it.
            const auto* output = shown.findChild<QPlainTextEdit*>("m_mleOutput");
            textWhenShown = output ? output->toPlainText() : "(no output area yet)";
        });
        QServiceTool tool;
        WindowControls c(tool);
        tool.show();  // as main does, once the constructor has returned
        QVERIFY(firstShow.shown);
        QCOMPARE(textWhenShown, c.text());  // the report stood there already
        QCOMPARE(c.currentRow(), 0);
        QVERIFY(c.isSelected(0));
        QCOMPARE(c.lines().first(), QString("Information about \"first\":"));
        QVERIFY(c.text().contains("  Stopped"));
        QCOMPARE(c.enabledOperations(), QStringList({"Start"}));
        QVERIFY(c.info->isEnabled());
    }

    void emptyManager() {
        sim::SimulatedSystem system;
        QServiceTool tool;
        WindowControls c(tool);
        QCOMPARE(c.count(), 0);
        QCOMPARE(c.currentRow(), -1);
        QCOMPARE(c.text(), QString());
        QCOMPARE(c.enabledOperations(), QStringList({"Start", "Stop", "Pause", "Continue"}));
        QVERIFY(c.info->isEnabled());
        QVERIFY(system.boxes().shown().empty());

        c.info->click();
        QCOMPARE(c.text(), QString("Information about \"\":\n"));
        const auto boxes = system.boxes().shown();
        QCOMPARE(boxes.size(), std::size_t(1));
        QCOMPARE(boxes[0].text, std::string("The service name is invalid.\n"));
        QCOMPARE(boxes[0].caption, std::string("Error"));
        QCOMPARE(c.enabledOperations(), QStringList({"Start", "Stop", "Pause", "Continue"}));
    }

    void enumerationFailureIsOneBoxDuringConstruction_data() {
        QTest::addColumn<bool>("unreachable");
        QTest::addColumn<QString>("boxText");
        QTest::newRow("listing refused") << false << "Access is denied.\n";
        // No manager at all: the list stays empty for good, and the box says so.
        QTest::newRow("manager unreachable") << true
                                             << "The service manager cannot be reached.\nThe bus is down.\n"
                                                "No services are listed until the tool is started again, once the "
                                                "manager can be reached.";
    }
    void enumerationFailureIsOneBoxDuringConstruction() {
        QFETCH(bool, unreachable);
        QFETCH(QString, boxText);
        sim::SimulatedSystem system({running("alpha"), running("beta")});
        if (unreachable)
            system.manager().refuseConnect(RPC_S_SERVER_UNAVAILABLE, "The bus is down.");
        else
            system.manager().refuseListing(ERROR_ACCESS_DENIED);
        std::size_t boxesWhenShown = 0;
        const FirstShow firstShow([&](QServiceTool&) { boxesWhenShown = system.boxes().shown().size(); });
        QServiceTool tool;
        WindowControls c(tool);
        tool.show();
        QVERIFY(firstShow.shown);
        QCOMPARE(boxesWhenShown, std::size_t(1));  // shown before the window was

        const auto boxes = system.boxes().shown();
        QCOMPARE(boxes.size(), std::size_t(1));
        QCOMPARE(QString::fromStdString(boxes[0].text), boxText);
        QCOMPARE(boxes[0].caption, std::string("Error"));
        QCOMPARE(boxes[0].style, UINT(MB_OK | MB_ICONEXCLAMATION));
        QCOMPARE(c.count(), 0);  // the failed call reported no records
        QCOMPARE(c.text(), QString());
        QCOMPARE(system.manager().openConnections(), 0);
        QCOMPARE(system.manager().openServices(), 0);
        if (unreachable) {
            // "Update Info" on that empty list says why it is empty, and tries no connection again.
            system.manager().refuseConnect(ERROR_SUCCESS, {});
            c.info->click();
            const auto after = system.boxes().shown();
            QCOMPARE(after.size(), std::size_t(2));
            QCOMPARE(QString::fromStdString(after[1].text),
                     QString("The handle is invalid.\nNo manager was opened when the tool started. No services are "
                             "listed until the tool is started again, once the manager can be reached."));
        }
    }

    void everyServiceIsListedHoweverManyThereAre() {
        // About 880 kB of records and texts: the first call's 36000 bytes hold fewer than 100.
        std::vector<sim::Service> services;
        QStringList expected;
        for (int i = 0; i < 2000; ++i) {
            const std::string name = "service-" + std::to_string(i) + "-" + std::string(200, 'n');
            services.push_back(running(name, std::string(200, 'd')));
            expected.append(QString::fromStdString(name));
        }
        sim::SimulatedSystem system(std::move(services));
        QServiceTool tool;
        WindowControls c(tool);
        QCOMPARE(c.names(), expected);
        QVERIFY(system.boxes().shown().empty());
        QCOMPARE(c.lines().at(3), QString("  " + QString(200, 'd')));  // the table's display name
    }

    void appendedTextsAreParagraphs() {
        sim::SimulatedSystem system;
        QServiceTool tool;
        WindowControls c(tool);
        tool.appendText("one");
        tool.appendText("two\n");
        tool.appendText("<b>three</b> &amp;");
        QCOMPARE(c.text(), QString("one\ntwo\n\n<b>three</b> &amp;"));
    }
};

QTEST_MAIN(ConstructionTest)
#include "construction_test.moc"
