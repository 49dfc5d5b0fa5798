// The tool's own code, as whoever runs it, on the manager where sd-bus finds the system bus: the
// window through its controls, or one call of the layer. The system tests run it inside the
// system sandbox as the test user or as root, and compare what it saw. It prints JSON objects,
// one a line, as they happen:
//   {"text": ...}                             the output area, whenever it changed
//   {"box": {"caption": ..., "text": ...}}    a message box, as it was shown (it returns OK)
//   {"end": {...}}                            what the command found at its end
//
//   varnok-system-probe list                        every service, highlighted in turn
//   varnok-system-probe click BUTTON UNIT TIMEOUT [CALL_TIMEOUT]
//                                       one button on one unit, the timeout in seconds; the manager
//                                       given CALL_TIMEOUT ms to answer what polkit does not hold
//   varnok-system-probe layer start|stop|pause|continue UNIT
#include "tests/systemd/layer.h"
#include "tests/systemd_window/window_on_systemd.h"
#include "winapi/seams.h"
#include "backends/systemd/bus.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPlainTextEdit>

#include <cstdio>
#include <mutex>

namespace {

std::mutex printing;

void print(const char* key, const QJsonValue& value) {
    const QByteArray line = QJsonDocument(QJsonObject{{key, value}}).toJson(QJsonDocument::Compact) + '\n';
    const std::lock_guard lock(printing);  // boxes come from worker threads
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
    std::fflush(stdout);  // a test watches the countdown as it runs
}

int usage() {
    std::fprintf(stderr, "usage: varnok-system-probe list | click BUTTON UNIT TIMEOUT [CALL_TIMEOUT] | "
                         "layer OPERATION UNIT\n");
    return 2;
}

int list() {
    QServiceTool tool;
    WindowControls controls(tool);
    const QStringList names = controls.names();
    QJsonArray reports;
    for (const QString& name : names) {
        highlight(controls, name);
        reports.append(controls.text());
    }
    print("end", QJsonObject{{"names", QJsonArray::fromStringList(names)}, {"reports", reports}});
    return 0;
}

int click(const QString& caption, const QString& unit, int timeout) {
    QServiceTool tool;
    WindowControls controls(tool);
    QPushButton* button = nullptr;
    for (QPushButton* candidate : {controls.start, controls.stop, controls.pause, controls.resume})
        if (candidate->text() == caption)
            button = candidate;
    if (!button || !highlight(controls, unit)) {
        std::fprintf(stderr, "no button %s or no unit %s\n", qPrintable(caption), qPrintable(unit));
        return 2;
    }
    const QStringList enabledBefore = controls.enabledOperations();
    controls.timeout->setValue(timeout);
    QObject::connect(controls.output, &QPlainTextEdit::textChanged, controls.output,
                     [&] { print("text", controls.text()); });
    button->click();
    print("end", QJsonObject{{"enabledBefore", QJsonArray::fromStringList(enabledBefore)},
                             {"text", controls.text()},
                             {"enabled", QJsonArray::fromStringList(controls.enabledOperations())}});
    return 0;
}

int layerCall(const QString& operation, const QString& unit) {
    layer::Service service(unit.toStdString());
    DWORD error = service.error();
    std::string message = layer::errorText(error);
    if (service) {
        if (operation == "start")
            error = service.start();
        else if (operation == "stop")
            error = service.control(SERVICE_CONTROL_STOP);
        else if (operation == "pause")
            error = service.control(SERVICE_CONTROL_PAUSE);
        else if (operation == "continue")
            error = service.control(SERVICE_CONTROL_CONTINUE);
        else
            return usage();
        message = error ? layer::errorText(error) : std::string();  // the reason goes with the last error
    }
    print("end", QJsonObject{{"opened", bool(service)},
                             {"error", qint64(error)},
                             {"message", QString::fromStdString(message)}});
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    win32::seams::installMessageBoxHandler([](const win32::seams::MessageBoxCall& call) {
        print("box", QJsonObject{{"caption", QString::fromStdString(call.caption)},
                                 {"text", QString::fromStdString(call.text)}});
        return IDOK;
    });
    const QStringList arguments = application.arguments().mid(1);
    if (arguments.size() == 1 && arguments[0] == "list")
        return list();
    if ((arguments.size() == 4 || arguments.size() == 5) && arguments[0] == "click") {
        if (arguments.size() == 5)
            win32::systemd::setCallTimeout(arguments[4].toUInt());
        return click(arguments[1], arguments[2], arguments[3].toInt());
    }
    if (arguments.size() == 3 && arguments[0] == "layer")
        return layerCall(arguments[1], arguments[2]);
    return usage();
}
