#include "app/answer_output.h"

#include <windows.h>

#include <cstdio>

namespace command_line {

// A windowed program has no console of its own. Where its output is redirected, Qt's parser
// writes there; otherwise the answer goes to the console of the program that started it (a
// command prompt), and where there is none Qt's parser shows it in a message box.
const char* prepareAnswerOutput() {
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    const bool redirected = output != nullptr && output != INVALID_HANDLE_VALUE;
    if (!redirected && AttachConsole(ATTACH_PARENT_PROCESS)) {
        // The C runtime opened no streams for a windowed program; the parser writes to these.
        std::freopen("CONOUT$", "w", stdout);
        std::freopen("CONOUT$", "w", stderr);
    }
    // Qt's Windows platform, the one plugin shipped: it shows nothing unless asked.
    return nullptr;
}

} // namespace command_line
