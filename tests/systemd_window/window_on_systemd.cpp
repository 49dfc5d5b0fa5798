#include "tests/systemd_window/window_on_systemd.h"

#include "winapi/seams.h"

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

} // namespace systemd_window
