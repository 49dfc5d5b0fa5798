#include "win32/systemd/freeze_guard.h"

#include "win32/systemd/bus.h"
#include "win32/systemd/bus_error.h"
#include "win32/systemd/bus_reply.h"
#include "win32/systemd/display_server.h"
#include "win32/systemd/unit_names.h"

#include <systemd/sd-bus.h>

#include <cstdint>
#include <optional>

#include <unistd.h>

namespace win32::systemd {
namespace {

constexpr const char* noUnitForPid = "org.freedesktop.systemd1.NoUnitForPID";
constexpr const char* nameHasNoOwner = "org.freedesktop.DBus.Error.NameHasNoOwner";
constexpr const char* noSuchUnit = "org.freedesktop.systemd1.NoSuchUnit";
constexpr const char* polkitName = "org.freedesktop.PolicyKit1";
constexpr const char* logindName = "org.freedesktop.login1";

// The units that let people in, by the names every distribution gives them; one that is not loaded
// runs nothing that a freeze could reach.
constexpr const char* sshServerNames[] = {"ssh.service", "sshd.service"};
constexpr const char* displayManagerName = "display-manager.service";

// The text of an error reply, or why none came.
std::string errorText(const Exchange& exchange, std::size_t call) {
    const sd_bus_error* error = sd_bus_message_get_error(exchange.reply(call));
    if (!error)
        return "an unexpected reply";
    return error->message && *error->message ? error->message : error->name ? error->name : "an error";
}

// GetUnitByPID of a process ID as the bus reports it. Never 0, the caller: systemd 252 takes the
// caller's PID from the bus, and where the bus cannot tell it (a caller outside the manager's PID
// namespace, as from a container's host) the manager crashes instead of answering.
std::size_t askUnitOf(Exchange& exchange, std::uint32_t pid) {
    return exchange.call(managerPath, managerInterface, "GetUnitByPID",
                         [pid](sd_bus_message* m) { return sd_bus_message_append(m, "u", pid); });
}

Holder unitOf(const Exchange& exchange, std::size_t call, std::string needed) {
    Holder holder{std::move(needed), {}, {}};
    if (exchange.failedWith(call, noUnitForPid))
        return holder;
    if (!exchange.outcome(call))
        holder.unknown = errorText(exchange, call);
    else if (readObjectPath(exchange.reply(call), holder.unitPath) < 0)
        holder.unknown = "an unexpected reply to GetUnitByPID";
    return holder;
}

std::size_t askUnitNamed(Exchange& exchange, const char* name) {
    return exchange.call(managerPath, managerInterface, "GetUnit",
                         [name](sd_bus_message* m) { return sd_bus_message_append(m, "s", name); });
}

// The unit a GetUnit names, or none where the name is not loaded.
Holder unitNamed(const Exchange& exchange, std::size_t call, std::string needed) {
    Holder holder{std::move(needed), {}, {}, true};
    if (exchange.failedWith(call, noSuchUnit))
        return holder;
    if (!exchange.outcome(call))
        holder.unknown = errorText(exchange, call);
    else if (readObjectPath(exchange.reply(call), holder.unitPath) < 0)
        holder.unknown = "an unexpected reply to GetUnit";
    return holder;
}

// A question to the bus about the connection of `name`.
std::size_t askBus(Exchange& exchange, const char* member, const std::string& name) {
    return exchange.busCall(member, [name](sd_bus_message* m) { return sd_bus_message_append(m, "s", name.c_str()); });
}

std::optional<std::uint32_t> numberIn(const Exchange& exchange, std::size_t call) {
    std::uint32_t value = 0;
    if (!exchange.outcome(call) || sd_bus_message_read(exchange.reply(call), "u", &value) < 0)
        return std::nullopt;
    return value;
}

// A process ID from the bus; 0 is none (see askUnitOf).
std::optional<std::uint32_t> processIn(const Exchange& exchange, std::size_t call) {
    const auto pid = numberIn(exchange, call);
    return pid == 0u ? std::nullopt : pid;
}

Outcome cannotTell(const std::string& unitName, const Outcome& failure) {
    std::string why = failure.reason;
    if (why.starts_with("systemd: "))
        why.erase(0, 9);
    return Outcome::failure(ERROR_INVALID_SERVICE_CONTROL,
                            reason("Cannot tell what " + unitName + " holds, so it is not frozen: " + why));
}

} // namespace

Outcome judgeFreeze(const std::vector<Holder>& holders, const std::string& unitPath, const std::string& unitName) {
    for (const auto& holder : holders) {
        if (!holder.unknown.empty())
            return Outcome::failure(ERROR_INVALID_SERVICE_CONTROL,
                                    reason("Cannot tell whether " + unitName + " holds " + holder.needed +
                                           ", so it is not frozen: " + holder.unknown));
        if (holder.unitPath == unitPath)
            return Outcome::failure(ERROR_INVALID_SERVICE_CONTROL,
                                    reason(unitName + " holds " + holder.needed + "; frozen, it would " +
                                           (holder.letsPeopleIn ? "keep anyone from logging in to the machine"
                                                                : "keep the tool from answering and from thawing it")));
    }
    return Outcome::ok();
}

FreezeGuard::FreezeGuard(Exchange& first, Bus& bus, const FreezeChecks& checks) : checks_(checks) {
    const char* self = nullptr;
    if (const int r = sd_bus_get_unique_name(bus.get(), &self); r < 0) {
        unnamed_ = fromErrno(r, "This program has no name on the bus");
        return;
    }
    // What can be asked at once: the processes of this program (on another machine, of its
    // bridge there), of the bus and of polkit, and whether the bus takes this program for root.
    ownProcess_ = askBus(first, "GetConnectionUnixProcessID", self);
    busProcess_ = askBus(first, "GetConnectionUnixProcessID", "org.freedesktop.DBus");
    polkitProcess_ = askBus(first, "GetConnectionUnixProcessID", polkitName);
    user_ = askBus(first, "GetConnectionUnixUser", self);
    logindProcess_ = askBus(first, "GetConnectionUnixProcessID", logindName);
    for (const char* name : sshServerNames)
        named_.emplace_back(askUnitNamed(first, name), "the ssh server");
    named_.emplace_back(askUnitNamed(first, displayManagerName), "the display manager");
}

Outcome FreezeGuard::judge(const Exchange& first, const Outcome& sent, Bus& bus, const std::string& unitPath,
                           const std::string& unitName) const {
    if (!unnamed_)
        return cannotTell(unitName, unnamed_);
    if (!sent)
        return cannotTell(unitName, sent);
    const std::vector<DisplayServer> displays = checks_.sameMachine ? displayServers() : std::vector<DisplayServer>{};
    const char* own = checks_.sameMachine ? "this program" : "this program's ssh session";

    // Then the units that hold them. This program is known by the process ID the bus gives it,
    // the manager's view; a display server by its ID in this program's view, which must be the
    // same for the manager to find its unit.
    Exchange second(bus);
    std::vector<Holder> holders;
    std::optional<std::size_t> ownUnit;
    std::vector<std::optional<std::size_t>> displayUnits;
    const auto seenAs = processIn(first, ownProcess_);
    if (seenAs)
        ownUnit = askUnitOf(second, *seenAs);
    else
        holders.push_back({own, {}, errorText(first, ownProcess_)});
    const bool sameProcessIds = seenAs && *seenAs == static_cast<std::uint32_t>(getpid());
    for (const auto& display : displays) {
        displayUnits.push_back(std::nullopt);
        if (!display.error.empty())
            holders.push_back({display.name, {}, display.error});
        else if (display.pid <= 0)
            continue;  // nothing listens there
        else if (!sameProcessIds)
            holders.push_back({display.name, {}, "the bus does not see this program's process IDs"});
        else
            displayUnits.back() = askUnitOf(second, static_cast<std::uint32_t>(display.pid));
    }

    // An answer that this program is root spares polkit; none does not.
    std::optional<std::size_t> busUnit, polkitUnit, logindUnit;
    // A machine without logind has no logins to keep.
    if (!first.failedWith(logindProcess_, nameHasNoOwner)) {
        if (const auto pid = processIn(first, logindProcess_))
            logindUnit = askUnitOf(second, *pid);
        else
            holders.push_back({"logind", {}, errorText(first, logindProcess_), true});
    }
    if (const auto pid = processIn(first, busProcess_))
        busUnit = askUnitOf(second, *pid);
    else
        holders.push_back({"the system bus", {}, errorText(first, busProcess_)});
    if (numberIn(first, user_) != 0u && !first.failedWith(polkitProcess_, nameHasNoOwner)) {
        if (const auto pid = processIn(first, polkitProcess_))
            polkitUnit = askUnitOf(second, *pid);
        else
            holders.push_back({"polkit", {}, errorText(first, polkitProcess_)});
    }
    if (Outcome sent = second.run(); !sent)
        return cannotTell(unitName, sent);
    if (ownUnit)
        holders.push_back(unitOf(second, *ownUnit, own));
    for (std::size_t i = 0; i < displays.size(); ++i)
        if (displayUnits[i])
            holders.push_back(unitOf(second, *displayUnits[i], displays[i].name));
    if (busUnit)
        holders.push_back(unitOf(second, *busUnit, "the system bus"));
    if (polkitUnit)
        holders.push_back(unitOf(second, *polkitUnit, "polkit"));
    if (logindUnit) {
        holders.push_back(unitOf(second, *logindUnit, "logind"));
        holders.back().letsPeopleIn = true;
    }
    for (const auto& [call, needed] : named_)
        holders.push_back(unitNamed(first, call, needed));
    return judgeFreeze(holders, unitPath, unitName);
}

SshServerCalls askSshServer(Exchange& exchange) {
    SshServerCalls calls;
    for (const char* name : sshServerNames)
        calls.names.push_back(askUnitNamed(exchange, name));
    return calls;
}

Outcome mayStopOverSsh(const Exchange& exchange, const SshServerCalls& calls, const std::string& unitPath,
                       const std::string& unitName) {
    for (const std::size_t call : calls.names) {
        const Holder server = unitNamed(exchange, call, "the ssh server");
        if (!server.unknown.empty())
            return Outcome::failure(ERROR_INVALID_SERVICE_CONTROL,
                                    reason("Cannot tell whether " + unitName + " is the ssh server, so it is not "
                                           "stopped over ssh: " + server.unknown));
        if (server.unitPath == unitPath)
            return Outcome::failure(ERROR_INVALID_SERVICE_CONTROL,
                                    reason(unitName + " lets people log in over ssh, this tool included; stopped "
                                                      "from here, it could be started again only at that machine"));
    }
    return Outcome::ok();
}

} // namespace win32::systemd
