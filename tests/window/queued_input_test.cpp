// Input that reaches the window while an operation runs: real clicks of the X server's pointer
// (xdotool, through the XTEST extension) on a virtual display of the test's own (Xvfb), made
// during the countdown on a disabled "Stop" and on "Update Info". Once the verdict is there they
// are dropped, not replayed; a click after it works as always. Skipped without Xvfb or xdotool.
#include "tests/support/sim/simulated_system.h"
#include "tests/support/common/window_text.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Runs `argv` and waits up to `seconds` for it; its exit code, or -1 (then it is killed, by PID).
int runBounded(std::vector<std::string> argv, int seconds) {
    std::vector<char*> args;
    for (auto& argument : argv)
        args.push_back(argument.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        return -1;
    for (int waited = 0; waited < seconds * 100; ++waited) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

// A virtual X display for this process: up before the application object, down by its PID, and
// with the process should it be killed.
class VirtualDisplay {
public:
    VirtualDisplay() {
        int pipe[2];
        if (pipe2(pipe, O_CLOEXEC) != 0)
            return;
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            // Gone with the test, however it ends (a timeout's SIGKILL included).
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent)
                _exit(1);
            const int null = open("/dev/null", O_WRONLY);
            if (dup2(pipe[1], 3) < 0 || null < 0 || dup2(null, STDERR_FILENO) < 0)  // -displayfd 3
                _exit(1);
            execlp("Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "800x600x24", nullptr);
            _exit(127);
        }
        close(pipe[1]);
        char number[16] = {};
        pollfd ready{pipe[0], POLLIN, 0};
        if (pid_ > 0 && poll(&ready, 1, 10000) == 1 && read(pipe[0], number, sizeof number - 1) > 0) {
            display_ = ":" + std::string(number, std::strcspn(number, "\n"));
            setenv("DISPLAY", display_.c_str(), 1);
        }
        close(pipe[0]);
    }
    ~VirtualDisplay() {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGTERM);
        for (int waited = 0; waited < 300 && waitpid(pid_, nullptr, WNOHANG) != pid_; ++waited)
            usleep(10000);
        if (kill(pid_, 0) == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;
    bool up() const { return !display_.empty(); }

private:
    pid_t pid_ = 0;
    std::string display_;
};

// A click of the X server's pointer in the middle of `widget`, as a user makes it.
bool clickOn(QWidget* widget) {
    const QPoint at = widget->mapToGlobal(widget->rect().center());
    return runBounded({"xdotool", "mousemove", std::to_string(at.x()), std::to_string(at.y()), "click", "1"},
                      10) == 0;
}

sim::Service slowStart(const std::string& name) {
    sim::Service service{name, "Takes two seconds to start"};
    service.onStart = sim::Phase{SERVICE_START_PENDING, SERVICE_RUNNING, 3000, sim::Checkpoint::Rising, 2000};
    return service;
}

} // namespace

class QueuedInputTest : public QObject {
    Q_OBJECT

private slots:
    void clicksDuringAnOperationAreDroppedAndClicksAfterItAreNot() {
        sim::SimulatedSystem system({slowStart("svc")}, sim::Time::Real);
        QServiceTool tool;
        tool.move(0, 0);
        tool.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tool));
        WindowControls c(tool);
        c.timeout->setValue(5);
        QCOMPARE(c.enabledOperations(), QStringList{"Start"});
        QSignalSpy stops(c.stop, &QPushButton::clicked);
        QSignalSpy reports(c.info, &QPushButton::clicked);
        bool clicked = false;
        QObject::connect(c.output, &QPlainTextEdit::textChanged, c.output, [&] {
            if (!clicked && c.text().endsWith("  Remaining: 4 seconds ...")) {
                clicked = true;
                QVERIFY(clickOn(c.stop));  // disabled now, enabled once the service runs
                QVERIFY(clickOn(c.info));  // would wipe the verdict
            }
        });

        c.start->click();

        QVERIFY(clicked);
        QCOMPARE(c.lines(), report("svc", "Takes two seconds to start", "  Running"));
        QCOMPARE(c.enabledOperations(), (QStringList{"Stop", "Pause"}));
        QTest::qWait(500);  // the event loop runs: nothing comes of those clicks
        QCOMPARE(stops.count(), 0);
        QCOMPARE(reports.count(), 0);
        QCOMPARE(system.manager().count("ControlService svc 1"), 0);
        QCOMPARE(system.manager().state("svc"), DWORD(SERVICE_RUNNING));

        QVERIFY(clickOn(c.info));
        QTRY_COMPARE(reports.count(), 1);
        QCOMPARE(c.lines(), report("svc", "Takes two seconds to start", "  Running"));
    }
};

int main(int argc, char** argv) {
    const VirtualDisplay display;
    if (!display.up() || runBounded({"xdotool", "version"}, 10) != 0) {
        std::printf("SKIP: this test needs Xvfb and xdotool (scripts/install-deps test)\n");
        return 77;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    QueuedInputTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "queued_input_test.moc"
