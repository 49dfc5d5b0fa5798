/*
 * Hands out a new connection for an empty machine name, and otherwise looks for a live one in a
 * process-wide table. The table holds weak pointers, so a connection ends with its last holder. A
 * name stays in `connecting` while one thread connects with the mutex released, so connects to
 * other machines go on meanwhile.
 */
#include "winapi/connections.h"

#include "winapi/backend/interrupt.h"

#include <condition_variable>
#include <map>
#include <set>
#include <string>

namespace win32::detail {

namespace {

struct RemoteConnections {
    std::mutex mutex;
    std::condition_variable_any changed;
    std::map<std::string, std::weak_ptr<Connection>, std::less<>> open;
    std::set<std::string, std::less<>> connecting;
};

RemoteConnections& remoteConnections() {
    static RemoteConnections instance;
    return instance;
}

Outcome connectHere(ServiceManager& manager, std::shared_ptr<Connection>& connection) {
    auto made = std::make_shared<Connection>();
    Outcome outcome = manager.connect(made->backend);
    if (outcome)
        connection = std::move(made);
    return outcome;
}

Outcome connectTo(ServiceManager& manager, std::string_view machine, std::shared_ptr<Connection>& connection) {
    auto& remote = remoteConnections();
    std::unique_lock lock(remote.mutex);
    waitUntil(lock, remote.changed, [&] { return !remote.connecting.contains(machine); });
    if (const auto open = remote.open.find(machine); open != remote.open.end()) {
        if ((connection = open->second.lock()))
            return Outcome::ok();
        // Expired: its last holder is gone, so this thread connects anew.
        remote.open.erase(open);
    }
    const std::string name(machine);
    remote.connecting.insert(name);
    lock.unlock();
    // Also when the thread is terminated while it connects.
    struct Connected {
        RemoteConnections& remote;
        const std::string& name;
        // After a failed connect, the first waiter to get the mutex finds no entry and connects
        // itself.
        ~Connected() {
            std::lock_guard relock(remote.mutex);
            remote.connecting.erase(name);
            remote.changed.notify_all();
        }
    } connected{remote, name};
    auto made = std::make_shared<Connection>();
    Outcome outcome = manager.connectTo(name, made->backend);
    if (!outcome)
        return outcome;
    // Declared after `connected`, so it is released first: ~Connected locks the same mutex. The
    // entry is stored before the name leaves `connecting`, so woken threads find it.
    std::lock_guard relock(remote.mutex);
    remote.open[name] = made;
    connection = std::move(made);
    return outcome;
}

} // namespace

Outcome connect(ServiceManager& manager, std::string_view machine, std::shared_ptr<Connection>& connection) {
    return machine.empty() ? connectHere(manager, connection) : connectTo(manager, machine, connection);
}

} // namespace win32::detail
