// The window on a sandboxed systemd: the sandbox of a test class, with its message boxes recorded.
#pragma once

#include "tests/support/sim/message_boxes.h"
#include "tests/systemd/sandbox.h"
#include "tests/support/common/window_text.h"

#include <QString>

#include <memory>

namespace systemd_window {

// A sandbox for the tests of one class, with message boxes recorded instead of shown, so that
// none blocks a test. Empty `error` when it came up.
class WindowSandbox {
public:
    explicit WindowSandbox(const sandbox::Options& options);
    ~WindowSandbox();
    WindowSandbox(const WindowSandbox&) = delete;
    WindowSandbox& operator=(const WindowSandbox&) = delete;

    bool up() const { return sandbox_ != nullptr; }
    bool unsupported() const { return unsupported_; }  // the host cannot provide it: skip
    const QString& error() const { return error_; }
    sim::MessageBoxes& boxes() { return boxes_; }
    sandbox::Sandbox& sandbox() { return *sandbox_; }  // once up

private:
    std::unique_ptr<sandbox::Sandbox> sandbox_;
    sim::MessageBoxes boxes_;
    QString error_;
    bool unsupported_ = false;
};

} // namespace systemd_window
