#include "direct.h"

#include "tests/support/common/eventually.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdlib>

namespace direct {
namespace {

constexpr const char* service = "org.freedesktop.systemd1";
constexpr const char* managerPath = "/org/freedesktop/systemd1";
constexpr const char* managerInterface = "org.freedesktop.systemd1.Manager";

// One connection for each request, like systemctl: nothing is shared with the layer's.
class Connection {
public:
    Connection() { sd_bus_open_system(&bus_); }
    ~Connection() { sd_bus_flush_close_unref(bus_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    sd_bus* get() const { return bus_; }

private:
    sd_bus* bus_ = nullptr;
};

std::string pathOf(const std::string& unit) {
    char* path = nullptr;
    if (sd_bus_path_encode("/org/freedesktop/systemd1/unit", unit.c_str(), &path) < 0)
        return {};
    std::string result(path);
    std::free(path);
    return result;
}

bool job(const char* method, const std::string& unit) {
    Connection bus;
    if (!bus.get())
        return false;
    sd_bus_message* reply = nullptr;
    const int r = sd_bus_call_method(bus.get(), service, managerPath, managerInterface, method, nullptr, &reply, "ss",
                                     unit.c_str(), "replace");
    sd_bus_message_unref(reply);
    return r >= 0;
}

std::string stringProperty(const std::string& path, const char* interface, const char* property) {
    Connection bus;
    char* value = nullptr;
    if (!bus.get() || sd_bus_get_property_string(bus.get(), service, path.c_str(), interface, property, nullptr, &value) < 0)
        return {};
    std::string result(value);
    std::free(value);
    return result;
}

std::string unitProperty(const std::string& unit, const char* property) {
    return stringProperty(pathOf(unit), "org.freedesktop.systemd1.Unit", property);
}

} // namespace

std::string managerVersion() {
    return stringProperty(managerPath, managerInterface, "Version");
}

std::string description(const std::string& unit) {
    return unitProperty(unit, "Description");
}

std::string activeState(const std::string& unit) {
    return unitProperty(unit, "ActiveState");
}

std::string freezerState(const std::string& unit) {
    return unitProperty(unit, "FreezerState");
}

std::uint32_t mainPid(const std::string& unit) {
    Connection bus;
    std::uint32_t pid = 0;
    if (!bus.get() || sd_bus_get_property_trivial(bus.get(), service, pathOf(unit).c_str(),
                                                  "org.freedesktop.systemd1.Service", "MainPID", nullptr, 'u',
                                                  &pid) < 0)
        return 0;
    return pid;
}

bool start(const std::string& unit) {
    return job("StartUnit", unit);
}

bool stop(const std::string& unit) {
    return job("StopUnit", unit);
}

bool reexecute(std::chrono::milliseconds bound) {
    // Far longer than the manager takes to answer a call while it reads them.
    constexpr std::uint64_t deafAfterUsec = 50000;
    // The manager asks who the caller is before it re-executes: it stays connected meanwhile.
    Connection asking, probing;
    if (!asking.get() || !probing.get() ||
        sd_bus_call_method_async(asking.get(), nullptr, service, managerPath, managerInterface, "Reexecute", nullptr,
                                 nullptr, "") < 0 ||
        sd_bus_flush(asking.get()) < 0)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
        sd_bus_message* call = nullptr;
        sd_bus_message* reply = nullptr;
        int r = sd_bus_message_new_method_call(probing.get(), &call, service, managerPath,
                                               "org.freedesktop.DBus.Peer", "Ping");
        if (r >= 0)
            r = sd_bus_call(probing.get(), call, deafAfterUsec, nullptr, &reply);
        sd_bus_message_unref(call);
        sd_bus_message_unref(reply);
        if (r == -ETIMEDOUT)
            return true;
    }
    return false;
}

namespace {

bool freezer(const char* method, const std::string& unit) {
    Connection bus;
    return bus.get() && sd_bus_call_method(bus.get(), service, pathOf(unit).c_str(), "org.freedesktop.systemd1.Unit",
                                           method, nullptr, nullptr, "") >= 0;
}

} // namespace

bool freeze(const std::string& unit) {
    return freezer("Freeze", unit);
}

bool thaw(const std::string& unit) {
    return freezer("Thaw", unit);
}

bool waitFor(const std::string& unit, const std::string& state, std::chrono::milliseconds bound) {
    return sim::eventually([&] { return activeState(unit) == state; }, bound);
}

} // namespace direct
