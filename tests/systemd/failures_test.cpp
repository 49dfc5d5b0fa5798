// When the manager cannot be reached, hangs, dies or refuses: a code and a reason, promptly, and a
// thread terminated in a bus call ends.
#include "tests/fixtures/systemd/layer.h"
#include "tests/fixtures/systemd/other_user.h"
#include "sandbox_suite.h"
#include "service/workers.h"
#include "tests/support/common/eventually.h"
#include "tests/support/sim/message_boxes.h"

#include <atomic>
#include <filesystem>
#include <thread>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The kernel's id of the last thread that ran openAndQuery.
std::atomic<pid_t> lastThread{0};

// Waits up to `bound` for the thread to be gone from the process.
bool threadGone(pid_t thread, std::chrono::milliseconds bound) {
    return sim::eventually([&] { return !std::filesystem::exists("/proc/self/task/" + std::to_string(thread)); },
                           bound);
}

// A thread that opens `name` and queries it once; its exit code is the error (0: it read a state).
DWORD WINAPI openAndQuery(LPVOID name) {
    lastThread = gettid();
    layer::Service service(static_cast<const char*>(name));
    if (!service)
        return service.error();
    return service.state() ? 0 : service.error();
}

// Starts `routine`, lets it block for a while, terminates it and says how long it took to end.
struct Terminated {
    bool blocked = false;  // still running before the termination
    bool ended = false;
    DWORD exitCode = 0;
    std::chrono::milliseconds took{};
};
Terminated terminateWhileBlocked(LPTHREAD_START_ROUTINE routine, void* parameter) {
    Terminated result;
    HANDLE thread = CreateThread(nullptr, 0, routine, parameter, 0, nullptr);
    result.blocked = WaitForSingleObject(thread, 300) == WAIT_TIMEOUT;
    const auto before = Clock::now();
    TerminateThread(thread, terminatedExitCode);
    result.ended = WaitForSingleObject(thread, 5000) == WAIT_OBJECT_0;
    result.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - before);
    GetExitCodeThread(thread, &result.exitCode);
    CloseHandle(thread);
    return result;
}

// A unix socket that takes connections into its backlog and never says a word: a hung bus.
class SilentBus {
public:
    SilentBus() {
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path_ = "/tmp/varnok-silent-bus." + std::to_string(getpid());
        path_.copy(address.sun_path, sizeof address.sun_path - 1);
        unlink(path_.c_str());
        bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(fd_, 8);
    }
    ~SilentBus() {
        close(fd_);
        unlink(path_.c_str());
    }
    std::string address() const { return "unix:path=" + path_; }

private:
    int fd_;
    std::string path_;
};

TEST(SystemdFailures, AnUnreachableBusFailsTheManagerOpenWithAReason) {
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/varnok/bus", 1);
    const auto before = Clock::now();
    EXPECT_EQ(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS), nullptr);
    EXPECT_EQ(GetLastError(), RPC_S_SERVER_UNAVAILABLE);
    EXPECT_EQ(layer::errorText(GetLastError()), "The service manager cannot be reached.\n"
                               "systemd: Cannot connect to the system bus at unix:path=/nonexistent/varnok/bus: "
                               "No such file or directory.\n");
    EXPECT_LT(Clock::now() - before, 2s);
}

TEST(SystemdFailures, AThreadWaitingForAHungBusEndsWhenTerminated) {
    const SilentBus bus;
    setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().c_str(), 1);
    const auto result = terminateWhileBlocked(openAndQuery, const_cast<char*>("dbus.service"));
    EXPECT_TRUE(result.blocked);
    EXPECT_TRUE(result.ended);
    EXPECT_LT(result.took, 1000ms);
    EXPECT_EQ(result.exitCode, terminatedExitCode);
    EXPECT_TRUE(threadGone(lastThread, 2000ms));
}

// Each test here breaks its manager, so each has a sandbox of its own.
class SystemdManagerFailures : public SandboxPerTest {
protected:
    sim::MessageBoxes boxes;

    void SetUp() override {
        SandboxPerTest::SetUp();
        win32::seams::installMessageBoxHandler([this](const auto& call) { return boxes.show(call); });
    }
    void TearDown() override {
        win32::seams::installMessageBoxHandler(nullptr);
        SandboxPerTest::TearDown();
    }
};

TEST_F(SystemdManagerFailures, AThreadBlockedInABusCallEndsWhenTerminated) {
    ASSERT_EQ(kill(sandbox->managerPid(), SIGSTOP), 0);  // the bus still answers; systemd does not
    const auto result = terminateWhileBlocked(openAndQuery, const_cast<char*>("varnok-test-sleep.service"));
    EXPECT_TRUE(result.blocked);
    EXPECT_TRUE(result.ended);
    EXPECT_LT(result.took, 1000ms);
    EXPECT_EQ(result.exitCode, terminatedExitCode);
    EXPECT_TRUE(threadGone(lastThread, 2000ms));
}

TEST_F(SystemdManagerFailures, AManagerKilledDuringAQueryFailsItPromptly) {
    layer::Service service("varnok-test-sleep.service");
    ASSERT_TRUE(service);
    ASSERT_NE(service.state(), 0u);  // answered by what opening read: the next query asks the manager
    ASSERT_EQ(kill(sandbox->managerPid(), SIGSTOP), 0);
    DWORD error = 0;
    std::thread query([&] { error = service.state() ? 0 : service.error(); });
    std::this_thread::sleep_for(200ms);  // the query waits for the stopped manager
    const auto before = Clock::now();
    ASSERT_EQ(kill(sandbox->managerPid(), SIGKILL), 0);
    query.join();
    EXPECT_LT(Clock::now() - before, 5s);
    EXPECT_EQ(error, RPC_S_SERVER_UNAVAILABLE);
    // And so does every request after it, at once.
    EXPECT_EQ(service.state(), 0u);
    EXPECT_EQ(service.error(), RPC_S_SERVER_UNAVAILABLE);
}

TEST_F(SystemdManagerFailures, AStopWorkerPollingAManagerThatDiesShowsABoxAndReportsIt) {
    const std::string slowStop = "varnok-test-slowstop.service";
    layer::bringTo(slowStop, SERVICE_RUNNING);
    HANDLE worker = CreateThread(nullptr, 0, stopServiceThread, const_cast<char*>(slowStop.c_str()), 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(worker, 500), WAIT_TIMEOUT);  // polling: the stop takes half a minute
    ASSERT_EQ(kill(sandbox->managerPid(), SIGKILL), 0);
    EXPECT_EQ(WaitForSingleObject(worker, 5000), WAIT_OBJECT_0);
    DWORD code = STILL_ACTIVE;
    GetExitCodeThread(worker, &code);
    if (code == STILL_ACTIVE)
        TerminateThread(worker, terminatedExitCode);
    CloseHandle(worker);
    EXPECT_EQ(code, ResultReported);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown().front().caption, "Error");
    EXPECT_TRUE(boxes.shown().front().text.starts_with("The service manager cannot be reached.\nsystemd: "))
        << boxes.shown().front().text;
}

TEST_F(SystemdManagerFailures, APauseWhoseChecksGetNoAnswerIsRefused) {
    const std::string sleeper = "varnok-test-sleep.service";
    layer::bringTo(sleeper, SERVICE_RUNNING);
    layer::Service service(sleeper);
    ASSERT_TRUE(service);
    ASSERT_EQ(kill(sandbox->managerPid(), SIGKILL), 0);  // the bus answers for it, with an error
    EXPECT_EQ(service.control(SERVICE_CONTROL_PAUSE), ERROR_INVALID_SERVICE_CONTROL);
    const std::string text = layer::errorText(ERROR_INVALID_SERVICE_CONTROL);
    EXPECT_TRUE(text.starts_with("The service does not accept this control.\nsystemd: Cannot tell whether " + sleeper +
                                 " holds this program, so it is not frozen: "))
        << text;
    EXPECT_TRUE(boxes.shown().empty());
}

// The manager refuses another user: access denied, with polkit's chance to ask on every call.
struct SystemdAccess : SandboxSuite<SystemdAccess> {
    static sandbox::Options options() {
        sandbox::Options options;
        options.otherUsers = true;
        return options;
    }
};

TEST_F(SystemdAccess, AnotherUserMayReadButNotControl) {
    layer::bringTo("varnok-test-sleep.service", SERVICE_STOPPED);
    const auto codes = other_user::asNobody([] {
        layer::Service service("varnok-test-sleep.service");
        if (!service)
            return std::vector<DWORD>{service.error()};
        const DWORD queried = service.state() ? 0 : service.error();
        return std::vector<DWORD>{0, queried, service.start()};
    });
    // Opened and queried; the start is the manager's to refuse.
    EXPECT_EQ(codes, (std::vector<DWORD>{0, 0, ERROR_ACCESS_DENIED}));
    EXPECT_EQ(layer::Service("varnok-test-sleep.service").state(), SERVICE_STOPPED);
}

} // namespace
