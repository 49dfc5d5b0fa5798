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
constexpr const char* polkitName = "org.freedesktop.PolicyKit1";

// The text of an error reply, or why none came.
std::string errorText(const Exchange& exchange, std::size_t call) {
    const sd_bus_error* error = sd_bus_message_get_error(exchange.reply(call));
    if (!error)
        return "an unexpected reply";
    return error->message && *error->message ? error->message : error->name ? error->name : "an error";
}

// GetUnitByPID: 0 stands for the caller, whose process the manager takes from the bus.
std::size_t askUnitOf(Exchange& exchange, std::uint32_t pid) {
    return exchange.call(managerPath, managerInterface, "GetUnitByPID",
                         [pid](sd_bus_message* m) { return sd_bus_message_append(m, "u", pid); });
}

Holder unitOf(const Exchange& exchange, std::size_t call, std::string needed) {
    Holder holder{std::move(needed), {}, {}};
    if (exchange.failedWith(call, noUnitForPid))
        return holder;
    if (!exchange.error(call))
        holder.unknown = errorText(exchange, call);
    else if (readObjectPath(exchange.reply(call), holder.unitPath) < 0)
        holder.unknown = "an unexpected reply to GetUnitByPID";
    return holder;
}

// A question to the bus about the connection of `name`.
std::size_t askBus(Exchange& exchange, const char* member, const std::string& name) {
    return exchange.busCall(member, [name](sd_bus_message* m) { return sd_bus_message_append(m, "s", name.c_str()); });
}

std::optional<std::uint32_t> numberIn(const Exchange& exchange, std::size_t call) {
    std::uint32_t value = 0;
    if (!exchange.error(call) || sd_bus_message_read(exchange.reply(call), "u", &value) < 0)
        return std::nullopt;
    return value;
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
                                    reason(unitName + " holds " + holder.needed +
                                           "; frozen, it would keep the tool from answering and from thawing it"));
    }
    return Outcome::ok();
}

Outcome mayFreeze(Bus& bus, const std::string& unitPath, const std::string& unitName, const FreezeChecks& checks) {
    const char* self = nullptr;
    if (const int r = sd_bus_get_unique_name(bus.get(), &self); r < 0)
        return cannotTell(unitName, fromErrno(r, "This program has no name on the bus"));
    const std::vector<DisplayServer> displays = checks.sameMachine ? displayServers() : std::vector<DisplayServer>{};

    // What can be asked at once: the units of this program and of the display servers, and the
    // processes of the bus and of polkit.
    Exchange first(bus);
    std::optional<std::size_t> ownUnit;
    if (checks.sameMachine)
        ownUnit = askUnitOf(first, 0);
    const auto busProcess = askBus(first, "GetConnectionUnixProcessID", "org.freedesktop.DBus");
    const auto polkitProcess = askBus(first, "GetConnectionUnixProcessID", polkitName);
    const auto user = askBus(first, "GetConnectionUnixUser", self);
    // A display server is known by its process ID in this program's view, which must be the
    // manager's (the bus's, on whose word the manager goes) for the manager to find its unit.
    std::optional<std::size_t> ownProcess;
    std::vector<std::optional<std::size_t>> displayUnits;
    for (const auto& display : displays) {
        displayUnits.push_back(std::nullopt);
        if (display.pid <= 0)
            continue;
        if (!ownProcess)
            ownProcess = askBus(first, "GetConnectionUnixProcessID", self);
        displayUnits.back() = askUnitOf(first, static_cast<std::uint32_t>(display.pid));
    }
    if (Outcome sent = first.run(); !sent)
        return cannotTell(unitName, sent);

    std::vector<Holder> holders;
    if (ownUnit)
        holders.push_back(unitOf(first, *ownUnit, "this program"));
    const auto seenAs = ownProcess ? numberIn(first, *ownProcess) : std::nullopt;
    for (std::size_t i = 0; i < displays.size(); ++i) {
        if (!displays[i].error.empty())
            holders.push_back({displays[i].name, {}, displays[i].error});
        else if (!displayUnits[i])
            continue;  // nothing listens there
        else if (seenAs != static_cast<std::uint32_t>(getpid()))
            holders.push_back({displays[i].name, {}, "the bus does not see this program's process IDs"});
        else
            holders.push_back(unitOf(first, *displayUnits[i], displays[i].name));
    }

    // Which units run the bus and polkit. An answer that this program is root spares polkit;
    // none does not.
    Exchange second(bus);
    std::optional<std::size_t> busUnit, polkitUnit;
    if (const auto pid = numberIn(first, busProcess))
        busUnit = askUnitOf(second, *pid);
    else
        holders.push_back({"the system bus", {}, errorText(first, busProcess)});
    if (numberIn(first, user) != 0u && !first.failedWith(polkitProcess, nameHasNoOwner)) {
        if (const auto pid = numberIn(first, polkitProcess))
            polkitUnit = askUnitOf(second, *pid);
        else
            holders.push_back({"polkit", {}, errorText(first, polkitProcess)});
    }
    if (Outcome sent = second.run(); !sent)
        return cannotTell(unitName, sent);
    if (busUnit)
        holders.push_back(unitOf(second, *busUnit, "the system bus"));
    if (polkitUnit)
        holders.push_back(unitOf(second, *polkitUnit, "polkit"));
    return judgeFreeze(holders, unitPath, unitName);
}

} // namespace win32::systemd
