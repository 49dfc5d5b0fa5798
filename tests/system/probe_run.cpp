#include "tests/system/probe_run.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <cstdlib>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace system_sandbox {
namespace {

using Clock = std::chrono::steady_clock;

// What the probe's environment keeps of ours: the sanitizers' settings.
constexpr const char* passedOn[] = {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"};

void closeIfOpen(int& fd) {
    if (fd >= 0)
        close(fd);
    fd = -1;
}

} // namespace

char* toString(const Box& box) {
    return QTest::toString("[" + box.caption + "] " + box.text);
}

Options probeOptions() {
    Options options;
    options.bindReadOnly.push_back(VARNOK_SYSTEM_PROBE_DIR);
    // ThreadSanitizer's suppressions must be readable where the probe runs.
    if (const char* tsan = std::getenv("TSAN_OPTIONS")) {
        const std::string settings = tsan;
        const auto at = settings.find("suppressions=");
        if (at != std::string::npos) {
            const std::string file = settings.substr(at + 13, settings.find(':', at) - at - 13);
            options.bindReadOnly.push_back(file.substr(0, file.rfind('/')));
        }
    }
    return options;
}

ProbeRun::ProbeRun(const SystemSandbox& sandbox, const QStringList& arguments, ProbeOptions options) {
    std::vector<std::string> words{script(), "run", sandbox.state()};
    if (options.asUser)
        words.push_back("--user");
    if (options.agent)
        words.push_back("--agent");
    words.insert(words.end(), {"--env", "QT_QPA_PLATFORM=offscreen"});
    for (const char* name : passedOn)
        if (const char* value = std::getenv(name))
            words.insert(words.end(), {"--env", std::string(name) + "=" + value});
    words.insert(words.end(), {"--", VARNOK_SYSTEM_PROBE});
    for (const QString& argument : arguments)
        words.push_back(argument.toStdString());
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return;
    std::string terminalName;
    if (options.agent) {
        terminal_fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (terminal_fd_ < 0 || grantpt(terminal_fd_) != 0 || unlockpt(terminal_fd_) != 0) {
            closeIfOpen(terminal_fd_);
            close(out[0]);
            close(out[1]);
            return;
        }
        terminalName = ptsname(terminal_fd_);
        terminalHeld_ = open(terminalName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    pid_ = fork();
    if (pid_ == 0) {
        // Only what is safe between fork and exec. A group of its own either way, so that one
        // kill ends the probe, the agent and whatever else it started.
        int in = -1;
        if (options.agent) {
            setsid();
            in = open(terminalName.c_str(), O_RDWR);  // the session's controlling terminal
            ioctl(in, TIOCSCTTY, 0);
        } else {
            setpgid(0, 0);
            in = open("/dev/null", O_RDONLY);
        }
        dup2(in, STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    if (pid_ < 0) {
        close(out[0]);
        closeIfOpen(terminal_fd_);
        closeIfOpen(terminalHeld_);
        return;
    }
    records_ = out[0];
    fcntl(records_, F_SETFL, O_NONBLOCK);
    if (terminal_fd_ >= 0)
        fcntl(terminal_fd_, F_SETFL, O_NONBLOCK);
}

ProbeRun::~ProbeRun() {
    if (pid_ > 0 && status_ == -1) {
        kill(-pid_, SIGKILL);
        waitpid(pid_, &status_, 0);
    }
    closeIfOpen(records_);
    closeIfOpen(terminal_fd_);
    closeIfOpen(terminalHeld_);
}

void ProbeRun::readAvailable(int timeoutMs) {
    pollfd fds[2] = {{records_, POLLIN, 0}, {terminal_fd_, POLLIN, 0}};
    if (poll(fds, 2, timeoutMs) <= 0)
        return;
    char buffer[4096];
    if (records_ >= 0 && fds[0].revents) {
        ssize_t got;
        while ((got = read(records_, buffer, sizeof buffer)) > 0)
            pending_.append(buffer, static_cast<std::size_t>(got));
        if (got == 0)
            closeIfOpen(records_);  // every writer has gone
        parseLines();
    }
    if (terminal_fd_ >= 0 && fds[1].revents) {
        ssize_t got;
        while ((got = read(terminal_fd_, buffer, sizeof buffer)) > 0)
            terminal_.append(buffer, static_cast<std::size_t>(got));
        if (got == 0)
            closeIfOpen(terminal_fd_);
    }
}

void ProbeRun::parseLines() {
    for (auto end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n')) {
        const QJsonDocument line = QJsonDocument::fromJson(QByteArray::fromStdString(pending_.substr(0, end)));
        pending_.erase(0, end + 1);
        if (line.isObject())
            parsed_.append(line.object());
    }
}

bool ProbeRun::waitFor(const std::function<bool()>& condition, std::chrono::milliseconds bound) {
    const auto deadline = Clock::now() + bound;
    for (;;) {
        if (condition())
            return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || records_ < 0)  // no more is coming
            return false;
        readAvailable(static_cast<int>(std::min<long long>(left.count(), 50)));
    }
}

bool ProbeRun::finish(std::chrono::milliseconds bound) {
    if (pid_ <= 0)
        return false;
    const auto deadline = Clock::now() + bound;
    while (status_ == -1) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            status_ = status;
            break;
        }
        if (Clock::now() > deadline) {
            kill(-pid_, SIGKILL);
            waitpid(pid_, &status_, 0);
            return false;
        }
        readAvailable(20);
    }
    // What it printed last, up to the end of its output.
    while (records_ >= 0 && Clock::now() < deadline + std::chrono::seconds(2))
        readAvailable(20);
    return WIFEXITED(status_) && WEXITSTATUS(status_) == 0;
}

void ProbeRun::type(const std::string& text) {
    if (terminal_fd_ >= 0)
        [[maybe_unused]] const auto written = write(terminal_fd_, text.data(), text.size());
}

QStringList ProbeRun::texts() const {
    QStringList all;
    for (const auto& record : parsed_)
        if (record.contains("text"))
            all.append(record["text"].toString());
    return all;
}

QList<Box> ProbeRun::boxes() const {
    QList<Box> all;
    for (const auto& record : parsed_)
        if (record.contains("box"))
            all.append({record["box"]["caption"].toString(), record["box"]["text"].toString()});
    return all;
}

QJsonObject ProbeRun::end() const {
    for (auto record = parsed_.rbegin(); record != parsed_.rend(); ++record)
        if (record->contains("end"))
            return (*record)["end"].toObject();
    return {};
}

QString ProbeRun::operation(const QString& firstLine) const {
    const QStringList all = texts();
    for (auto text = all.rbegin(); text != all.rend(); ++text)
        if (text->startsWith(firstLine))
            return *text;
    return {};
}

QString ProbeRun::diagnosis() const {
    QString text = QString("probe exit status %1\n").arg(status_);
    if (!terminal_.empty())
        text += "terminal:\n" + QString::fromStdString(terminal_) + "\n";
    for (const auto& record : parsed_)
        text += QJsonDocument(record).toJson(QJsonDocument::Compact) + "\n";
    return text;
}

int countdownSteps(const QString& text) {
    return static_cast<int>(text.count(QRegularExpression("^  Remaining: ", QRegularExpression::MultilineOption)));
}

QStringList strings(const QJsonValue& value) {
    QStringList all;
    for (const auto& item : value.toArray())
        all.append(item.toString());
    return all;
}

} // namespace system_sandbox
