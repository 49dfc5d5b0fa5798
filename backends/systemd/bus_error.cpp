#include "backends/systemd/bus_error.h"

#include <cerrno>
#include <system_error>

namespace win32::systemd {
namespace {

struct Mapping {
    std::string_view name;
    DWORD code;
};

// Every other error is one the callers cannot act on: ERROR_GEN_FAILURE with systemd's message.
constexpr Mapping mappings[] = {
    {"org.freedesktop.DBus.Error.AccessDenied", ERROR_ACCESS_DENIED},
    // polkit would have asked, but no agent could (or the user said no).
    {"org.freedesktop.DBus.Error.InteractiveAuthorizationRequired", ERROR_ACCESS_DENIED},
    {"org.freedesktop.systemd1.NoSuchUnit", ERROR_SERVICE_DOES_NOT_EXIST},
    {"org.freedesktop.systemd1.UnitMasked", ERROR_SERVICE_DISABLED},
    {"org.freedesktop.systemd1.UnitInactive", ERROR_SERVICE_NOT_ACTIVE},
    {"org.freedesktop.systemd1.UnitBusy", ERROR_SERVICE_CANNOT_ACCEPT_CTRL},
    {"org.freedesktop.DBus.Error.NotSupported", ERROR_INVALID_SERVICE_CONTROL},
    // RefuseManualStart= or RefuseManualStop=: the unit does not take that request from a user.
    {"org.freedesktop.systemd1.OnlyByDependency", ERROR_INVALID_SERVICE_CONTROL},
    {"org.freedesktop.DBus.Error.Timeout", ERROR_SERVICE_REQUEST_TIMEOUT},
    {"org.freedesktop.DBus.Error.TimedOut", ERROR_SERVICE_REQUEST_TIMEOUT},
    // The manager is not on the bus, or left it before it answered. Our own deadline comes
    // before sd-bus's, so a NoReply is never a timeout of ours.
    {"org.freedesktop.DBus.Error.ServiceUnknown", RPC_S_SERVER_UNAVAILABLE},
    {"org.freedesktop.DBus.Error.NameHasNoOwner", RPC_S_SERVER_UNAVAILABLE},
    {"org.freedesktop.DBus.Error.NoReply", RPC_S_SERVER_UNAVAILABLE},
    {"org.freedesktop.DBus.Error.Disconnected", RPC_S_SERVER_UNAVAILABLE},
    {"org.freedesktop.DBus.Error.NoServer", RPC_S_SERVER_UNAVAILABLE},
    {"org.freedesktop.DBus.Error.NoMemory", ERROR_NOT_ENOUGH_MEMORY},
    {"org.freedesktop.DBus.Error.InvalidArgs", ERROR_INVALID_PARAMETER},
};

// What a refused call would have done, in the words of the tool's buttons.
struct Deed {
    std::string_view member;
    std::string_view words;
};
constexpr Deed deeds[] = {
    {"Freeze", "pause services (systemd's Freeze)"},
    {"Thaw", "continue services (systemd's Thaw)"},
};

// A reason comes from a peer, which may say anything at any length: the manager's own are a line
// or two. One that runs on is cut here, where a message box still fits a screen, with "..." for
// the rest.
constexpr std::size_t reasonBytes = 4096;
constexpr std::size_t reasonLines = 24;

std::string_view bounded(std::string_view text) {
    std::size_t end = std::min(text.size(), reasonBytes);
    for (std::size_t i = 0, lines = 0; i < end; ++i)
        if (text[i] == '\n' && ++lines == reasonLines)
            end = i;
    // Not inside a character of more than one byte.
    while (end < text.size() && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

DWORD codeForErrno(int error) {
    switch (error) {
    case ENOENT:
    case ECONNREFUSED:
    case ECONNRESET:
    case ECONNABORTED:
    case ENOTCONN:
    case EPIPE:
    case ESHUTDOWN:
    case ENXIO:
    case EHOSTDOWN:
        return RPC_S_SERVER_UNAVAILABLE;
    case EACCES:
    case EPERM:
        return ERROR_ACCESS_DENIED;
    case ETIMEDOUT:
        return ERROR_SERVICE_REQUEST_TIMEOUT;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:
        return ERROR_GEN_FAILURE;
    }
}

} // namespace

std::string reason(std::string_view message) {
    const std::string_view kept = bounded(message);
    std::string text = "systemd: ";
    text += kept;
    if (kept.size() < message.size())
        text += "...";
    else if (text.back() != '.')
        text += '.';
    return text;
}

Outcome fromBusError(std::string_view name, std::string_view message) {
    DWORD code = ERROR_GEN_FAILURE;
    for (const auto& mapping : mappings) {
        if (mapping.name == name) {
            code = mapping.code;
            break;
        }
    }
    return Outcome::failure(code, reason(message.empty() ? name : message));
}

Outcome fromBusPolicy(std::string_view member) {
    std::string deed = "call systemd's " + std::string(member);
    for (const auto& known : deeds)
        if (known.member == member)
            deed = known.words;
    return Outcome::failure(ERROR_ACCESS_DENIED, reason("The system bus's policy does not let this user " + deed +
                                                        ", so polkit was not asked"));
}

Outcome fromErrno(int error, std::string_view what) {
    if (error < 0)
        error = -error;
    std::string message(what);
    message += ": ";
    message += std::generic_category().message(error);
    return Outcome::failure(codeForErrno(error), reason(message));
}

} // namespace win32::systemd
