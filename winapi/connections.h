// The backend connections that manager handles speak through, with the lock that serialises
// their requests.
#pragma once

#include "winapi/backend/manager.h"

#include <memory>
#include <mutex>
#include <string_view>

namespace win32::detail {

// Shared by the manager handle and the service handles opened through it, which may outlive it.
struct Connection {
    std::mutex mutex;
    std::unique_ptr<ManagerConnection> backend;
};

// A connection to this machine's manager (`machine` empty) costs next to nothing, and each handle
// gets its own. One to another machine costs a handshake (over ssh a third of a second), so every
// handle on that machine shares one while any of them is open; a connect that another thread is
// making to the same machine is waited for, not made a second time.
Outcome connect(ServiceManager& manager, std::string_view machine, std::shared_ptr<Connection>& connection);

} // namespace win32::detail
