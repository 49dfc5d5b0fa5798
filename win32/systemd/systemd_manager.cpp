#include "win32/systemd/systemd_manager.h"

#include "win32/systemd/bus.h"
#include "win32/systemd/enumeration.h"
#include "win32/systemd/service_session.h"

namespace win32::systemd {
namespace {

class SystemdConnection final : public ManagerConnection {
public:
    explicit SystemdConnection(std::shared_ptr<Bus> bus) : bus_(std::move(bus)) {}

    Outcome listServices(ServiceListing& services) override {
        return systemd::listServices(*bus_, services);
    }

    Outcome openService(const std::string& name, std::unique_ptr<ServiceSession>& service) override {
        return SystemdSession::open(bus_, name, service);
    }

private:
    std::shared_ptr<Bus> bus_;  // shared with the sessions opened through it
};

} // namespace

Outcome SystemdManager::connect(std::unique_ptr<ManagerConnection>& connection) {
    std::shared_ptr<Bus> bus;
    if (Outcome opened = Bus::open(bus); !opened)
        return opened;
    connection = std::make_unique<SystemdConnection>(std::move(bus));
    return Outcome::ok();
}

} // namespace win32::systemd
