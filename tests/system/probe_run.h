// One run of varnok-system-probe inside the system sandbox, as the test user or as root, watched
// while it runs: the records it prints, and, with a polkit agent, the agent's terminal, on which
// the test types the password.
#pragma once

#include "tests/system/system_sandbox.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <string>

#include <sys/types.h>

namespace system_sandbox {

struct Box {
    QString caption;
    QString text;
    bool operator==(const Box&) const = default;
};
char* toString(const Box& box);  // for QCOMPARE

// A sandbox in which the probe can run: its folder, and what the sanitizers read, seen inside.
Options probeOptions();

struct ProbeOptions {
    bool asUser = true;  // else as root
    bool agent = false;  // a polkit agent for the probe's process, on a terminal of the test's
};

class ProbeRun {
public:
    ProbeRun(const SystemSandbox& sandbox, const QStringList& arguments, ProbeOptions options = {});
    ~ProbeRun();  // a probe still running is killed, with its process group
    ProbeRun(const ProbeRun&) = delete;
    ProbeRun& operator=(const ProbeRun&) = delete;

    bool started() const { return pid_ > 0; }
    // Reads what comes until `condition` holds (true) or `bound` has passed (false).
    bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds bound);
    // Waits up to `bound` for the probe to end (true when it ended by itself, with exit code 0).
    bool finish(std::chrono::milliseconds bound);
    // What the agent has written on its terminal so far; writes `text` to it.
    const std::string& terminal() const { return terminal_; }
    void type(const std::string& text);

    // Every text the output area held, in order; the boxes shown; the command's end record.
    QStringList texts() const;
    QList<Box> boxes() const;
    QJsonObject end() const;
    // The last text that began with `firstLine`: the operation's lines before a report replaced them.
    QString operation(const QString& firstLine) const;
    // What went wrong, for a failure message: exit status, terminal, every record.
    QString diagnosis() const;

private:
    void readAvailable(int timeoutMs);
    void parseLines();

    pid_t pid_ = -1;
    int records_ = -1;  // the probe's stdout
    int terminal_fd_ = -1;   // the agent's terminal: its master side
    int terminalHeld_ = -1;  // and its other side, held open so that it reads on before the probe opens it
    int status_ = -1;
    std::string pending_;
    std::string terminal_;
    QList<QJsonObject> parsed_;
};

// The "Remaining" lines of the countdown in an operation's text.
int countdownSteps(const QString& text);

// A list of strings in a record, as the captions of the enabled buttons.
QStringList strings(const QJsonValue& value);

} // namespace system_sandbox
