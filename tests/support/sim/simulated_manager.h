// A service manager for tests: a table of scripted services behind the layer's backend
// interface, with a log of every request. Pending phases run on the layer's clock, so with a
// VirtualClock installed they take virtual time.
#pragma once

#include "winapi/backend/manager.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sim {

constexpr std::uint64_t endless = std::numeric_limits<std::uint64_t>::max();

enum class Checkpoint { Rising, Constant };

// The service reads the pending `state` for `durationMs`, then `then`.
struct Phase {
    DWORD state = SERVICE_START_PENDING;
    DWORD then = SERVICE_RUNNING;
    DWORD waitHint = 0;
    Checkpoint checkpoint = Checkpoint::Rising;  // rising: one more on every query
    std::uint64_t durationMs = endless;
    // A rising checkpoint stays once it has reached this value, as a service that hangs mid-way.
    DWORD lastCheckpoint = std::numeric_limits<DWORD>::max();
};

struct Service {
    std::string name{};
    std::string displayName{};
    DWORD state = SERVICE_STOPPED;
    DWORD type = SERVICE_WIN32_OWN_PROCESS;
    DWORD accepted = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE;
    // What a request starts; without one the target state is reached at once.
    std::optional<Phase> onStart{}, onStop{}, onPause{}, onContinue{};
    // Refusals: 0 accepts.
    DWORD refuseOpen = 0;
    DWORD refuseStart = 0;
    std::map<DWORD, DWORD> refuseControl{};  // control -> error code
    // The manager's own words that ride with each scripted refusal and failed query, as
    // systemd's message does; the box adds them to the code's text.
    std::string refusalReason{};
    int failQueryNumber = 0;               // this query (1 = the first) fails with failQueryCode
    DWORD failQueryCode = ERROR_GEN_FAILURE;
    bool failAllQueries = false;
    bool dependentsRunning = false;        // the stop control fails with 1051
    bool blockQueries = false;             // queries block until unblockQueries() or termination
    std::optional<SERVICE_STATUS> controlReply{};  // the record ControlService returns, if scripted
};

class SimulatedManager final : public win32::ServiceManager, public std::enable_shared_from_this<SimulatedManager> {
public:
    explicit SimulatedManager(std::vector<Service> services = {});

    // Manager-wide refusals: 0 accepts.
    void refuseConnect(DWORD code, std::string reason = {});
    void refuseListing(DWORD code, std::string reason = {});
    // Runs before each listing, e.g. to change the set between calls.
    void onListing(std::function<void(SimulatedManager&)> change);
    // Runs as each connection is made, before it is logged: a connect that takes its time.
    void onConnect(std::function<void()> connecting);

    void add(Service service);
    void remove(const std::string& name);
    DWORD state(const std::string& name);  // as a query would read it now
    void unblockQueries();

    // Every request, in order: "OpenSCManager" ("OpenSCManager MACHINE" for another machine, whose
    // services are the same), "EnumServicesStatus", "OpenService NAME",
    // "QueryServiceStatus NAME", "StartService NAME", "ControlService NAME CONTROL".
    std::vector<std::string> calls() const;
    int count(const std::string& call) const;
    void clearCalls();

    // Connections and services opened through the layer and not yet closed: a handle that was
    // never closed keeps its count above zero.
    int openConnections() const;
    int openServices() const;

    win32::Outcome connect(std::unique_ptr<win32::ManagerConnection>& connection) override;
    win32::Outcome connectTo(const std::string& machine,
                             std::unique_ptr<win32::ManagerConnection>& connection) override;

    // The requests of the backend interface, for its connection and opened-service classes.
    win32::Outcome list(win32::ServiceListing& records);
    win32::Outcome open(const std::string& name);
    win32::Outcome query(const std::string& name, SERVICE_STATUS& status);
    win32::Outcome start(const std::string& name);
    win32::Outcome control(const std::string& name, DWORD control, SERVICE_STATUS& status);
    // For the connection and opened-service classes: +1 when one is opened, -1 when it is closed.
    void countConnection(int change);
    void countService(int change);

private:
    struct Entry;

    win32::Outcome connectAs(std::string call, std::unique_ptr<win32::ManagerConnection>& connection);
    void log(std::string call);
    Entry* find(const std::string& name);
    void advance(Entry& entry);
    void begin(Entry& entry, const std::optional<Phase>& phase, DWORD target);
    SERVICE_STATUS statusOf(const Entry& entry) const;

    struct Entry {
        Service service;
        std::optional<Phase> phase{};
        std::uint64_t phaseStart = 0;
        DWORD checkpoint = 0;
        int queries = 0;
    };

    mutable std::mutex mutex_;
    std::condition_variable_any unblocked_;
    bool queriesUnblocked_ = false;
    std::vector<Entry> entries_;
    std::vector<std::string> calls_;
    int openConnections_ = 0;
    int openServices_ = 0;
    win32::Outcome connectOutcome_;
    win32::Outcome listingOutcome_;
    std::function<void(SimulatedManager&)> onListing_;
    std::function<void()> onConnect_;
};

} // namespace sim
