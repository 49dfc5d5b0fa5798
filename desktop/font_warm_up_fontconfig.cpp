#include "desktop/font_warm_up.h"

#include <fontconfig/fontconfig.h>

#include <system_error>

namespace desktop {

FontWarmUp::FontWarmUp() {
    try {
        // Qt's font database then finds the configuration loaded.
        thread_ = std::thread([] { FcInit(); });
    } catch (const std::system_error&) {
        // No thread for it: Qt loads the configuration when it needs it, as it would anyway.
    }
}

void FontWarmUp::wait() {
    if (thread_.joinable())
        thread_.join();
}

} // namespace desktop
