// One opened systemd service unit: status queries, start, and the stop, pause and continue
// controls, carried out as systemd's jobs and freezer.
#pragma once

#include "win32/contract/manager.h"
#include "win32/systemd/freeze_guard.h"
#include "win32/systemd/unit_state.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace win32::systemd {

class Bus;
class Exchange;

class SystemdService final : public ServiceConnection {
public:
    // The unit's load state and state in one call, which loads the unit once; a unit without a
    // file is 1060. The state read then answers a query that follows at once.
    static Outcome open(const std::shared_ptr<Bus>& bus, const std::string& name,
                        std::unique_ptr<ServiceConnection>& service, FreezeChecks freezeChecks = {});

    Outcome query(SERVICE_STATUS& status) override;
    Outcome start() override;
    Outcome control(DWORD control, SERVICE_STATUS& status) override;

private:
    SystemdService(std::shared_ptr<Bus> bus, std::string name, std::string path, FreezeChecks freezeChecks,
                   UnitState opened);

    // The calls that read the unit's state, added to an exchange, and their reading.
    struct StateCalls {
        std::size_t unit;
        std::size_t freezer;
    };
    StateCalls askState(Exchange& exchange) const;
    Outcome readState(const Exchange& exchange, StateCalls calls, UnitState& state) const;
    // The state afresh: the freezer's only where it counts, for a unit that is up (and so stays
    // loaded between the calls).
    Outcome readState(UnitState& state);

    // What the last exchange read of the unit, while it is fresh enough to answer a request that
    // follows at once; taken once.
    std::optional<UnitState> takeFresh();
    void keep(UnitState state);

    Outcome stop(SERVICE_STATUS& status);
    Outcome freezer(const char* method, SERVICE_STATUS& status);

    std::shared_ptr<Bus> bus_;
    std::string name_;
    std::string path_;
    FreezeChecks freezeChecks_;
    StatusReader status_;
    // What opening (or a start) read, until a request uses it or passes it by.
    std::optional<UnitState> opened_;
    std::chrono::steady_clock::time_point openedAt_;
};

} // namespace win32::systemd
