#include "win32/manager.h"

#ifdef __linux__
#include "win32/systemd/systemd_manager.h"
#endif

// systemd on Linux; elsewhere OpenSCManagerA reports that no manager is reachable.
std::shared_ptr<win32::ServiceManager> win32::platformServiceManager() {
#ifdef __linux__
    static const auto manager = std::make_shared<win32::systemd::SystemdManager>();
    return manager;
#else
    return nullptr;
#endif
}
