/*
 * Drives one systemd service unit over D-Bus: it opens the unit by name, reports its state as a
 * Windows SERVICE_STATUS, and starts, stops, freezes or thaws it. Opening checks the name, has the
 * manager load the unit and keeps the bus, name and object path for later requests. Requests queue
 * calls on an Exchange, run it, and then read the replies, errors before contents. Where a call
 * depends on an earlier answer, it goes into a further Exchange. A checkpoint counter also carries
 * over between status reports.
 */
#include "win32/systemd/service_session.h"

#include "win32/systemd/bus.h"
#include "win32/systemd/bus_error.h"
#include "win32/systemd/bus_reply.h"
#include "win32/systemd/unit_names.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace win32::systemd {
namespace {

// For a reply that carries no error but does not hold what was expected; `member` tells the user
// which call or property it was.
Outcome malformed(const char* member) {
    return Outcome::failure(ERROR_GEN_FAILURE, reason(std::string("Unexpected reply to ") + member));
}

// The first failure among the replies of `calls`, or success.
Outcome firstError(const Exchange& exchange, std::initializer_list<std::size_t> calls) {
    // The order of `calls` decides which failure is reported when several failed. The exchange
    // must have been run before.
    for (const auto call : calls)
        if (Outcome answer = exchange.error(call); !answer)
            return answer;
    return Outcome::ok();
}

// Only queues the call; the number returned finds the reply after the run. The lambda refers to
// `names`, which askState passes as a temporary, so the message has to be filled before this
// function returns.
std::size_t listUnitsByNames(Exchange& exchange, const std::vector<std::string>& names) {
    return exchange.call(managerPath, managerInterface, "ListUnitsByNames", [&](sd_bus_message* m) {
        // sd-bus takes a string array as char pointers ended by a null one, hence the cast and the
        // closing nullptr. The pointers borrow the text of `names`.
        std::vector<char*> list;
        for (const auto& name : names)
            list.push_back(const_cast<char*>(name.c_str()));
        list.push_back(nullptr);
        return sd_bus_message_append_strv(m, list.data());
    });
}

// "a.service" and "b.service" give "a.service, b.service"; no names give an empty text. stop
// relies on both: empty means that nothing is running, and a comma means more than one name.
std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

} // namespace

SystemdSession::SystemdSession(std::shared_ptr<Bus> bus, std::string name, std::string path)
    : bus_(std::move(bus)), name_(std::move(name)), path_(std::move(path)) {}

Outcome SystemdSession::open(const std::shared_ptr<Bus>& bus, const std::string& name,
                             std::unique_ptr<ServiceSession>& session) {
    // The name is checked before anything is sent, so a bad one costs no round trip, and the
    // object path below is computed only from a valid name.
    if (!isValidUnitName(name))
        return Outcome::failure(ERROR_SERVICE_DOES_NOT_EXIST, reason("\"" + name + "\" is not a valid unit name"));
    if (isTemplateName(name))
        return Outcome::failure(ERROR_SERVICE_DOES_NOT_EXIST, reason(name + " is a template, not a service"));
    if (!isServiceName(name))
        return Outcome::failure(ERROR_SERVICE_DOES_NOT_EXIST, reason(name + " is not a service unit"));

    // The unit's path is known beforehand, so its load state comes in the same round trip.
    const std::string computedPath = unitObjectPath(name);
    Exchange exchange(*bus);
    const auto load = exchange.call(managerPath, managerInterface, "LoadUnit",
                                    [&](sd_bus_message* m) { return sd_bus_message_append(m, "s", name.c_str()); });
    const auto loadState = exchange.property(computedPath, unitInterface, "LoadState");
    const auto loadError = exchange.property(computedPath, unitInterface, "LoadError");
    if (Outcome sent = exchange.run(); !sent)
        return sent;
    if (Outcome loaded = exchange.error(load); !loaded) {
        if (loaded.error == ERROR_INVALID_PARAMETER)  // systemd finds the name invalid
            loaded.error = ERROR_SERVICE_DOES_NOT_EXIST;
        return loaded;
    }
    if (Outcome answer = firstError(exchange, {loadState, loadError}); !answer)
        return answer;
    std::string path, state, errorName, errorMessage;
    if (readObjectPath(exchange.reply(load), path) < 0)
        return malformed("LoadUnit");
    if (readStringProperty(exchange.reply(loadState), state) < 0)
        return malformed("LoadState");
    if (readStringPairProperty(exchange.reply(loadError), errorName, errorMessage) < 0)
        return malformed("LoadError");
    // LoadUnit succeeds even for a name without a unit file, so only the load state tells that the
    // service does not exist. Units in other states, a masked one for example, can be opened.
    if (state == "not-found")
        return Outcome::failure(ERROR_SERVICE_DOES_NOT_EXIST,
                                reason(errorMessage.empty() ? "Unit " + name + " not found" : errorMessage));
    // The session keeps the path that LoadUnit returned, not the computed one. On every failure
    // above, `session` is left as it was.
    session.reset(new SystemdSession(bus, name, path));
    return Outcome::ok();
}

// Queues without running, so that stop can add its own questions to the same round trip. The
// numbers returned are valid only for this exchange, which the caller must run before readState.
SystemdSession::StateCalls SystemdSession::askState(Exchange& exchange) const {
    // ListUnitsByNames gives the active state and the job's type in one call.
    const auto unit = listUnitsByNames(exchange, {name_});
    const auto freezer = exchange.property(path_, unitInterface, "FreezerState");
    return {unit, freezer};
}

Outcome SystemdSession::readState(const Exchange& exchange, StateCalls calls, UnitState& state) const {
    if (Outcome answer = firstError(exchange, {calls.unit, calls.freezer}); !answer)
        return answer;
    std::vector<UnitRecord> units;
    // One name was asked for, so exactly one record must come back; front() below depends on it.
    if (readUnitRecords(exchange.reply(calls.unit), units) < 0 || units.size() != 1)
        return malformed("ListUnitsByNames");
    std::string freezerState;
    if (readStringProperty(exchange.reply(calls.freezer), freezerState) < 0)
        return malformed("FreezerState");
    // The job type is kept only when there is a job ID. An empty jobType therefore means "no job",
    // which statusOf, start and freezer rely on.
    state = {units.front().activeState, freezerState, units.front().jobId ? units.front().jobType : std::string()};
    return Outcome::ok();
}

Outcome SystemdSession::readState(UnitState& state) {
    Exchange exchange(*bus_);
    const StateCalls calls = askState(exchange);
    if (Outcome sent = exchange.run(); !sent)
        return sent;
    return readState(exchange, calls, state);
}

// Windows callers take a growing checkpoint as a sign of progress. Three reports in a row of a
// pending state with a job give 1, 2 and 3; pending without a job repeats the last number; a
// settled state resets it to 0, so the next wait counts from 1 again.
SERVICE_STATUS SystemdSession::statusOf(const UnitState& state) {
    if (!isPending(serviceState(state)))
        checkpoint_ = 0;
    else if (!state.jobType.empty())
        ++checkpoint_;
    return serviceStatus(state, checkpoint_);
}

Outcome SystemdSession::query(SERVICE_STATUS& status) {
    UnitState state;
    if (Outcome read = readState(state); !read)
        return read;
    status = statusOf(state);
    return Outcome::ok();
}

Outcome SystemdSession::start() {
    UnitState state;
    // The state is needed before the call, because the refusal depends on it. An active unit with
    // a stop job is let through: in "replace" mode the start takes the place of that job.
    if (Outcome read = readState(state); !read)
        return read;
    // systemd would accept the start and report its job done: Windows refuses it.
    if (isActive(state) && state.jobType != "stop")
        return Outcome::failure(ERROR_SERVICE_ALREADY_RUNNING, reason(name_ + " is already active"));
    Exchange exchange(*bus_);
    const auto started = exchange.call(managerPath, managerInterface, "StartUnit", [&](sd_bus_message* m) {
        return sd_bus_message_append(m, "ss", name_.c_str(), "replace");
    });
    if (Outcome sent = exchange.run(); !sent)
        return sent;
    // Success means that systemd has queued the job, not that the service runs. How the start goes
    // on shows in later queries.
    return exchange.error(started);
}

Outcome SystemdSession::control(DWORD control, SERVICE_STATUS& status) {
    // Pause and continue map to the unit's freezer. Other codes are refused without a call to the
    // bus, and `status` stays untouched.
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

Outcome SystemdSession::stop(SERVICE_STATUS& status) {
    Exchange exchange(*bus_);
    // The state and both reverse dependencies come in one round trip; the states of the dependents
    // can be asked for only once their names are known.
    const StateCalls calls = askState(exchange);
    const auto requiredBy = exchange.property(path_, unitInterface, "RequiredBy");
    const auto boundBy = exchange.property(path_, unitInterface, "BoundBy");
    if (Outcome sent = exchange.run(); !sent)
        return sent;
    UnitState state;
    if (Outcome read = readState(exchange, calls, state); !read)
        return read;
    // Tested before the errors of the two dependency properties, so a stopped service is reported
    // as not active even if those could not be had.
    if (serviceState(state) == SERVICE_STOPPED)
        return Outcome::failure(ERROR_SERVICE_NOT_ACTIVE, reason(name_ + " is not active"));
    if (Outcome answer = firstError(exchange, {requiredBy, boundBy}); !answer)
        return answer;
    std::vector<std::string> dependents;
    if (readStringsProperty(exchange.reply(requiredBy), dependents) < 0 ||
        readStringsProperty(exchange.reply(boundBy), dependents) < 0)
        return malformed("RequiredBy");
    // systemd would stop the services that need this one along with it; Windows refuses. A
    // target that requires it is no service the user could stop first, so it does not count.
    std::erase_if(dependents, [](const std::string& unit) { return !isServiceName(unit) || !isValidUnitName(unit); });
    // A unit can stand in both properties. std::unique drops only neighbouring duplicates, so the
    // sort must come first: b, a, b becomes a, b.
    std::sort(dependents.begin(), dependents.end());
    dependents.erase(std::unique(dependents.begin(), dependents.end()), dependents.end());
    std::string running;
    if (Outcome checked = runningDependents(dependents, running); !checked)
        return checked;
    // Unit names contain no comma, so one in `running` proves that there are several names:
    // "a.service needs" but "a.service, b.service need".
    if (!running.empty())
        return Outcome::failure(ERROR_DEPENDENT_SERVICES_RUNNING,
                                reason(running + (running.find(',') == std::string::npos ? " needs " : " need ") +
                                       name_ + " running"));

    Exchange stopping(*bus_);
    const auto stopped = stopping.call(managerPath, managerInterface, "StopUnit", [&](sd_bus_message* m) {
        return sd_bus_message_append(m, "ss", name_.c_str(), "replace");
    });
    if (Outcome sent = stopping.run(); !sent)
        return sent;
    if (Outcome answer = stopping.error(stopped); !answer)
        return answer;
    // StopUnit replies when its job is queued, so this status may still show the service stopping;
    // the caller then has to query again.
    return query(status);
}

Outcome SystemdSession::runningDependents(const std::vector<std::string>& dependents, std::string& running) {
    // Without dependents there is nothing to ask, and `running` keeps the empty text that stop
    // gave it.
    if (dependents.empty())
        return Outcome::ok();
    Exchange exchange(*bus_);
    const auto listed = listUnitsByNames(exchange, dependents);
    if (Outcome sent = exchange.run(); !sent)
        return sent;
    if (Outcome answer = exchange.error(listed); !answer)
        return answer;
    std::vector<UnitRecord> units;
    if (readUnitRecords(exchange.reply(listed), units) < 0)
        return malformed("ListUnitsByNames");
    std::vector<std::string> names;
    // Only the active state is passed on; a dependent's freezer state and job play no part in the
    // decision.
    for (const auto& unit : units)
        if (keepsRequirementsRunning({unit.activeState, {}, {}}))
            names.push_back(unit.name);
    running = joined(names);
    return Outcome::ok();
}

// Asks the bus for the process that owns its own name, then the manager for the unit holding that
// process, and compares that unit's path with this session's. The second question needs the first
// answer, so they cannot share an exchange.
bool SystemdSession::runsTheBus() {
    Exchange owner(*bus_);
    const auto pid = owner.busCall("GetConnectionUnixProcessID", [](sd_bus_message* m) {
        return sd_bus_message_append(m, "s", "org.freedesktop.DBus");
    });
    std::uint32_t process = 0;
    if (!owner.run() || !owner.error(pid) || sd_bus_message_read(owner.reply(pid), "u", &process) < 0)
        return false;
    Exchange unit(*bus_);
    const auto found = unit.call(managerPath, managerInterface, "GetUnitByPID",
                                 [&](sd_bus_message* m) { return sd_bus_message_append(m, "u", process); });
    std::string path;
    if (!unit.run() || !unit.error(found) || readObjectPath(unit.reply(found), path) < 0)
        return false;
    return path == path_;
}

Outcome SystemdSession::freezer(const char* method, SERVICE_STATUS& status) {
    // Frozen, the bus would carry neither systemd's answer nor any later request: the tool, and
    // every other client of the bus, would hang.
    if (std::string_view(method) == "Freeze" && runsTheBus())
        return Outcome::failure(ERROR_INVALID_SERVICE_CONTROL,
                                reason(name_ + " runs the system bus, through which systemd is controlled"));
    // On the unit's object, which loads the unit: Manager.FreezeUnit finds a stopped (unloaded)
    // unit not at all, where it should find it inactive.
    Exchange exchange(*bus_);
    // `method` goes out as the D-Bus member name and takes no arguments. A successful call ends in
    // a fresh query, a failed one leaves `status` alone.
    const auto call = exchange.call(path_, unitInterface, method);
    if (Outcome sent = exchange.run(); !sent)
        return sent;
    if (Outcome answer = exchange.error(call); !answer) {
        // "Busy" also stands for a unit with no processes (and so no cgroup) to freeze; with no
        // job running, that is what it means.
        UnitState state;
        // The state is read again only for the busy error. If that read fails or a job is running,
        // the unit may really be busy, and systemd's own error is returned.
        if (answer.error == ERROR_SERVICE_CANNOT_ACCEPT_CTRL && readState(state) && state.jobType.empty())
            return Outcome::failure(ERROR_INVALID_SERVICE_CONTROL, reason(name_ + " has no processes to freeze or thaw"));
        return answer;
    }
    // systemd replies once the freezer is done, and sends no signal for it: read the state now.
    return query(status);
}

} // namespace win32::systemd
