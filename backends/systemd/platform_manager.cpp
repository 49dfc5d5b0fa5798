// On Linux the platform's service manager is systemd.
#include "winapi/backend/manager.h"
#include "backends/systemd/systemd_manager.h"

std::shared_ptr<win32::ServiceManager> win32::platformServiceManager() {
    static const auto manager = std::make_shared<win32::systemd::SystemdManager>();
    return manager;
}
