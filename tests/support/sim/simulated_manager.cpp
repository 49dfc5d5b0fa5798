/*
 * Plays a service manager from a table of scripted services. A connection and the services opened
 * through it hold no state of their own: they forward each request to the shared manager, which
 * logs it, looks the service up by name and answers from its script. No timer runs; a pending
 * phase is ended by the next request that looks at the entry after its time is up. One mutex
 * guards the table, the log and the counts, and scripted callbacks run outside it.
 */
#include "tests/support/sim/simulated_manager.h"

#include "winapi/backend/interrupt.h"
#include "winapi/seams.h"

#include <algorithm>

namespace sim {
namespace {

using win32::Outcome;

// Keeps the name rather than a pointer to the entry, so a service removed after it was opened
// answers with ERROR_SERVICE_DOES_NOT_EXIST. The shared pointer keeps the manager alive until the
// last handle is gone.
class SimulatedService final : public win32::BackendService {
public:
    SimulatedService(std::shared_ptr<SimulatedManager> manager, std::string name)
        : manager_(std::move(manager)), name_(std::move(name)) {
        manager_->countService(+1);
    }
    ~SimulatedService() override { manager_->countService(-1); }
    SimulatedService(const SimulatedService&) = delete;
    SimulatedService& operator=(const SimulatedService&) = delete;
    Outcome query(SERVICE_STATUS& status) override { return manager_->query(name_, status); }
    Outcome start() override { return manager_->start(name_); }
    Outcome control(DWORD control, SERVICE_STATUS& status) override {
        return manager_->control(name_, control, status);
    }

private:
    std::shared_ptr<SimulatedManager> manager_;
    std::string name_;
};

class Connection final : public win32::ManagerConnection {
public:
    explicit Connection(std::shared_ptr<SimulatedManager> manager) : manager_(std::move(manager)) {
        manager_->countConnection(+1);
    }
    ~Connection() override { manager_->countConnection(-1); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    Outcome listServices(win32::ServiceListing& services) override { return manager_->list(services); }
    Outcome openService(const std::string& name, std::unique_ptr<win32::BackendService>& service) override {
        Outcome opened = manager_->open(name);
        // On a refusal `service` is left as it was, and nothing is counted as opened.
        if (opened)
            service = std::make_unique<SimulatedService>(manager_, name);
        return opened;
    }

private:
    std::shared_ptr<SimulatedManager> manager_;
};

// Whatever is neither stop nor pause is taken as continue, which matches the choice of phase in
// control().
DWORD targetOf(DWORD control) {
    switch (control) {
    case SERVICE_CONTROL_STOP: return SERVICE_STOPPED;
    case SERVICE_CONTROL_PAUSE: return SERVICE_PAUSED;
    default: return SERVICE_RUNNING;
    }
}

bool isPending(DWORD state) {
    return state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING || state == SERVICE_PAUSE_PENDING ||
           state == SERVICE_CONTINUE_PENDING;
}

} // namespace

SimulatedManager::SimulatedManager(std::vector<Service> services) {
    for (auto& service : services)
        entries_.push_back(Entry{std::move(service)});
}

void SimulatedManager::refuseConnect(DWORD code, std::string reason) {
    std::lock_guard lock(mutex_);
    connectOutcome_ = Outcome::failure(code, std::move(reason));
}

void SimulatedManager::refuseListing(DWORD code, std::string reason) {
    std::lock_guard lock(mutex_);
    listingOutcome_ = Outcome::failure(code, std::move(reason));
}

void SimulatedManager::onListing(std::function<void(SimulatedManager&)> change) {
    std::lock_guard lock(mutex_);
    onListing_ = std::move(change);
}

void SimulatedManager::add(Service service) {
    std::lock_guard lock(mutex_);
    entries_.push_back(Entry{std::move(service)});
}

void SimulatedManager::remove(const std::string& name) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const Entry& entry) { return entry.service.name == name; });
}

// Leaves no trace in the log, and neither counts as a query nor raises the checkpoint, so a test
// can look without disturbing the script.
DWORD SimulatedManager::state(const std::string& name) {
    std::lock_guard lock(mutex_);
    Entry* entry = find(name);
    if (!entry)
        return 0;
    advance(*entry);
    return statusOf(*entry).dwCurrentState;
}

void SimulatedManager::unblockQueries() {
    std::lock_guard lock(mutex_);
    queriesUnblocked_ = true;
    unblocked_.notify_all();
}

std::vector<std::string> SimulatedManager::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

int SimulatedManager::count(const std::string& call) const {
    std::lock_guard lock(mutex_);
    // Compares whole entries: "OpenSCManager" does not count a connect to a named machine.
    return static_cast<int>(std::count(calls_.begin(), calls_.end(), call));
}

void SimulatedManager::clearCalls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

int SimulatedManager::openConnections() const {
    std::lock_guard lock(mutex_);
    return openConnections_;
}

int SimulatedManager::openServices() const {
    std::lock_guard lock(mutex_);
    return openServices_;
}

void SimulatedManager::countConnection(int change) {
    std::lock_guard lock(mutex_);
    openConnections_ += change;
}

void SimulatedManager::countService(int change) {
    std::lock_guard lock(mutex_);
    openServices_ += change;
}

Outcome SimulatedManager::connect(std::unique_ptr<win32::ManagerConnection>& connection) {
    return connectAs("OpenSCManager", connection);
}

Outcome SimulatedManager::connectTo(const std::string& machine,
                                    std::unique_ptr<win32::ManagerConnection>& connection) {
    return connectAs("OpenSCManager " + machine, connection);
}

void SimulatedManager::onConnect(std::function<void()> connecting) {
    std::lock_guard lock(mutex_);
    onConnect_ = std::move(connecting);
}

Outcome SimulatedManager::connectAs(std::string call, std::unique_ptr<win32::ManagerConnection>& connection) {
    // Copied under the lock but run without it, so the callback may take its time or call the
    // manager itself; the mutex is not recursive and would deadlock.
    std::function<void()> connecting;
    {
        std::lock_guard lock(mutex_);
        connecting = onConnect_;
    }
    if (connecting)
        connecting();
    {
        std::lock_guard lock(mutex_);
        // Logged before the refusal is looked at, so refused connects appear in calls() too.
        log(std::move(call));
        if (!connectOutcome_)
            return connectOutcome_;
    }
    // Must come after the block above, because the constructor takes the mutex again through
    // countConnection. shared_from_this needs the manager to be owned by a shared_ptr already.
    connection = std::make_unique<Connection>(shared_from_this());  // counts itself, under the lock
    return Outcome::ok();
}

Outcome SimulatedManager::list(win32::ServiceListing& records) {
    std::function<void(SimulatedManager&)> change;
    {
        std::lock_guard lock(mutex_);
        change = onListing_;
    }
    // Runs before the lock is taken, so `change` can call add() or remove() and this listing
    // already shows the result.
    if (change)
        change(*this);
    std::lock_guard lock(mutex_);
    log("EnumServicesStatus");
    if (!listingOutcome_)
        return listingOutcome_;
    records = {};
    for (auto& entry : entries_) {
        advance(entry);
        records.add(entry.service.name, entry.service.displayName, statusOf(entry));
    }
    return Outcome::ok();
}

Outcome SimulatedManager::open(const std::string& name) {
    std::lock_guard lock(mutex_);
    log("OpenService " + name);
    const Entry* entry = find(name);
    if (!entry)
        return Outcome::failure(ERROR_SERVICE_DOES_NOT_EXIST);
    if (entry->service.refuseOpen)
        return Outcome::failure(entry->service.refuseOpen, entry->service.refusalReason);
    return Outcome::ok();
}

Outcome SimulatedManager::query(const std::string& name, SERVICE_STATUS& status) {
    std::unique_lock lock(mutex_);
    log("QueryServiceStatus " + name);
    Entry* entry = find(name);
    if (!entry)
        return Outcome::failure(ERROR_SERVICE_DOES_NOT_EXIST);
    // The flag stays set once unblockQueries() has run, so later queries pass straight through.
    if (entry->service.blockQueries)
        win32::waitUntil(lock, unblocked_, [&] { return queriesUnblocked_; });
    entry = find(name);  // the table may have changed while the query was blocked
    if (!entry)
        return Outcome::failure(ERROR_SERVICE_DOES_NOT_EXIST);
    // Counted before the failure check, so the first query is number 1 and a failQueryNumber of 0
    // matches none. With 2, the first query succeeds, the second fails and the third succeeds
    // again.
    ++entry->queries;
    if (entry->service.failAllQueries || entry->queries == entry->service.failQueryNumber)
        return Outcome::failure(entry->service.failQueryCode, entry->service.refusalReason);
    advance(*entry);
    // Raised before the status is read: a rising checkpoint starts at 0, so with a lastCheckpoint
    // of 3 successive queries read 1, 2, 3, 3. The phase is tested again because advance() may
    // just have ended it.
    if (entry->phase && entry->phase->checkpoint == Checkpoint::Rising &&
        entry->checkpoint < entry->phase->lastCheckpoint)
        ++entry->checkpoint;
    status = statusOf(*entry);
    return Outcome::ok();
}

Outcome SimulatedManager::start(const std::string& name) {
    std::lock_guard lock(mutex_);
    log("StartService " + name);
    Entry* entry = find(name);
    if (!entry)
        return Outcome::failure(ERROR_SERVICE_DOES_NOT_EXIST);
    if (entry->service.refuseStart)
        return Outcome::failure(entry->service.refuseStart, entry->service.refusalReason);
    advance(*entry);
    // A service in a pending phase is refused here as well, not only a running one.
    if (statusOf(*entry).dwCurrentState != SERVICE_STOPPED)
        return Outcome::failure(ERROR_SERVICE_ALREADY_RUNNING);
    begin(*entry, entry->service.onStart, SERVICE_RUNNING);
    return Outcome::ok();
}

Outcome SimulatedManager::control(const std::string& name, DWORD control, SERVICE_STATUS& status) {
    std::lock_guard lock(mutex_);
    log("ControlService " + name + " " + std::to_string(control));
    Entry* entry = find(name);
    if (!entry)
        return Outcome::failure(ERROR_SERVICE_DOES_NOT_EXIST);
    const Service& service = entry->service;
    // A scripted refusal comes before the checks of state, so it also applies to a stopped
    // service.
    if (const auto refusal = service.refuseControl.find(control); refusal != service.refuseControl.end())
        return Outcome::failure(refusal->second, service.refusalReason);
    advance(*entry);
    // The checks in the order Windows makes them.
    const DWORD current = statusOf(*entry).dwCurrentState;
    if (current == SERVICE_STOPPED)
        return Outcome::failure(ERROR_SERVICE_NOT_ACTIVE);
    if (control == SERVICE_CONTROL_STOP && service.dependentsRunning)
        return Outcome::failure(ERROR_DEPENDENT_SERVICES_RUNNING);
    if (isPending(current))
        return Outcome::failure(ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
    // Every control but stop is checked against the pause-and-continue bit.
    const DWORD needed = control == SERVICE_CONTROL_STOP ? SERVICE_ACCEPT_STOP : SERVICE_ACCEPT_PAUSE_CONTINUE;
    if (!(service.accepted & needed))
        return Outcome::failure(ERROR_INVALID_SERVICE_CONTROL);
    const auto& phase = control == SERVICE_CONTROL_STOP    ? service.onStop
                        : control == SERVICE_CONTROL_PAUSE ? service.onPause
                                                           : service.onContinue;
    begin(*entry, phase, targetOf(control));
    // A scripted reply replaces only the returned record; the transition has begun all the same,
    // and the next query reads the real state.
    status = service.controlReply ? *service.controlReply : statusOf(*entry);
    return Outcome::ok();
}

// Expects the caller to hold mutex_, as do find(), advance(), begin() and statusOf(); none of them
// locks.
void SimulatedManager::log(std::string call) {
    calls_.push_back(std::move(call));
}

// The pointer is good only until the table changes, so it must not be kept once the lock is let
// go. Of two services with the same name, the one added first is found.
SimulatedManager::Entry* SimulatedManager::find(const std::string& name) {
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [&](const Entry& entry) { return entry.service.name == name; });
    return it == entries_.end() ? nullptr : &*it;
}

// Brings an entry up to the clock, and has to run before its state is judged. A phase begun at
// 1000 with a durationMs of 3000 is over from 4000 on. An endless phase is never ended here.
void SimulatedManager::advance(Entry& entry) {
    if (!entry.phase || entry.phase->durationMs == endless)
        return;
    if (win32::seams::clockNowMs() - entry.phaseStart >= entry.phase->durationMs) {
        // The script's `then` decides the final state, not the control's target: an onStop phase
        // must set it to SERVICE_STOPPED, since the default is SERVICE_RUNNING. It is read before
        // reset() destroys the phase.
        entry.service.state = entry.phase->then;
        entry.phase.reset();
        entry.checkpoint = 0;
    }
}

// Uses `target` only when no phase is scripted. The phase is copied into the entry, so the script
// remains for the next request.
void SimulatedManager::begin(Entry& entry, const std::optional<Phase>& phase, DWORD target) {
    if (!phase) {
        entry.service.state = target;
        return;
    }
    entry.phase = phase;
    entry.phaseStart = win32::seams::clockNowMs();
    // A constant checkpoint reads 1 throughout the phase; a rising one is first raised by query().
    entry.checkpoint = phase->checkpoint == Checkpoint::Constant ? 1 : 0;
}

// Reports the entry as it stands without looking at the clock. During a phase, service.state still
// holds the state from before, so the pending state is taken from the phase; outside one,
// checkpoint and wait hint are 0.
SERVICE_STATUS SimulatedManager::statusOf(const Entry& entry) const {
    SERVICE_STATUS status{};
    status.dwServiceType = entry.service.type;
    status.dwCurrentState = entry.phase ? entry.phase->state : entry.service.state;
    status.dwControlsAccepted = entry.service.accepted;
    status.dwCheckPoint = entry.phase ? entry.checkpoint : 0;
    status.dwWaitHint = entry.phase ? entry.phase->waitHint : 0;
    return status;
}

} // namespace sim
