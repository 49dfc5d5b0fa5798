// Our own short texts for the codes that the layer and its backends produce. Any other code has
// no text, so that callers show their fallback naming the code.
#include "winapi/internal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char* textFor(DWORD code) {
    switch (code) {
    case ERROR_SUCCESS: return "The operation completed.";
    case ERROR_INVALID_FUNCTION: return "The function is not supported.";
    case ERROR_ACCESS_DENIED: return "Access is denied.";
    case ERROR_INVALID_HANDLE: return "The handle is invalid.";
    case ERROR_NOT_ENOUGH_MEMORY: return "Not enough memory to complete the request.";
    case ERROR_GEN_FAILURE: return "The service manager could not carry out the request.";
    case ERROR_INVALID_PARAMETER: return "A parameter is incorrect.";
    case ERROR_INSUFFICIENT_BUFFER: return "The buffer is too small.";
    case ERROR_INVALID_NAME: return "The service name is invalid.";
    case ERROR_MORE_DATA: return "More data is available.";
    case ERROR_INVALID_ADDRESS: return "The address is invalid.";
    case ERROR_DEPENDENT_SERVICES_RUNNING: return "Other running services depend on this service.";
    case ERROR_INVALID_SERVICE_CONTROL: return "The service does not accept this control.";
    case ERROR_SERVICE_REQUEST_TIMEOUT: return "The service did not answer in time.";
    case ERROR_SERVICE_ALREADY_RUNNING: return "The service is already running.";
    case ERROR_SERVICE_DISABLED: return "The service is disabled and cannot be started.";
    case ERROR_SERVICE_DOES_NOT_EXIST: return "The service does not exist.";
    case ERROR_SERVICE_CANNOT_ACCEPT_CTRL: return "The service cannot accept controls now.";
    case ERROR_SERVICE_NOT_ACTIVE: return "The service is not running.";
    case ERROR_EXCEPTION_IN_SERVICE: return "The service failed while handling the request.";
    case ERROR_DATABASE_DOES_NOT_EXIST: return "The service database does not exist.";
    case ERROR_SERVICE_DEPENDENCY_FAIL: return "The service cannot start because of other services.";
    case ERROR_SERVICE_MARKED_FOR_DELETE: return "The service is marked for deletion.";
    case RPC_S_INVALID_NET_ADDR: return "The network address is invalid.";
    case RPC_S_SERVER_UNAVAILABLE: return "The service manager cannot be reached.";
    default: return nullptr;
    }
}

// The text ends with a line break, as system texts do. The manager's own reason follows ours
// when the code is the one this thread's last failing call set.
std::string messageFor(DWORD code) {
    const char* text = textFor(code);
    if (!text)
        return {};
    std::string message = std::string(text) + "\n";
    const auto& reason = win32::detail::lastErrorReason();
    if (code == GetLastError() && !reason.empty())
        message += reason + "\n";
    return message;
}

DWORD noText(DWORD code) {
    win32::detail::fail(code);
    return 0;
}

} // namespace

DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD, LPSTR buffer, DWORD size, va_list*) {
    constexpr DWORD supported =
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | 0xFF;
    // The tool lets the text be allocated; a caller's own buffer is not supported.
    if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) || !(flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) || (flags & ~supported) ||
        source || !buffer)
        return noText(ERROR_INVALID_PARAMETER);
    const std::string message = messageFor(messageId);
    if (message.empty())
        return noText(ERROR_MR_MID_NOT_FOUND);
    const auto length = static_cast<DWORD>(message.size());
    // `buffer` is really where the address of the allocated text goes; `size` is a minimum.
    const std::size_t bytes = std::max<std::size_t>(length + 1, size);
    auto* text = static_cast<char*>(std::calloc(bytes, 1));
    if (!text)
        return noText(ERROR_NOT_ENOUGH_MEMORY);
    std::memcpy(text, message.c_str(), length + 1);
    *reinterpret_cast<LPSTR*>(buffer) = text;
    return length;
}

HLOCAL LocalFree(HLOCAL memory) {
    std::free(memory);
    return nullptr;
}
