// A message box on screen as a user meets it: told apart from other windows, read, answered.
// Shared by the suites' two ways of finding boxes (a hook on the showing thread, a look at the
// screen from another).
#pragma once

#include <windows.h>

#include <string>

struct ShownBox {
    std::string caption;
    std::string text;
};

// True for a dialog of the system's box class.
bool isMessageBox(HWND window);

// Its caption and message. Read by message, with a bound: a box whose thread no longer runs
// reads as empty.
ShownBox readBox(HWND box);

// Presses OK, queued as a click is: the box's own loop takes it.
void pressOk(HWND box);
