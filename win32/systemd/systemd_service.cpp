#include "win32/systemd/systemd_service.h"

#include "win32/systemd/bus.h"
#include "win32/systemd/bus_error.h"
#include "win32/systemd/bus_reply.h"
#include "win32/systemd/start_set.h"
#include "win32/systemd/manager_version.h"
#include "win32/systemd/stop_set.h"
#include "win32/systemd/unit_calls.h"
#include "win32/systemd/unit_names.h"

#include <systemd/sd-bus.h>

#include <map>
#include <optional>
#include <string_view>
#include <vector>

namespace win32::systemd {
namespace {

// The first failure among the replies of `calls`, or success.
Outcome firstError(const Exchange& exchange, std::initializer_list<std::size_t> calls) {
    for (const auto call : calls)
        if (Outcome answer = exchange.outcome(call); !answer)
            return answer;
    return Outcome::ok();
}

// "a.service", "a.service and b.service", "a.service, b.service and 3 more".
std::string namesOf(const std::vector<std::string>& names) {
    constexpr std::size_t shown = 8;
    std::string text;
    const std::size_t listed = names.size() > shown + 1 ? shown : names.size();
    for (std::size_t i = 0; i < listed; ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    if (listed < names.size())
        text += " and " + std::to_string(names.size() - listed) + " more";
    return text;
}

// A unit the manager has no file for: 1060, with the manager's reason.
Outcome notFound(Bus& bus, const UnitRecord& unit) {
    Exchange exchange(bus);
    const auto loadError = exchange.property(unit.path, unitInterface, "LoadError");
    std::string errorName, errorMessage;
    if (exchange.run() && exchange.outcome(loadError))
        readStringPairProperty(exchange.reply(loadError), errorName, errorMessage);
    return Outcome::failure(ERROR_SERVICE_DOES_NOT_EXIST,
                            reason(errorMessage.empty() ? "Unit " + unit.name + " not found" : errorMessage));
}

// How long what opening read still answers a query: far less than the workers' shortest wait
// between two queries (100 ms), and more than the few microseconds from an open to the query
// that follows it.
constexpr auto openedStateLifetime = std::chrono::milliseconds(10);
// How long what another request read of a unit still answers an open: the window's first report
// follows the list at once, and the list's own statuses are as old by the time it shows them.
constexpr auto readAheadLifetime = std::chrono::milliseconds(100);

// The state that a unit's record gives: all but the freezer's.
UnitState stateOf(const UnitRecord& unit) {
    return {unit.activeState, {}, unit.jobId ? unit.jobType : std::string()};
}

bool isUp(const UnitState& state) {
    return state.activeState == "active" || state.activeState == "reloading";
}

// Over a network a round trip costs more than the manager's work: the unit's state and its
// freezer's are asked for at once, the freezer's read where it counts. Here a unit that is not up
// would be loaded a second time for nothing, so the freezer is asked only after.
bool askAtOnce(const Bus& bus) {
    return bus.overSsh();
}

// The unit's record by name and, asked at once, its freezer's state.
struct StateAsked {
    std::size_t unit;
    std::optional<std::size_t> freezer;
};
StateAsked askUnitState(Exchange& exchange, const Bus& bus, const std::string& name, const std::string& path) {
    StateAsked asked{listUnitsByNames(exchange, {name}), std::nullopt};
    if (askAtOnce(bus))
        asked.freezer = exchange.property(path, unitInterface, "FreezerState");
    return asked;
}

// The freezer's state tells only for a unit that is up (and so stays loaded between the calls):
// read only then, into `state`, from `asked` if it was asked at once.
Outcome readFreezerIfUp(Bus& bus, const std::string& path, UnitState& state,
                        const Exchange* askedIn = nullptr, std::optional<std::size_t> asked = std::nullopt) {
    if (!isUp(state))
        return Outcome::ok();
    if (askedIn && asked) {
        if (Outcome answer = askedIn->outcome(*asked); !answer)
            return answer;
        return readStringProperty(askedIn->reply(*asked), state.freezerState) < 0 ? unexpectedReply("FreezerState")
                                                                                 : Outcome::ok();
    }
    Exchange exchange(bus);
    const auto call = exchange.property(path, unitInterface, "FreezerState");
    if (Outcome sent = exchange.run(); !sent)
        return sent;
    if (Outcome answer = exchange.outcome(call); !answer)
        return answer;
    return readStringProperty(exchange.reply(call), state.freezerState) < 0 ? unexpectedReply("FreezerState")
                                                                           : Outcome::ok();
}

// What askUnitState asked, once its exchange has run: the unit's state, its freezer's where it
// counts.
Outcome readAskedState(Bus& bus, const Exchange& exchange, const StateAsked& asked, const std::string& path,
                       UnitState& state) {
    if (Outcome answer = exchange.outcome(asked.unit); !answer)
        return answer;
    std::vector<UnitRecord> units;
    if (readUnitRecords(exchange.reply(asked.unit), units) < 0 || units.size() != 1)
        return unexpectedReply("ListUnitsByNames");
    state = stateOf(units.front());
    return readFreezerIfUp(bus, path, state, &exchange, asked.freezer);
}

// The unit's state afresh, in an exchange of its own.
Outcome readUnitState(Bus& bus, const std::string& name, const std::string& path, UnitState& state) {
    Exchange exchange(bus);
    const StateAsked asked = askUnitState(exchange, bus, name, path);
    if (Outcome sent = exchange.run(); !sent)
        return sent;
    return readAskedState(bus, exchange, asked, path, state);
}

// StartUnit or StopUnit of `name`, its job replacing any other, and the unit's state once systemd
// has queued it: in one exchange, since systemd answers a connection's calls in order. Where polkit
// held the job while systemd answered the state, that state is from before it and is asked again.
Outcome queueJob(Bus& bus, const char* method, const std::string& name, const std::string& path, UnitState& after) {
    Exchange exchange(bus);
    const auto queued = exchange.call(managerPath, managerInterface, method, [&](sd_bus_message* m) {
        return sd_bus_message_append(m, "ss", name.c_str(), "replace");
    });
    const StateAsked asked = askUnitState(exchange, bus, name, path);
    if (Outcome sent = exchange.run(); !sent)
        return sent;
    if (Outcome answer = exchange.outcome(queued); !answer)
        return answer;
    if (exchange.answeredBefore(queued, asked.unit))
        return readAskedState(bus, exchange, asked, path, after);
    return readUnitState(bus, name, path, after);
}

Outcome nothingToFreeze(const std::string& name) {
    return Outcome::failure(ERROR_INVALID_SERVICE_CONTROL, reason(name + " has no processes to freeze or thaw"));
}

// A method of the unit's own object that takes no arguments, such as Freeze and Thaw.
Outcome callUnit(Bus& bus, const std::string& path, const char* method) {
    Exchange exchange(bus);
    const auto call = exchange.call(path, unitInterface, method);
    if (Outcome sent = exchange.run(); !sent)
        return sent;
    return exchange.outcome(call);
}

} // namespace

SystemdService::SystemdService(std::shared_ptr<Bus> bus, std::string name, std::string path,
                               FreezeChecks freezeChecks, UnitState opened)
    : bus_(std::move(bus)), name_(std::move(name)), path_(std::move(path)), freezeChecks_(freezeChecks),
      opened_(std::move(opened)), openedAt_(std::chrono::steady_clock::now()) {}

SystemdService::ReadAhead::ReadAhead(Exchange& exchange, const Bus& bus, std::string name) : name_(std::move(name)) {
    const StateAsked asked = askUnitState(exchange, bus, name_, unitObjectPath(name_));
    unit_ = asked.unit;
    freezer_ = asked.freezer;
}

std::optional<UnitReadAhead> SystemdService::ReadAhead::read(const Exchange& exchange) const {
    std::vector<UnitRecord> units;
    if (!exchange.outcome(unit_) || readUnitRecords(exchange.reply(unit_), units) < 0 || units.size() != 1 ||
        units.front().name != name_ || units.front().loadState == "not-found")
        return std::nullopt;
    UnitReadAhead ahead{name_, units.front().path, stateOf(units.front()), std::chrono::steady_clock::now()};
    if (isUp(ahead.state) && (!freezer_ || !exchange.outcome(*freezer_) ||
                              readStringProperty(exchange.reply(*freezer_), ahead.state.freezerState) < 0))
        return std::nullopt;
    return ahead;
}

Outcome SystemdService::open(const std::shared_ptr<Bus>& bus, const std::string& name,
                             std::unique_ptr<ServiceConnection>& service, FreezeChecks freezeChecks,
                             std::optional<UnitReadAhead> ahead) {
    if (!isValidUnitName(name))
        return Outcome::failure(ERROR_SERVICE_DOES_NOT_EXIST, reason("\"" + name + "\" is not a valid unit name"));
    if (isTemplateName(name))
        return Outcome::failure(ERROR_SERVICE_DOES_NOT_EXIST, reason(name + " is a template, not a service"));
    if (!isServiceName(name))
        return Outcome::failure(ERROR_SERVICE_DOES_NOT_EXIST, reason(name + " is not a service unit"));

    if (ahead && ahead->name == name && std::chrono::steady_clock::now() - ahead->at < readAheadLifetime) {
        // As if opening had read it: the query that follows at once takes it.
        service.reset(new SystemdService(bus, name, ahead->path, freezeChecks, std::move(ahead->state)));
        return Outcome::ok();
    }

    // A unit the manager has not loaded costs it time linear in its units to load, and as much
    // again to unload: it is unloaded between any two calls. One call gives its load state and
    // state, and so loads it once.
    Exchange exchange(*bus);
    const StateAsked asked = askUnitState(exchange, *bus, name, unitObjectPath(name));
    const auto listed = asked.unit;
    if (Outcome sent = exchange.run(); !sent)
        return sent;
    if (Outcome answer = exchange.outcome(listed); !answer) {
        if (answer.error == ERROR_INVALID_PARAMETER)  // systemd finds the name invalid
            answer.error = ERROR_SERVICE_DOES_NOT_EXIST;
        return answer;
    }
    std::vector<UnitRecord> units;
    if (readUnitRecords(exchange.reply(listed), units) < 0 || units.size() > 1)
        return unexpectedReply("ListUnitsByNames");
    if (units.empty())  // systemd passes over a name it finds invalid
        return Outcome::failure(ERROR_SERVICE_DOES_NOT_EXIST, reason("\"" + name + "\" is not a valid unit name"));
    const UnitRecord& unit = units.front();
    if (unit.loadState == "not-found")
        return notFound(*bus, unit);

    UnitState state = stateOf(unit);
    if (Outcome read = readFreezerIfUp(*bus, unit.path, state, &exchange, asked.freezer); !read)
        return read;
    service.reset(new SystemdService(bus, name, unit.path, freezeChecks, std::move(state)));
    return Outcome::ok();
}

SystemdService::StateCalls SystemdService::askState(Exchange& exchange) const {
    // ListUnitsByNames gives the active state and the job's type in one call.
    const auto unit = listUnitsByNames(exchange, {name_});
    const auto freezer = exchange.property(path_, unitInterface, "FreezerState");
    return {unit, freezer};
}

Outcome SystemdService::readState(const Exchange& exchange, StateCalls calls, UnitState& state) const {
    if (Outcome answer = firstError(exchange, {calls.unit, calls.freezer}); !answer)
        return answer;
    std::vector<UnitRecord> units;
    if (readUnitRecords(exchange.reply(calls.unit), units) < 0 || units.size() != 1)
        return unexpectedReply("ListUnitsByNames");
    std::string freezerState;
    if (readStringProperty(exchange.reply(calls.freezer), freezerState) < 0)
        return unexpectedReply("FreezerState");
    state = stateOf(units.front());
    state.freezerState = std::move(freezerState);
    return Outcome::ok();
}

Outcome SystemdService::readState(UnitState& state) {
    opened_.reset();  // older than what is read now
    return readUnitState(*bus_, name_, path_, state);
}

Outcome SystemdService::query(SERVICE_STATUS& status) {
    if (std::optional<UnitState> fresh = takeFresh()) {
        status = status_.read(*fresh);
        return Outcome::ok();
    }
    UnitState state;
    if (Outcome read = readState(state); !read)
        return read;
    status = status_.read(state);
    return Outcome::ok();
}

std::optional<UnitState> SystemdService::takeFresh() {
    std::optional<UnitState> fresh;
    if (opened_ && std::chrono::steady_clock::now() - openedAt_ < openedStateLifetime)
        fresh = std::move(opened_);
    opened_.reset();
    return fresh;
}

void SystemdService::keep(UnitState state) {
    opened_ = std::move(state);
    openedAt_ = std::chrono::steady_clock::now();
}

Outcome SystemdService::start() {
    // The unit's state comes with the first step of the conflict walk, which must go before any
    // job: the open's reading would save no round trip here.
    opened_.reset();
    Exchange exchange(*bus_);
    const auto listed = listUnitsByNames(exchange, {name_});
    StartSet startSet(exchange, name_, path_);
    if (Outcome sent = exchange.run(); !sent)
        return sent;
    std::map<std::string, UnitState> states;
    if (Outcome read = readUnitStates(exchange, listed, states); !read)
        return read;
    const auto found = states.find(name_);
    if (found == states.end())
        return unexpectedReply("ListUnitsByNames");
    const UnitState& state = found->second;
    // systemd would take the start into the unit's job, or report it done at once: Windows refuses
    // a start of any service that is not stopped.
    if (serviceState(state) != SERVICE_STOPPED)
        return Outcome::failure(ERROR_SERVICE_ALREADY_RUNNING,
                                reason(name_ + " is not stopped but " + state.activeState +
                                       (state.jobType.empty() ? "" : ", with a " + state.jobType + " job under way")));
    // systemd would stop them on the way (Conflicts=); Windows never stops a service to start another.
    if (Outcome walked = startSet.walk(exchange, *bus_); !walked)
        return walked;
    if (const auto running = startSet.runningServices(); !running.empty())
        return Outcome::failure(ERROR_SERVICE_DEPENDENCY_FAIL,
                                reason(namesOf(running) + (running.size() == 1 ? " runs" : " run") +
                                       " and would be stopped by the start of " + name_));

    UnitState after;
    if (Outcome queued = queueJob(*bus_, "StartUnit", name_, path_, after); !queued)
        return queued;
    status_.started();
    keep(std::move(after));  // the query that follows at once
    return Outcome::ok();
}

Outcome SystemdService::control(DWORD control, SERVICE_STATUS& status) {
    opened_.reset();  // what follows a control is its effect
    switch (control) {
    case SERVICE_CONTROL_STOP:
        return stop(status);
    case SERVICE_CONTROL_PAUSE:
        return freezer("Freeze", status);
    case SERVICE_CONTROL_CONTINUE:
        return freezer("Thaw", status);
    default:
        return Outcome::failure(ERROR_INVALID_SERVICE_CONTROL);
    }
}

Outcome SystemdService::stop(SERVICE_STATUS& status) {
    Exchange exchange(*bus_);
    const StateCalls calls = askState(exchange);
    const auto sshServer = freezeChecks_.sameMachine ? std::nullopt : std::optional(askSshServer(exchange));
    const auto version = exchange.property(managerPath, managerInterface, "Version");
    StopSet stopSet(exchange, path_);
    if (Outcome sent = exchange.run(); !sent)
        return sent;
    UnitState state;
    if (Outcome read = readState(exchange, calls, state); !read)
        return read;
    std::string managerVersion;  // unread, it is taken for a current one
    if (exchange.outcome(version))
        readStringProperty(exchange.reply(version), managerVersion);
    if (serviceState(state) == SERVICE_STOPPED)
        return Outcome::failure(ERROR_SERVICE_NOT_ACTIVE, reason(name_ + " is not active"));
    if (sshServer)
        if (Outcome allowed = mayStopOverSsh(exchange, *sshServer, path_, name_); !allowed)
            return allowed;
    // systemd would take them down along with this one; Windows refuses while any service that
    // depends on it runs. Units of other types (a target in between) come and go with them.
    if (Outcome walked = stopSet.walk(exchange, *bus_); !walked)
        return walked;
    if (const auto running = stopSet.runningServices(); !running.empty())
        return Outcome::failure(ERROR_DEPENDENT_SERVICES_RUNNING,
                                reason(namesOf(running) + (running.size() == 1 ? " runs" : " run") +
                                       " and would be stopped along with " + name_));
    // systemd would start it again at once: for Windows they depend on it.
    if (const auto& upholders = stopSet.upholders(); !upholders.empty())
        return Outcome::failure(ERROR_DEPENDENT_SERVICES_RUNNING,
                                reason(namesOf(upholders) + (upholders.size() == 1 ? " runs and upholds " : " run and uphold ") +
                                       name_ + ", which systemd would start again at once"));

    // A stop job would leave a paused unit as it is, paused and running: thawed first, it stops.
    if (!state.freezerState.empty() && state.freezerState != "running" && !stopJobThaws(releaseOf(managerVersion)))
        if (Outcome thawed = callUnit(*bus_, path_, "Thaw"); !thawed)
            return Outcome::failure(thawed.error,
                                    reason(name_ + " is paused, and this version of systemd stops no paused service") +
                                        "\n" + thawed.reason);
    UnitState after;
    if (Outcome queued = queueJob(*bus_, "StopUnit", name_, path_, after); !queued)
        return queued;
    status = status_.read(after);
    return Outcome::ok();
}

SystemdService::ProcessCalls SystemdService::askProcesses(Exchange& exchange) const {
    return {listUnitsByNames(exchange, {name_}), exchange.property(path_, serviceInterface, "ControlGroup")};
}

Outcome SystemdService::mayHaveProcesses(const Exchange& exchange, ProcessCalls calls) const {
    if (Outcome answer = firstError(exchange, {calls.unit, calls.cgroup}); !answer)
        return answer;
    std::vector<UnitRecord> units;
    std::string path;
    if (readUnitRecords(exchange.reply(calls.unit), units) < 0 || units.size() != 1)
        return unexpectedReply("ListUnitsByNames");
    if (readStringProperty(exchange.reply(calls.cgroup), path) < 0)
        return unexpectedReply("ControlGroup");
    // Only a unit that is up and done with its jobs: the freezer's own answer tells the others
    // (inactive, busy with a job) apart.
    const UnitRecord& unit = units.front();
    const bool up = unit.activeState == "active" || unit.activeState == "reloading";
    return up && unit.jobId == 0 && path.empty() ? nothingToFreeze(name_) : Outcome::ok();
}

Outcome SystemdService::freezer(const char* method, SERVICE_STATUS& status) {
    if (std::string_view(method) == "Freeze") {
        // Whether it has processes to freeze goes with the first question of what must not be.
        Exchange first(*bus_);
        const FreezeGuard guard(first, *bus_, freezeChecks_);
        const ProcessCalls processes = askProcesses(first);
        const Outcome sent = first.run();
        if (Outcome allowed = guard.judge(first, sent, *bus_, path_, name_); !allowed)
            return allowed;
        if (Outcome some = mayHaveProcesses(first, processes); !some)
            return some;
    }
    // On the unit's object, which loads the unit: Manager.FreezeUnit finds a stopped (unloaded)
    // unit not at all, where it should find it inactive.
    if (Outcome answer = callUnit(*bus_, path_, method); !answer) {
        // "Busy" also stands for a unit with no processes (and so no cgroup) to freeze; with no
        // job running, that is what it means.
        UnitState state;
        if (answer.error == ERROR_SERVICE_CANNOT_ACCEPT_CTRL && readState(state) && state.jobType.empty())
            return nothingToFreeze(name_);
        return answer;
    }
    // systemd replies once the freezer is done, and sends no signal for it: read the state now.
    return query(status);
}

} // namespace win32::systemd
