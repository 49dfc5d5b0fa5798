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

// A unit's state as an exchange made for another request read it beside that request's own calls:
// the list reads the service its window reports first. It answers the open that follows at once.
struct UnitReadAhead {
    std::string name;
    std::string path;
    UnitState state;  // the freezer's state read where the unit is up
    std::chrono::steady_clock::time_point at;
};

class SystemdService final : public ServiceConnection {
public:
    // The calls that read `name` for an open that follows, added to an exchange beside its own.
    class ReadAhead {
    public:
        ReadAhead(Exchange& exchange, const Bus& bus, std::string name);
        // Once the exchange has run: the reading, where it is whole and the unit has a file.
        std::optional<UnitReadAhead> read(const Exchange& exchange) const;

    private:
        std::string name_;
        std::size_t unit_;
        std::optional<std::size_t> freezer_;
    };

    // The unit's load state and state in one call, which loads the unit once; a unit without a
    // file is 1060. The state read then answers a query that follows at once.
    // What `ahead` read of the unit, while fresh, stands for that call.
    static Outcome open(const std::shared_ptr<Bus>& bus, const std::string& name,
                        std::unique_ptr<ServiceConnection>& service, FreezeChecks freezeChecks = {},
                        std::optional<UnitReadAhead> ahead = std::nullopt);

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
    // A unit that is up with no process left (a one-shot service that remains active) has no
    // cgroup. systemd 252 refuses to freeze it, 257 freezes nothing and calls it frozen: either
    // way it cannot be paused, which is ERROR_INVALID_SERVICE_CONTROL.
    struct ProcessCalls {
        std::size_t unit;
        std::size_t cgroup;
    };
    ProcessCalls askProcesses(Exchange& exchange) const;
    Outcome mayHaveProcesses(const Exchange& exchange, ProcessCalls calls) const;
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
