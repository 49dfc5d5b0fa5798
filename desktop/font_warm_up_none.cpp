// Windows: Qt reads the system's fonts through the system's own font service, already running.
#include "desktop/font_warm_up.h"

namespace desktop {

FontWarmUp::FontWarmUp() = default;

void FontWarmUp::wait() {}

} // namespace desktop
