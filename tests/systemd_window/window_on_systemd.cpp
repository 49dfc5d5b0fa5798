#include "tests/systemd_window/window_on_systemd.h"

#include "tests/systemd/layer.h"
#include "win32/seams.h"

#include <QTest>

namespace systemd_window {

WindowSandbox::WindowSandbox(const sandbox::Options& options) {
    std::string error;
    sandbox_ = sandbox::Sandbox::up(options, error, unsupported_);
    if (!sandbox_) {
        error_ = QString::fromStdString(error);
        return;
    }
    sandbox_->useBus();
    win32::seams::installMessageBoxHandler([this](const auto& call) { return boxes_.show(call); });
}

WindowSandbox::~WindowSandbox() {
    win32::seams::installMessageBoxHandler(nullptr);
    sandbox_.reset();  // down: the manager and every process of its cgroup, by PID
}

sandbox::Options testUnits() {
    sandbox::Options options;
    options.units.push_back(VARNOK_WINDOW_UNITS_DIR);
    options.units.push_back(VARNOK_SYSTEMD_UNITS_DIR);
    return options;
}

void bringUp(std::unique_ptr<WindowSandbox>& fixture, const sandbox::Options& options) {
    fixture = std::make_unique<WindowSandbox>(options);
    if (fixture->unsupported())
        QSKIP(qPrintable(fixture->error()));
    QVERIFY2(fixture->up(), qPrintable(fixture->error()));
}

bool reach(const QString& unit, DWORD state) {
    const std::string failure = layer::reach(unit.toStdString(), state);
    if (!failure.empty())
        qWarning("%s", failure.c_str());
    return failure.empty();
}

} // namespace systemd_window
