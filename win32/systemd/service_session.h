// One opened systemd service unit: status queries, start, and the stop, pause and continue
// controls, carried out as systemd's jobs and freezer.
#pragma once

#include "win32/manager.h"
#include "win32/systemd/freeze_guard.h"
#include "win32/systemd/unit_state.h"

#include <cstddef>
#include <memory>
#include <string>

namespace win32::systemd {

class Bus;
class Exchange;

class SystemdSession final : public ServiceSession {
public:
    // LoadUnit and the unit's load state in one round trip; a unit without a file is 1060.
    static Outcome open(const std::shared_ptr<Bus>& bus, const std::string& name,
                        std::unique_ptr<ServiceSession>& session, FreezeChecks freezeChecks = {});

    Outcome query(SERVICE_STATUS& status) override;
    Outcome start() override;
    Outcome control(DWORD control, SERVICE_STATUS& status) override;

private:
    SystemdSession(std::shared_ptr<Bus> bus, std::string name, std::string path, FreezeChecks freezeChecks);

    // The calls that read the unit's state, added to an exchange, and their reading.
    struct StateCalls {
        std::size_t unit;
        std::size_t freezer;
    };
    StateCalls askState(Exchange& exchange) const;
    Outcome readState(const Exchange& exchange, StateCalls calls, UnitState& state) const;
    Outcome readState(UnitState& state);

    Outcome stop(SERVICE_STATUS& status);
    Outcome freezer(const char* method, SERVICE_STATUS& status);

    std::shared_ptr<Bus> bus_;
    std::string name_;
    std::string path_;
    FreezeChecks freezeChecks_;
    StatusReader status_;
};

} // namespace win32::systemd
