// The service manager on Linux: systemd, on the system bus. Each connect() is a connection of its
// own, so that no sd-bus object is shared between manager handles or threads.
#pragma once

#include "win32/manager.h"

namespace win32::systemd {

class SystemdManager final : public ServiceManager {
public:
    Outcome connect(std::unique_ptr<ManagerConnection>& connection) override;
};

} // namespace win32::systemd
