#include "bench/poll_counter.h"

#include "winapi/seams.h"
#include "backends/systemd/bus_statistics.h"

namespace bench {
namespace {

using win32::Outcome;
using win32::systemd::busRoundTripCount;

// Adds the round trips that `request` took to `trips`.
template <class Request>
Outcome counted(std::atomic<std::uint64_t>& trips, Request&& request) {
    const auto before = busRoundTripCount();
    Outcome outcome = request();
    trips += busRoundTripCount() - before;
    return outcome;
}

class CountedService final : public win32::BackendService {
public:
    CountedService(std::unique_ptr<win32::BackendService> service, PollCount& count)
        : service_(std::move(service)), count_(count) {}
    Outcome query(SERVICE_STATUS& status) override {
        ++count_.queries;
        return counted(count_.roundTrips, [&] { return service_->query(status); });
    }
    Outcome start() override { return service_->start(); }
    Outcome control(DWORD control, SERVICE_STATUS& status) override { return service_->control(control, status); }

private:
    std::unique_ptr<win32::BackendService> service_;
    PollCount& count_;
};

class CountedConnection final : public win32::ManagerConnection {
public:
    CountedConnection(std::unique_ptr<win32::ManagerConnection> connection, PollCount& count)
        : connection_(std::move(connection)), count_(count) {}
    Outcome listServices(win32::ServiceListing& services) override { return connection_->listServices(services); }
    Outcome openService(const std::string& name, std::unique_ptr<win32::BackendService>& service) override {
        ++count_.opens;
        std::unique_ptr<win32::BackendService> opened;
        Outcome outcome = counted(count_.openRoundTrips, [&] { return connection_->openService(name, opened); });
        if (opened)
            service = std::make_unique<CountedService>(std::move(opened), count_);
        return outcome;
    }

private:
    std::unique_ptr<win32::ManagerConnection> connection_;
    PollCount& count_;
};

class CountedManager final : public win32::ServiceManager {
public:
    explicit CountedManager(PollCount& count) : manager_(win32::platformServiceManager()), count_(count) {}
    Outcome connect(std::unique_ptr<win32::ManagerConnection>& connection) override {
        std::unique_ptr<win32::ManagerConnection> opened;
        Outcome outcome = manager_->connect(opened);
        wrap(std::move(opened), connection);
        return outcome;
    }
    Outcome connectTo(const std::string& machine, std::unique_ptr<win32::ManagerConnection>& connection) override {
        std::unique_ptr<win32::ManagerConnection> opened;
        Outcome outcome = manager_->connectTo(machine, opened);
        wrap(std::move(opened), connection);
        return outcome;
    }

private:
    void wrap(std::unique_ptr<win32::ManagerConnection> opened, std::unique_ptr<win32::ManagerConnection>& connection) {
        if (opened)
            connection = std::make_unique<CountedConnection>(std::move(opened), count_);
    }
    std::shared_ptr<win32::ServiceManager> manager_;
    PollCount& count_;
};

} // namespace

PollCount& countPolls() {
    static PollCount count;
    win32::seams::installServiceManager(std::make_shared<CountedManager>(count));
    return count;
}

} // namespace bench
