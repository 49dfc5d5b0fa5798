#include "win32/manager.h"

// Until a backend for this platform exists, OpenSCManagerA reports that no manager is reachable.
std::shared_ptr<win32::ServiceManager> win32::platformServiceManager() {
    return nullptr;
}
