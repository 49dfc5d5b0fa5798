// A worker run on the simulated manager with virtual time, described as data: the services,
// the worker and what it must do — its result, the requests it makes, the sleeps it takes and
// the boxes it shows.
#pragma once

#include "service/workers.h"
#include "tests/support/sim/simulated_manager.h"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace workers {

// Every scenario drives the service of this name.
inline const std::string service = "svc";

// The result of a worker whose wait never ends: the code of a terminated one.
constexpr DWORD terminated = terminatedExitCode;

struct Box {
    std::string text;
    std::string caption;
    bool operator==(const Box&) const = default;
};

struct Scenario {
    std::string title;  // the test's name: letters and digits
    LPTHREAD_START_ROUTINE worker = nullptr;
    std::vector<sim::Service> services{};

    // Set-up before the worker runs.
    std::string name = service;        // the worker's argument
    DWORD refuseConnect = 0;           // the manager refuses connections with this code
    DWORD controlBeforehand = 0;       // sent to the service first, to begin one of its phases
    std::optional<DWORD> tickAtStart{};  // GetTickCount() when the worker begins

    // What the worker must do. With `terminated` the wait must still go on after the sleeps
    // listed; the thread is then terminated as the runner would, and must make no more requests.
    DWORD result = 0;
    std::vector<std::string> calls{};
    std::vector<DWORD> sleeps{};
    std::vector<Box> boxes{};
};

void PrintTo(const Scenario& scenario, std::ostream* out);

// Runs the scenario's worker on a thread of its own and checks everything it expects, and that
// the worker closed every handle it opened.
void run(const Scenario& scenario);

// Builders for the expected requests and sleeps.
using Calls = std::vector<std::string>;
Calls operator+(Calls first, const Calls& second);
Calls opened();                              // the manager, then the service
Calls started();                             // the start request
Calls queries(int count);                    // status queries
Calls controlled(DWORD control);             // one control request
std::vector<DWORD> repeated(int count, DWORD milliseconds);
std::vector<DWORD> operator+(std::vector<DWORD> first, const std::vector<DWORD>& second);

// The reason the manager gives with every refusal and failed query of a scenario's services.
inline const std::string managerReason = "systemd: The unit said no.";

// The boxes of showSystemError: the layer's text for a code; the same followed by the manager's
// reason, as a box shown right after the refusal reads; or the fallback naming the code.
Box errorBox(const std::string& text);
Box refusalBox(const std::string& text);
Box unknownErrorBox(DWORD code);

// The status that a scripted ControlService returns, in the given state.
SERVICE_STATUS recordIn(DWORD state);

} // namespace workers
