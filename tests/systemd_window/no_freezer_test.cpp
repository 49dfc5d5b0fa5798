// The window on a systemd whose freezer is not available (cgroup v1 in view).
#include "tests/fixtures/systemd/layer.h"
#include "tests/fixtures/systemd_window/window_on_systemd.h"

#include <QTest>

using namespace systemd_window;

class WindowOnSystemdWithoutFreezerTest : public QObject {
    Q_OBJECT

    std::unique_ptr<WindowSandbox> fixture_;

private slots:
    void initTestCase() {
        sandbox::Options options;
        options.noFreezer = true;
        bringUp(fixture_, options);
    }
    void cleanupTestCase() { fixture_.reset(); }

    void pausingIsNotSupportedAndTheUnitRunsOn() {
        const QString sleeper = "varnok-test-sleep.service";
        const std::string failure = layer::reach(sleeper.toStdString(), SERVICE_RUNNING);
        QVERIFY2(failure.empty(), failure.c_str());
        QServiceTool tool;
        WindowControls c(tool);
        QVERIFY(highlight(c, sleeper));
        QVERIFY2(c.pause->isEnabled(), qPrintable(c.text()));  // the report cannot know
        c.timeout->setValue(10);

        c.pause->click();

        QCOMPARE(c.text(), "Pausing " + sleeper + " ...\nError: Pausing not supported.\n");
        QCOMPARE(layer::Service(sleeper.toStdString()).state(), DWORD(SERVICE_RUNNING));
        QCOMPARE(fixture_->boxes().shown().size(), std::size_t(0));
        QVERIFY(layer::reach(sleeper.toStdString(), SERVICE_STOPPED).empty());
    }
};

QTEST_MAIN(WindowOnSystemdWithoutFreezerTest)
#include "no_freezer_test.moc"
