#include "service/system_error.h"

#include <cstdio>
#include <memory>
#include <string>

namespace {

struct LocalFreeDeleter {
    void operator()(char* text) const { LocalFree(text); }
};

} // namespace

bool showSystemError(DWORD code, std::string_view addition) {
    LPSTR text = nullptr;
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM,
                       nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPSTR>(&text), 0,
                       nullptr);
    if (length != 0) {
        // Freed once the box is closed. A thread terminated with its box open frees it only on
        // the Linux layer, which unwinds it; on Windows the buffer stays allocated.
        const std::unique_ptr<char, LocalFreeDeleter> owned(text);
        if (addition.empty()) {
            MessageBoxA(nullptr, text, "Error", MB_OK | MB_ICONEXCLAMATION);
        } else {
            std::string added(text);
            if (!added.ends_with('\n'))
                added.push_back('\n');
            added.append(addition);
            MessageBoxA(nullptr, added.c_str(), "Error", MB_OK | MB_ICONEXCLAMATION);
        }
        return true;
    }
    char fallback[80];  // the longest text, for -2147483648, has 37 characters
    std::snprintf(fallback, sizeof fallback, "Unknown Error (ErrorCode %i)", static_cast<int>(code));
    std::string shown(fallback);
    if (!addition.empty())
        shown.append("\n").append(addition);
    MessageBoxA(nullptr, shown.c_str(), "Unknown Error", MB_OK | MB_ICONEXCLAMATION);
    return false;
}
