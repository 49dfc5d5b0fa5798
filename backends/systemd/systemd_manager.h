// The service manager on Linux: systemd, on the system bus. Each connect() is a connection of its
// own, so that no sd-bus object is shared between manager handles or threads. Another machine's
// systemd is reached over ssh, one connection for every handle on that machine (the layer shares
// it and serialises its calls).
#pragma once

#include "winapi/backend/manager.h"

namespace win32::systemd {

class SystemdManager final : public ServiceManager {
public:
    Outcome connect(std::unique_ptr<ManagerConnection>& connection) override;
    // `machine` is [USER@]HOST[:PORT], as ssh takes it.
    Outcome connectTo(const std::string& machine, std::unique_ptr<ManagerConnection>& connection) override;
};

} // namespace win32::systemd
