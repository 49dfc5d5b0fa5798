// One connection to the system bus, this machine's or another's over ssh, and the exchanges of
// method calls on it. Every wait polls the bus together with an eventfd that TerminateThread
// signals, so that a thread blocked here returns at once when it is terminated. A connection
// belongs to one manager connection of the layer, which serialises its use; nothing of it is
// shared with another connection.
#pragma once

#include "winapi/backend/manager.h"
#include "backends/systemd/ssh_destination.h"
#include "backends/systemd/ssh_process.h"

#include <systemd/sd-bus.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace win32::systemd {

// How long the manager may take to answer one exchange; what systemctl waits too.
constexpr std::chrono::seconds callTimeout{25};
// How long a call may take that polkit holds while it asks the user for a password: longer than
// any timeout of the window's, which gives up on its worker first. A user who types the password
// after half a minute gets the operation, not a timeout while it goes ahead all the same.
constexpr std::chrono::seconds authorizationTimeout{120};
// Shortens callTimeout for a test (0: callTimeout again).
void setCallTimeout(DWORD milliseconds);
// How long a thread that nobody can terminate (the window's own: its reports, the list) waits for
// an answer over ssh: a link that has died must not hold the window for long. A worker waits as
// long as its operation's timeout lets it, which ends it.
constexpr std::chrono::seconds windowWaitOverSsh{4};

// How long a manager that has left the bus under a call has to come back before the call fails:
// a re-exec or reload (a package upgrade runs one) takes it off the bus for a moment.
constexpr std::chrono::seconds managerReturnBound{3};

struct MessageUnref {
    void operator()(sd_bus_message* message) const;
};
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

class Bus {
public:
    // Connects to the system bus (DBUS_SYSTEM_BUS_ADDRESS, or the standard socket) and waits until
    // the bus has taken the connection, so that a dead bus shows here and not in a later call.
    static Outcome open(std::shared_ptr<Bus>& bus);
    // The same with the system bus of another machine, through ssh and systemd-stdio-bridge there.
    // A connection that cannot be made says what ssh said. `sharing`, if given, is called once ssh
    // runs, before the bus there answers, with where further ssh sessions will share the
    // connection.
    static Outcome openOver(const SshDestination& destination, std::shared_ptr<Bus>& bus,
                            const std::function<void(const std::string& controlPath)>& sharing = {});
    ~Bus();  // a connection over ssh ends its ssh process
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    sd_bus* get() const { return bus_; }

    // Whether the connection still stands, once what has come in is read: a peer that has gone
    // leaves it closed.
    bool isOpen();

    // Why a call of `member` could not be sent (`error` a negative errno).
    Outcome notSent(const std::string& member, int error);
    // The connection broke (`error` a negative errno, or 0); over ssh, with ssh's words.
    Outcome broken(int error);
    bool overSsh() const { return ssh_ != nullptr; }
    // Over ssh: the machine, and where further ssh sessions share the connection (empty: nowhere).
    const SshDestination& destination() const { return destination_; }
    const std::string& controlPath() const { return controlPath_; }
    // Gives a connection over ssh up for good: it is closed, and ssh ended, so that the next
    // request finds it closed and makes a new one rather than wait on a session that hangs.
    void drop();

    // Drives the connection until `done()` holds. Fails when the connection breaks, when
    // `deadline` passes (the manager did not answer within `timeout`, which the failure names), or
    // when the calling thread is terminated.
    Outcome await(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline,
                  std::chrono::milliseconds timeout);

    // Waits, until `deadline` at most, for the manager to be on the bus again after it left it;
    // `back` says whether it came within managerReturnBound. One that did not is taken to be
    // gone, and is not waited for again until it has answered once more. Fails as await() does.
    Outcome awaitManager(std::chrono::steady_clock::time_point deadline, bool& back);
    // The manager answered a call: it is there.
    void managerAnswered() { managerGone_ = false; }

private:
    enum class Wait { Done, Broken, TimedOut, Abandoned };
    Bus(sd_bus* bus, int wake, std::string where, std::unique_ptr<SshProcess> ssh);
    // Waits until the bus has answered Hello.
    static Outcome connect(std::shared_ptr<Bus> connection, std::shared_ptr<Bus>& bus);
    // `error` is set (a negative errno) when the wait ends Broken.
    Wait wait(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline, int& error);
    // A failure of the connection itself: `what` failed, for the reason of `error` (a negative
    // errno, or 0 for none); over ssh, for the reason that ssh gave.
    Outcome failed(const std::string& what, int error = 0);

    sd_bus* bus_;
    int wake_;  // eventfd: written when the waiting thread is terminated
    std::string where_;  // "the system bus at ...", "the service manager on HOST over ssh"
    std::unique_ptr<SshProcess> ssh_;  // the process that carries a connection to another machine
    SshDestination destination_;
    std::string controlFolder_;  // this program's own, for the socket alone; removed with the connection
    std::string controlPath_;
    bool managerGone_ = false;  // it left the bus and did not come back in time
};

// Method calls that are sent together and awaited together: one round trip however many there
// are. systemd answers the calls of one connection in order, so a call may rely on the effect of
// an earlier one in the same exchange, unless that one waits for polkit (see answeredBefore). The bus lets a connection wait for only so many replies at
// once (dbus-daemon: 128) and fails the calls beyond, so a long exchange keeps at most
// `maxInFlight` calls on the way and sends the next as each reply comes. Calls to the manager that
// the bus fails because the manager left it (a re-exec drops the calls it has not read yet, which
// it has not carried out) go again, in order, once it is back.
class Exchange {
public:
    static constexpr std::size_t maxInFlight = 64;

    explicit Exchange(Bus& bus);
    ~Exchange();  // replies still due are dropped when they come
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    // A method call on systemd's object `path`; `arguments` appends its arguments (an sd-bus
    // result: negative on failure). Returns the call's index.
    using Arguments = std::function<int(sd_bus_message*)>;
    // Whether systemd asks polkit about the call (it does for StartUnit, StopUnit, Freeze and
    // Thaw), which may hold it while it asks the user for a password: such a call, and its
    // exchange, may take authorizationTimeout.
    enum class Polkit { NotAsked, MayAskUser };
    std::size_t call(const std::string& path, const char* interface, const char* member,
                     const Arguments& arguments = {}, Polkit polkit = Polkit::NotAsked);
    // org.freedesktop.DBus.Properties.Get of one property.
    std::size_t property(const std::string& path, const char* interface, const char* name);
    // A method call on the bus itself (org.freedesktop.DBus).
    std::size_t busCall(const char* member, const Arguments& arguments = {});

    // Sends the calls and waits for every reply. Fails if a call could not be sent or the wait
    // failed; a call that systemd answered with an error is still a success here (see outcome()).
    Outcome run();
    // The same, but returns once call `index` is answered, so that its reply may be used while
    // the others are still due; run() then waits for those. Together one round trip.
    Outcome runUntil(std::size_t index);

    // Waits as long as any thread may, also the window's over ssh: a long list, read once.
    void patient() { patient_ = true; }

    // After run(): how systemd answered call `index` (success, or its error), and its reply,
    // positioned at the start of its body.
    Outcome outcome(std::size_t index) const;
    // Whether call `index` was answered with the D-Bus error `name`.
    bool failedWith(std::size_t index, const char* name) const;
    // Whether call `first` was answered before call `second`. systemd answers a connection's calls
    // in order, but for one that polkit must authorize first: it answers the calls after it
    // meanwhile.
    bool answeredBefore(std::size_t first, std::size_t second) const;
    sd_bus_message* reply(std::size_t index) const;

private:
    struct Pending;
    std::size_t add(const char* destination, const std::string& path, const char* interface, const char* member,
                    const Arguments& arguments, Polkit polkit);
    // Sends calls in order until `maxInFlight` await their replies or none is left.
    void sendMore();
    // Sends call `pending`; false, with sendOutcome_ set, if it cannot be.
    bool send(Pending& pending);
    // Sends the calls that the manager dropped again, as new calls, in order.
    void sendDroppedAgain();
    // Sends the calls if that has not begun, and waits as long as `due` holds.
    Outcome runWhile(const std::function<bool()>& due);
    static int onReply(sd_bus_message* reply, void* userdata, sd_bus_error* error);

    Bus& bus_;
    std::vector<std::unique_ptr<Pending>> calls_;
    bool started_ = false;
    std::size_t sent_ = 0;      // the calls sent, from the first on
    std::size_t inFlight_ = 0;  // of those, the ones whose reply is still due
    std::size_t answered_ = 0;
    std::vector<std::size_t> dropped_;  // calls that the manager dropped as it left the bus
    Outcome sendOutcome_;
    bool mayAskUser_ = false;  // a call polkit may hold while it asks for a password
    bool patient_ = false;
};

} // namespace win32::systemd
