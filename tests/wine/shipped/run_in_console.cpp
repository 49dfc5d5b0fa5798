// Starts a windowed program as a command prompt does, and prints what it wrote there.
//   run_in_console.exe console PROGRAM [ARG...]   in a console of this program's own, the child
//                                                 given no standard handles (cmd's way with a
//                                                 windowed program): prints the console's text
//   run_in_console.exe pipe PROGRAM [ARG...]      its output and errors redirected into a pipe
//                                                 (cmd's "> file", a script's capture): prints them
// Then "exit code: N". Exit code 1 if the program does not end within a minute.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

constexpr DWORD endWithinMs = 60000;

HANDLE ourOutput = nullptr;

void print(const std::string& text) {
    DWORD written = 0;
    WriteFile(ourOutput, text.data(), DWORD(text.size()), &written, nullptr);
}

std::string utf8(const std::wstring& text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string result(size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), result.data(), size, nullptr, nullptr);
    return result;
}

// The command line after the mode, as this program got it.
std::wstring childCommandLine() {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::wstring line;
    for (int i = 2; i < count; ++i) {
        if (!line.empty())
            line += L' ';
        line += L'"' + std::wstring(arguments[i]) + L'"';
    }
    LocalFree(arguments);
    return line;
}

// Every row up to the cursor's, without the blanks that fill it.
std::string consoleText() {
    HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (screen == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(screen, &info))
        return "FAILED: the console cannot be read\n";
    std::string text;
    std::wstring row(size_t(info.dwSize.X), L' ');
    for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
        DWORD read = 0;
        ReadConsoleOutputCharacterW(screen, row.data(), DWORD(row.size()), COORD{0, y}, &read);
        std::wstring line = row.substr(0, read);
        line.erase(line.find_last_not_of(L' ') + 1);
        if (y < info.dwCursorPosition.Y || !line.empty())
            text += utf8(line) + "\n";
    }
    CloseHandle(screen);
    return text;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc >= 3 ? argv[1] : "";
    if (mode != "console" && mode != "pipe") {
        std::fprintf(stderr, "usage: run_in_console.exe console|pipe PROGRAM [ARG...]\n");
        return 2;
    }
    ourOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    std::wstring line = childCommandLine();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    HANDLE readEnd = nullptr;
    BOOL inherit = FALSE;
    if (mode == "console") {
        // A console of our own, so that its text can be read back; the standard handles that
        // this program was given stay ours.
        FreeConsole();
        if (!AllocConsole()) {
            print("FAILED: no console (error " + std::to_string(GetLastError()) + ")\n");
            return 1;
        }
    } else {
        SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
        HANDLE writeEnd = nullptr;
        CreatePipe(&readEnd, &writeEnd, &inheritable, 0);
        SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = startup.hStdError = writeEnd;
        inherit = TRUE;
    }
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, inherit, 0, nullptr, nullptr, &startup, &child)) {
        print("FAILED: the program could not be started (error " + std::to_string(GetLastError()) + ")\n");
        return 1;
    }
    if (mode == "pipe") {
        CloseHandle(startup.hStdOutput);
        char buffer[4096];
        DWORD read = 0;
        while (ReadFile(readEnd, buffer, sizeof buffer, &read, nullptr) && read > 0)
            print(std::string(buffer, read));
        CloseHandle(readEnd);
    }
    const bool ended = WaitForSingleObject(child.hProcess, endWithinMs) == WAIT_OBJECT_0;
    if (!ended)
        TerminateProcess(child.hProcess, 1);
    if (mode == "console")
        print(consoleText());
    DWORD exitCode = 0;
    GetExitCodeProcess(child.hProcess, &exitCode);
    print(ended ? "exit code: " + std::to_string(exitCode) + "\n" : "FAILED: the program did not end\n");
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    return ended ? 0 : 1;
}
