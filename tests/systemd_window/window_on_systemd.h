// The window on a sandboxed systemd: the sandbox of a test class, the tool on it with a unit
// highlighted, and the lines an operation printed before a fresh report replaced them.
#pragma once

#include "tests/support/message_boxes.h"
#include "tests/systemd/sandbox.h"
#include "tests/window/window_controls.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace systemd_window {

// A sandbox for the tests of one class, with message boxes recorded instead of shown, so that
// none blocks a test. Empty `error` when it came up.
class Session {
public:
    explicit Session(const sandbox::Options& options);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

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

// Every text the output area held, one entry per change.
class Transcript {
public:
    explicit Transcript(QPlainTextEdit* output);
    // The last text that began with `firstLine`: the operation's lines just before a report
    // cleared them, or all of them where none did.
    QString operation(const QString& firstLine) const;

private:
    QStringList texts_;
};

// What an operation prints: its first line, the countdown from `timeout` for as many steps as
// `printed` shows (the manager decides how long a worker waits), then `verdict`.
QString expectedOperation(const QString& printed, const QString& firstLine, int timeout, const QString& verdict);

// The report on `name`, line by line, with its display name and state line ("  Running").
QStringList report(const QString& name, const QString& description, const QString& state);

// Highlights `name` in the tool's list and reports on it afresh; false if it is not listed.
bool highlight(WindowControls& controls, const QString& name);

} // namespace systemd_window
