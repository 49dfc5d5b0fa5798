// Windows: only the thread that made a window can destroy it.
#include "desktop/outside_destruction.h"

namespace desktop {

void endWhenDestroyedFromOutside(QWidget&, int) {}

} // namespace desktop
