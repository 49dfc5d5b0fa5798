// Shows the system's text for a Win32 error code in a message box, from whichever thread calls.
#pragma once

#include "win32/win32.h"

// Returns once the box is dismissed: true when the system had a text for the code, false when
// the fallback naming the code was shown.
bool showSystemError(DWORD code);
