// Waits for a message box with the given caption and prints its text, leaving the box open for the
// test to answer as a user does.
//   read_box.exe CAPTION
// Exit code 1 if no such box shows within a minute.
#include "box_window.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

constexpr DWORD showWithinMs = 60000;

struct Search {
    std::string caption;
    HWND found = nullptr;
};

BOOL CALLBACK findBox(HWND window, LPARAM search) {
    auto* s = reinterpret_cast<Search*>(search);
    if (IsWindowVisible(window) && isMessageBox(window) && readBox(window).caption == s->caption) {
        s->found = window;
        return FALSE;
    }
    return TRUE;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: read_box.exe CAPTION\n");
        return 2;
    }
    Search search{argv[1]};
    const ULONGLONG until = GetTickCount64() + showWithinMs;
    while (!search.found && GetTickCount64() < until) {
        EnumWindows(findBox, reinterpret_cast<LPARAM>(&search));
        if (!search.found)
            Sleep(100);
    }
    if (!search.found) {
        std::printf("FAILED: no box \"%s\" showed\n", argv[1]);
        return 1;
    }
    std::printf("%s\n", readBox(search.found).text.c_str());
    return 0;
}
