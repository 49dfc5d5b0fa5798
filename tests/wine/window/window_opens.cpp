// Starts the tool as a user does, from the folder it was unpacked to, and checks that its window
// opens: captioned, visible, of its fixed size in a fixed frame; then closes it as a user does and
// expects the tool to end with exit code 0. Prints what it saw; its exit code is the number of failed checks.
//   window_opens.exe PATH\TO\varnok.exe
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

constexpr char caption[] = "Varnok (Qt-based)";
constexpr LONG width = 420;
constexpr LONG height = 315;
constexpr DWORD openWithinMs = 60000;
constexpr DWORD endWithinMs = 30000;

struct Search {
    DWORD process;
    HWND found;
};

BOOL CALLBACK findWindow(HWND window, LPARAM search) {
    auto* s = reinterpret_cast<Search*>(search);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    char text[64] = {};
    GetWindowTextA(window, text, sizeof text);
    if (process == s->process && IsWindowVisible(window) && std::string(text) == caption) {
        s->found = window;
        return FALSE;
    }
    return TRUE;
}

int failures = 0;

void check(bool ok, const char* what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    failures += ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: window_opens.exe PATH\\TO\\varnok.exe\n");
        return 2;
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // Started elsewhere than its folder: it must find its libraries and plugins beside itself.
    char folder[] = "C:\\";
    if (!CreateProcessA(argv[1], nullptr, nullptr, nullptr, FALSE, 0, nullptr, folder, &startup, &process)) {
        std::printf("FAILED: %s could not be started (error %lu)\n", argv[1], GetLastError());
        return 1;
    }
    Search search{process.dwProcessId, nullptr};
    const ULONGLONG until = GetTickCount64() + openWithinMs;
    while (!search.found && GetTickCount64() < until && WaitForSingleObject(process.hProcess, 100) == WAIT_TIMEOUT)
        EnumWindows(findWindow, reinterpret_cast<LPARAM>(&search));
    check(search.found != nullptr, "the window opened with its caption");
    if (search.found) {
        RECT client{};
        GetClientRect(search.found, &client);
        std::printf("client area: %ld x %ld\n", client.right - client.left, client.bottom - client.top);
        check(client.right - client.left == width && client.bottom - client.top == height, "the window is 420 x 315");
        const LONG_PTR style = GetWindowLongPtrA(search.found, GWL_STYLE);
        check(!(style & WS_THICKFRAME) && !(style & WS_MAXIMIZEBOX), "its frame has no sizing border and no maximize box");
        PostMessageA(search.found, WM_CLOSE, 0, 0);
    }
    const bool ended = WaitForSingleObject(process.hProcess, endWithinMs) == WAIT_OBJECT_0;
    if (!ended)
        TerminateProcess(process.hProcess, 1);
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);
    check(ended && exitCode == 0, "closing the window ended the tool with exit code 0");
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return failures;
}
