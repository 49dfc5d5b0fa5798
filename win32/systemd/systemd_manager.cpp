#include "win32/systemd/systemd_manager.h"

#include "win32/systemd/bus.h"
#include "win32/systemd/enumeration.h"
#include "win32/systemd/remote_unit_folders.h"
#include "win32/systemd/systemd_service.h"
#include "win32/systemd/ssh_destination.h"

#include <chrono>
#include <optional>
#include <utility>

namespace win32::systemd {
namespace {

class SystemdConnection final : public ManagerConnection {
public:
    SystemdConnection(std::shared_ptr<Bus> bus, std::optional<SshDestination> remote,
                      std::shared_ptr<RemoteUnitFolders> listing = nullptr)
        : bus_(std::move(bus)), remote_(std::move(remote)), listing_(std::move(listing)) {}

    Outcome listServices(ServiceListing& services) override {
        if (Outcome open = reopenIfDropped(); !open)
            return open;
        return systemd::listServices(*bus_, services, remote_ ? UnitFolders::elsewhere : UnitFolders::here,
                                     std::exchange(listing_, nullptr), &firstReport_);
    }

    Outcome openService(const std::string& name, std::unique_ptr<ServiceConnection>& service) override {
        if (Outcome open = reopenIfDropped(); !open)
            return open;
        return SystemdService::open(bus_, name, service, FreezeChecks{.sameMachine = !remote_},
                                    std::exchange(firstReport_, std::nullopt));
    }

private:
    // One connection to another machine serves a whole window; once its ssh session has dropped,
    // the next request makes a new one rather than fail for the rest of the window's life. The
    // services opened on the old one fail as on a manager that has gone.
    Outcome reopenIfDropped() {
        if (!remote_ || bus_->isOpen())
            return Outcome::ok();
        std::shared_ptr<Bus> fresh;
        if (Outcome opened = Bus::openOver(*remote_, fresh); !opened)
            return opened;
        bus_ = std::move(fresh);
        return Outcome::ok();
    }

    std::shared_ptr<Bus> bus_;  // shared with the services opened through it
    std::optional<SshDestination> remote_;  // where a connection over ssh leads
    std::shared_ptr<RemoteUnitFolders> listing_;  // begun with the connection, for the first list
    std::optional<UnitReadAhead> firstReport_;  // read with the list, for the next open
};

} // namespace

Outcome SystemdManager::connect(std::unique_ptr<ManagerConnection>& connection) {
    std::shared_ptr<Bus> bus;
    if (Outcome opened = Bus::open(bus); !opened)
        return opened;
    connection = std::make_unique<SystemdConnection>(std::move(bus), std::nullopt);
    return Outcome::ok();
}

Outcome SystemdManager::connectTo(const std::string& machine, std::unique_ptr<ManagerConnection>& connection) {
    SshDestination destination;
    if (Outcome parsed = parseDestination(machine, destination); !parsed)
        return parsed;
    // The list that follows lists the unit folders there in a session of its own, which opens
    // beside the bus's.
    std::shared_ptr<RemoteUnitFolders> listing;
    const auto beginListing = [&](const std::string& controlPath) {
        listing = std::make_shared<RemoteUnitFolders>(destination, controlPath);
        listing->startOnceShared(std::chrono::seconds(2 * connectTimeoutSeconds));
    };
    std::shared_ptr<Bus> bus;
    if (Outcome opened = Bus::openOver(destination, bus, beginListing); !opened)
        return opened;
    connection = std::make_unique<SystemdConnection>(std::move(bus), std::move(destination), std::move(listing));
    return Outcome::ok();
}

} // namespace win32::systemd
