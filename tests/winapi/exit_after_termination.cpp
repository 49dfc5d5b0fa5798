// A process that ends right after terminating a worker, as the tool does when its window is closed
// just after a timeout: the worker is still unwinding, closing its handles through the layer,
// while exit() runs.
//   exit_after_termination stop-worker    the stop worker, terminated in its wait for the state;
//                                         prints "unwound" once it has closed its handles
//   exit_after_termination slow-unwind    a worker whose unwinding takes a while before it
//                                         closes its handle; prints "closed" if the layer still
//                                         knew the handle then, "gone" if not
#include "service/workers.h"
#include "tests/support/common/eventually.h"
#include "tests/support/sim/simulated_system.h"

#include <chrono>
#include <cstring>
#include <thread>

#include <unistd.h>

namespace {

void say(const char* text) {
    // write(2): no buffer for exit() to flush or lose.
    [[maybe_unused]] const ssize_t written = write(STDOUT_FILENO, text, std::strlen(text));
}

// Declared before the handles of a worker, so that it goes last, after they are closed.
struct SaysUnwound {
    ~SaysUnwound() { say("unwound\n"); }
};

// Holds the handle's close back, as a connection does that another thread is using.
struct TakesItsTime {
    ~TakesItsTime() { std::this_thread::sleep_for(std::chrono::milliseconds(200)); }
};

// Constructed before the layer's tables, so destroyed after them: the rest of exit() taking its
// time, as a toolkit's does when it unloads its plugins. A worker still unwinding meanwhile
// closes its handles through tables that are gone.
struct RestOfExit {
    bool slow = false;
    ~RestOfExit() {
        if (slow)
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
} restOfExit;

// A manager handle that says, when it is closed, whether the layer still knew it.
struct ClosesAndSays {
    SC_HANDLE handle;
    ~ClosesAndSays() { say(CloseServiceHandle(handle) ? "closed\n" : "gone\n"); }
};

DWORD WINAPI slowToUnwind(LPVOID) {
    ClosesAndSays manager{OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS)};
    TakesItsTime slow;
    Sleep(INFINITE);
    return 0;
}

DWORD WINAPI stopWorker(LPVOID name) {
    SaysUnwound last;
    return stopServiceThread(name);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    const bool slow = std::strcmp(argv[1], "slow-unwind") == 0;
    restOfExit.slow = slow;
    // Lives on past main, as the platform's manager does.
    static auto* system = new sim::SimulatedSystem(
        {{.name = "Blocked", .state = SERVICE_RUNNING, .blockQueries = true}}, sim::Time::Real);
    static char name[] = "Blocked";
    HANDLE worker = CreateThread(nullptr, 0, slow ? slowToUnwind : stopWorker, name, 0, nullptr);
    const bool waiting = sim::eventually([&] {
        return slow ? system->manager().openConnections() == 1 : system->manager().count("QueryServiceStatus Blocked") > 0;
    });
    if (!waiting)
        return 3;
    TerminateThread(worker, terminatedExitCode);
    return 0;
}
