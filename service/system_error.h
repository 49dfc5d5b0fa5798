// Shows the system's text for a Win32 error code in a message box, from whichever thread calls.
#pragma once

#include "winapi/winapi.h"

#include <string_view>

// Returns once the box is dismissed: true when the system had a text for the code, false when
// the fallback naming the code was shown. `addition`, if any, follows the text on a line of its
// own: what the failure means for the tool.
bool showSystemError(DWORD code, std::string_view addition = {});
