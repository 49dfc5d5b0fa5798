// A window destroyed by someone else (on X11 any client may destroy any window) goes without a
// close event, and Qt does not report it: the process would run on with no window.
#pragma once

class QWidget;

namespace desktop {

// Once the native window of `window` is destroyed from outside, says so on standard error and
// ends the application's event loops with `exitCode`. A window the program closes or deletes
// itself is not affected.
void endWhenDestroyedFromOutside(QWidget& window, int exitCode);

} // namespace desktop
