#include "winapi/backend/manager.h"

win32::Outcome win32::ServiceManager::connectTo(const std::string&, std::unique_ptr<ManagerConnection>&) {
    return Outcome::failure(RPC_S_SERVER_UNAVAILABLE, "Only the local service manager can be opened.");
}
