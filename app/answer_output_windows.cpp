#include "app/answer_output.h"

#include <windows.h>

#include <cstdio>

namespace command_line {

namespace {

bool given(DWORD stream) {
    const HANDLE handle = GetStdHandle(stream);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

} // namespace

// A windowed program has no console of its own, and Qt's parser shows its answer in a box unless
// the process has a console or was started with its standard handles. So the answer goes to the
// console of the program that started this one (a command prompt) where there is one: into its
// window, or into what its output is redirected to. With neither, the box it is.
const char* prepareAnswerOutput() {
    const bool outputGiven = given(STD_OUTPUT_HANDLE);
    const bool errorGiven = given(STD_ERROR_HANDLE);
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        // The C runtime opened no stream where no handle was given; the parser writes to these.
        if (!outputGiven)
            std::freopen("CONOUT$", "w", stdout);
        if (!errorGiven)
            std::freopen("CONOUT$", "w", stderr);
    }
    // Qt's Windows platform, the one plugin shipped: it shows nothing unless asked.
    return nullptr;
}

} // namespace command_line
