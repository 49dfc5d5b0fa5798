#include "backends/systemd/bus.h"

#include "winapi/backend/interrupt.h"
#include "backends/systemd/bus_error.h"
#include "backends/systemd/bus_statistics.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <stop_token>
#include <string_view>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace win32::systemd {
namespace {

std::atomic<std::uint64_t> callsSent{0};
std::atomic<std::uint64_t> roundTrips{0};

constexpr const char* systemdService = "org.freedesktop.systemd1";
constexpr const char* busService = "org.freedesktop.DBus";

std::atomic<DWORD> shortenedCallTimeoutMs{0};  // set by a test

std::chrono::milliseconds plainCallTimeout() {
    const DWORD shortened = shortenedCallTimeoutMs.load();
    return shortened ? std::chrono::milliseconds(shortened) : std::chrono::milliseconds(callTimeout);
}

// sd-bus gives up later than we do, so that every timeout is ours and reads as one (its own
// would arrive as a NoReply, which also means "the manager left the bus").
std::uint64_t sdBusTimeoutUsec(std::chrono::milliseconds timeout) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(timeout + std::chrono::seconds(5)).count());
}

std::string systemBusAddress() {
    const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    return address && *address ? address : "unix:path=/run/dbus/system_bus_socket";
}

// sd-bus's timeouts are CLOCK_MONOTONIC microseconds, as is steady_clock on Linux.
std::uint64_t monotonicUsec() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

// Milliseconds until the earlier of our deadline and sd-bus's next timeout, rounded up.
int pollTimeoutMs(std::chrono::steady_clock::time_point deadline, std::uint64_t busTimeoutUsec) {
    using namespace std::chrono;
    auto left = duration_cast<microseconds>(deadline - steady_clock::now()).count();
    if (busTimeoutUsec != UINT64_MAX) {
        const std::uint64_t now = monotonicUsec();
        const auto busLeft = busTimeoutUsec > now ? static_cast<long long>(busTimeoutUsec - now) : 0LL;
        left = std::min<long long>(left, busLeft);
    }
    return left <= 0 ? 0 : static_cast<int>((left + 999) / 1000);
}

// The most messages one turn of a wait takes before it looks at its deadline and stop request
// again; each is taken in microseconds.
constexpr std::size_t messagesPerTurn = 64;

// This connection serves nothing: a call that a peer sends it is dropped, not answered. An answer
// would be queued for a peer that may never read it.
int dropCalls(sd_bus_message* message, void*, sd_bus_error*) {
    return sd_bus_message_is_method_call(message, nullptr, nullptr) > 0;
}

// ssh ends a moment after its connection breaks; its last words come with its end.
constexpr std::chrono::milliseconds sshEndsAfterItsConnection{1000};

// The thread is being terminated: the layer unwinds it and drops whatever we return.
Outcome abandoned() {
    return Outcome::failure(ERROR_GEN_FAILURE, reason("The request was abandoned."));
}

Outcome timedOut(std::chrono::milliseconds timeout) {
    const auto seconds = std::chrono::duration<double>(timeout).count();
    char text[32];
    std::snprintf(text, sizeof text, "%g", seconds);
    return Outcome::failure(ERROR_SERVICE_REQUEST_TIMEOUT,
                            reason(std::string("The manager did not answer within ") + text + " seconds."));
}

struct WakeOnStop {
    int fd;
    void operator()() const noexcept {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = write(fd, &one, sizeof one);
    }
};

void drain(int fd) {
    std::uint64_t count = 0;
    while (read(fd, &count, sizeof count) > 0) {
    }
}

} // namespace

std::uint64_t busCallCount() {
    return callsSent.load();
}

std::uint64_t busRoundTripCount() {
    return roundTrips.load();
}

void MessageUnref::operator()(sd_bus_message* message) const {
    sd_bus_message_unref(message);
}

Bus::Bus(sd_bus* bus, int wake, std::string where, std::unique_ptr<SshProcess> ssh)
    : bus_(bus), wake_(wake), where_(std::move(where)), ssh_(std::move(ssh)) {}

Bus::~Bus() {
    // No flush: every call we care about has been answered, and a flush would block on a hung bus.
    // Closed, the connection lets its ssh process end, which removes its socket.
    sd_bus_close_unref(bus_);
    close(wake_);
    ssh_.reset();
    if (!controlFolder_.empty()) {
        unlink(controlPath_.c_str());
        rmdir(controlFolder_.c_str());
    }
}

Outcome Bus::open(std::shared_ptr<Bus>& bus) {
    const std::string where = "the system bus at " + systemBusAddress();
    const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0)
        return fromErrno(-errno, "Cannot wait for " + where);
    sd_bus* raw = nullptr;
    // Not the per-thread default bus: this connection is this manager handle's alone.
    const int opened = sd_bus_open_system(&raw);
    if (opened < 0) {
        close(wake);
        return fromErrno(opened, "Cannot connect to " + where);
    }
    return connect(std::shared_ptr<Bus>(new Bus(raw, wake, where, nullptr)), bus);
}

Outcome Bus::openOver(const SshDestination& destination, std::shared_ptr<Bus>& bus,
                      const std::function<void(const std::string& controlPath)>& sharing) {
    const std::string where = "the service manager on " + destination.text + " over ssh";
    const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0)
        return fromErrno(-errno, "Cannot wait for " + where);
    // A folder of this program's own for the socket through which the listing of the unit folders
    // shares the connection; without one, the list holds only what the manager has loaded.
    // A runtime folder that is gone (its session has ended) is passed over for /tmp.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string folder;
    for (const std::string& base : {std::string(runtime && *runtime == '/' ? runtime : ""), std::string("/tmp")}) {
        folder = base + "/varnok-ssh.XXXXXX";
        if (!base.empty() && mkdtemp(folder.data()))
            break;
        folder.clear();
    }
    const std::string controlPath = folder.empty() ? std::string() : folder + "/c";
    std::unique_ptr<SshProcess> ssh;
    int socket = -1;
    if (Outcome started = SshProcess::start(sshArguments(destination, controlPath), ssh, socket); !started) {
        close(wake);
        if (!folder.empty())
            rmdir(folder.c_str());
        return started;
    }
    if (sharing && !controlPath.empty())
        sharing(controlPath);
    sd_bus* raw = nullptr;
    int r = sd_bus_new(&raw);
    if (r >= 0 && (r = sd_bus_set_fd(raw, socket, socket)) >= 0)
        socket = -1;  // the connection's now, closed with it
    // The bridge passes the connection on to that machine's bus, which takes it as a local bus
    // takes its clients: authentication, then Hello.
    if (r >= 0)
        r = sd_bus_set_bus_client(raw, 1);
    if (r >= 0)
        r = sd_bus_start(raw);
    if (r < 0) {
        sd_bus_close_unref(raw);
        if (socket >= 0)
            close(socket);
        close(wake);
        ssh.reset();  // it ends, and its socket with it
        if (!folder.empty())
            rmdir(folder.c_str());
        return fromErrno(r, "Cannot connect to " + where);
    }
    std::shared_ptr<Bus> made(new Bus(raw, wake, where, std::move(ssh)));
    made->destination_ = destination;
    made->controlFolder_ = folder;
    made->controlPath_ = controlPath;
    return connect(std::move(made), bus);
}

Outcome Bus::connect(std::shared_ptr<Bus> connection, std::shared_ptr<Bus>& bus) {
    // Every call then carries the flag, so that polkit may ask the user instead of refusing.
    sd_bus_set_allow_interactive_authorization(connection->bus_, 1);
    if (const int r = sd_bus_add_filter(connection->bus_, nullptr, dropCalls, nullptr); r < 0)
        return fromErrno(r, "Cannot filter " + connection->where_);
    // The bus answers Hello once it has taken the connection: a bus that is gone or hangs shows
    // here, not in the first request.
    int error = 0;
    switch (connection->wait([&] { return sd_bus_is_ready(connection->bus_) > 0; },
                             std::chrono::steady_clock::now() + plainCallTimeout(), error)) {
    case Wait::Done:
        if (connection->ssh_)
            connection->ssh_->mark();  // what it said while it connected is no reason for a later break
        bus = std::move(connection);
        return Outcome::ok();
    case Wait::Broken:
        return connection->failed("Cannot connect to " + connection->where_, error);
    case Wait::TimedOut:
        return connection->failed("No answer from " + connection->where_);
    case Wait::Abandoned:
        break;
    }
    return abandoned();
}

Outcome Bus::failed(const std::string& what, int error) {
    if (!ssh_)
        return error ? fromErrno(error, what) : Outcome::failure(RPC_S_SERVER_UNAVAILABLE, reason(what + "."));
    // Every ssh that fails gives sd-bus the same ENOTCONN; only ssh's own words say why. Where
    // nothing answers, ssh has not ended: what it said so far is all there is.
    const std::string said = ssh_->said(error ? sshEndsAfterItsConnection : std::chrono::milliseconds(0));
    return Outcome::failure(RPC_S_SERVER_UNAVAILABLE, reason(what + ".") + (said.empty() ? "" : "\n" + said));
}

Outcome Bus::notSent(const std::string& member, int error) {
    // Over ssh a break shows first here, where the call after it is sent: say what ssh said.
    if (ssh_ && sd_bus_is_open(bus_) <= 0)
        return broken(error);
    return fromErrno(error, "Cannot send " + member);
}

bool Bus::isOpen() {
    // A peer that keeps sending is not waited out: what it sent beyond a turn's worth is read by
    // the next wait, and an end behind it shows there.
    for (std::size_t taken = 0; taken < messagesPerTurn && sd_bus_process(bus_, nullptr) > 0; ++taken) {
    }
    return sd_bus_is_open(bus_) > 0;
}

Outcome Bus::broken(int error) {
    return failed(ssh_ ? "The connection to " + where_ + " broke" : "The connection to the system bus broke", error);
}

void Bus::drop() {
    sd_bus_close(bus_);
    if (ssh_)
        ssh_->end();
}

Outcome Bus::await(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline,
                   std::chrono::milliseconds timeout) {
    int error = 0;
    switch (wait(done, deadline, error)) {
    case Wait::Done:
        return Outcome::ok();
    case Wait::Broken:
        return broken(error);
    case Wait::TimedOut:
        return timedOut(timeout);
    case Wait::Abandoned:
        break;
    }
    return abandoned();
}

Outcome Bus::awaitManager(std::chrono::steady_clock::time_point deadline, bool& back) {
    using namespace std::chrono;
    back = false;
    if (managerGone_)
        return Outcome::ok();
    const auto giveUp = std::min(deadline, steady_clock::now() + managerReturnBound);
    for (;;) {
        int owned = -1;  // no answer yet
        sd_bus_slot* slot = nullptr;
        const auto answered = [](sd_bus_message* reply, void* userdata, sd_bus_error*) {
            int has = 0;
            *static_cast<int*>(userdata) = sd_bus_message_read(reply, "b", &has) >= 0 && has;
            return 1;
        };
        if (const int r = sd_bus_call_method_async(bus_, &slot, busService, "/org/freedesktop/DBus",
                                                   "org.freedesktop.DBus", "NameHasOwner", answered, &owned, "s",
                                                   systemdService);
            r < 0)
            return notSent("NameHasOwner", r);
        int error = 0;
        Wait waited = wait([&] { return owned >= 0; }, giveUp, error);
        sd_bus_slot_unref(slot);
        if (waited == Wait::Done && owned == 1) {
            back = true;
            managerGone_ = false;
            return Outcome::ok();
        }
        // Not yet: asked again in a moment.
        if (waited == Wait::Done)
            waited = wait([] { return false; }, std::min(giveUp, steady_clock::now() + milliseconds(50)), error);
        if (waited == Wait::Broken)
            return broken(error);
        if (waited == Wait::Abandoned)
            return abandoned();
        if (steady_clock::now() >= giveUp)
            break;
    }
    // The caller's own deadline says so where it passed first.
    managerGone_ = giveUp < deadline;
    return Outcome::ok();
}

Bus::Wait Bus::wait(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline,
                    int& error) {
    drain(wake_);  // a wake-up meant for an earlier thread
    const std::stop_token token = currentStopToken();
    std::optional<std::stop_callback<WakeOnStop>> wake;
    if (token.stop_possible())
        wake.emplace(token, WakeOnStop{wake_});
    for (;;) {
        // A turn takes what has come in, up to a bound, so that a peer that never stops sending
        // cannot keep the deadline and the stop request from being looked at.
        bool more = false;
        for (std::size_t taken = 0;; ++taken) {
            if (done())
                return Wait::Done;
            if (taken == messagesPerTurn) {
                more = true;
                break;
            }
            const int processed = sd_bus_process(bus_, nullptr);
            if (processed < 0) {
                error = processed;
                return Wait::Broken;
            }
            if (processed == 0)
                break;
        }
        if (token.stop_requested())
            return Wait::Abandoned;
        if (std::chrono::steady_clock::now() >= deadline)
            return Wait::TimedOut;
        if (more)
            continue;  // sd-bus may hold what is left already read: no poll would show it
        const int fd = sd_bus_get_fd(bus_);
        const int events = sd_bus_get_events(bus_);
        if (fd < 0 || events < 0) {
            error = fd < 0 ? fd : events;
            return Wait::Broken;
        }
        std::uint64_t busTimeout = UINT64_MAX;
        if (sd_bus_get_timeout(bus_, &busTimeout) < 0)
            busTimeout = UINT64_MAX;
        pollfd fds[] = {{fd, static_cast<short>(events), 0}, {wake_, POLLIN, 0}};
        if (poll(fds, 2, pollTimeoutMs(deadline, busTimeout)) < 0 && errno != EINTR) {
            error = -errno;
            return Wait::Broken;
        }
        if (fds[1].revents & POLLIN)
            return Wait::Abandoned;
    }
}

struct Exchange::Pending {
    Exchange* exchange = nullptr;
    std::size_t index = 0;
    std::string member;
    bool toManager = false;   // a call of systemd's, not of the bus's
    bool mayAskUser = false;  // polkit may hold it while it asks the user
    Message call;             // kept after it is sent, to send again should the manager drop it
    sd_bus_slot* slot = nullptr;
    Message reply;
    Message dropped;  // the bus's answer for a manager that left it, until the call goes again
    std::size_t arrival = 0;  // how many replies of the exchange came before it
};

namespace {

// The bus's answer to a call that the manager cannot take, as it has left the bus: dropped
// unread as it went, or sent while it was away.
bool managerLeft(sd_bus_message* reply) {
    const char* sender = sd_bus_message_get_sender(reply);
    if (!sender || std::string_view(sender) != busService)
        return false;  // sd-bus's own for a connection that closes, or the manager's
    for (const char* name : {SD_BUS_ERROR_NO_REPLY, SD_BUS_ERROR_SERVICE_UNKNOWN, SD_BUS_ERROR_NAME_HAS_NO_OWNER})
        if (sd_bus_message_is_method_error(reply, name) > 0)
            return true;
    return false;
}

} // namespace

Exchange::Exchange(Bus& bus) : bus_(bus) {}

Exchange::~Exchange() {
    for (auto& pending : calls_)
        sd_bus_slot_unref(pending->slot);
}

int Exchange::onReply(sd_bus_message* reply, void* userdata, sd_bus_error*) {
    auto* pending = static_cast<Pending*>(userdata);
    Exchange& exchange = *pending->exchange;
    pending->slot = sd_bus_slot_unref(pending->slot);
    --exchange.inFlight_;
    if (pending->toManager && managerLeft(reply)) {
        pending->dropped.reset(sd_bus_message_ref(reply));
        exchange.dropped_.push_back(pending->index);
        return 1;
    }
    if (pending->toManager)
        exchange.bus_.managerAnswered();
    pending->reply.reset(sd_bus_message_ref(reply));
    pending->arrival = exchange.answered_++;
    if (exchange.dropped_.empty())  // what comes after a dropped call waits for it
        exchange.sendMore();
    return 1;
}

std::size_t Exchange::call(const std::string& path, const char* interface, const char* member,
                           const Arguments& arguments, Polkit polkit) {
    return add(systemdService, path, interface, member, arguments, polkit);
}

std::size_t Exchange::busCall(const char* member, const Arguments& arguments) {
    return add(busService, "/org/freedesktop/DBus", "org.freedesktop.DBus", member, arguments, Polkit::NotAsked);
}

std::size_t Exchange::add(const char* destination, const std::string& path, const char* interface,
                          const char* member, const Arguments& arguments, Polkit polkit) {
    calls_.push_back(std::make_unique<Pending>());
    Pending& pending = *calls_.back();
    pending.exchange = this;
    pending.index = calls_.size() - 1;
    pending.member = member;
    pending.toManager = std::string_view(destination) == systemdService;
    pending.mayAskUser = polkit == Polkit::MayAskUser;
    mayAskUser_ = mayAskUser_ || pending.mayAskUser;
    if (!sendOutcome_)
        return pending.index;  // the exchange fails anyway
    sd_bus_message* raw = nullptr;
    int r = sd_bus_message_new_method_call(bus_.get(), &raw, destination, path.c_str(), interface, member);
    pending.call.reset(raw);
    // The manager is there or it is not: a bus that would wait to activate it (as one started by
    // systemd does once systemd is gone) must answer at once instead.
    if (r >= 0)
        r = sd_bus_message_set_auto_start(raw, 0);
    if (r >= 0 && arguments)
        r = arguments(raw);
    if (r < 0)
        sendOutcome_ = bus_.notSent(member, r);
    return pending.index;
}

bool Exchange::send(Pending& pending) {
    // A terminated thread makes no further request.
    if (currentStopToken().stop_requested()) {
        sendOutcome_ = abandoned();
        return false;
    }
    const auto timeout = sdBusTimeoutUsec(pending.mayAskUser ? authorizationTimeout : plainCallTimeout());
    const int r =
        sd_bus_call_async(bus_.get(), &pending.slot, pending.call.get(), &Exchange::onReply, &pending, timeout);
    if (r < 0) {
        sendOutcome_ = bus_.notSent(pending.member, r);
        return false;
    }
    ++inFlight_;
    ++callsSent;
    return true;
}

void Exchange::sendMore() {
    while (sendOutcome_ && sent_ < calls_.size() && inFlight_ < maxInFlight) {
        if (!send(*calls_[sent_]))
            return;
        ++sent_;
    }
}

void Exchange::sendDroppedAgain() {
    std::sort(dropped_.begin(), dropped_.end());
    for (const std::size_t index : dropped_) {
        Pending& pending = *calls_[index];
        pending.dropped.reset();
        // A message goes once: the same call as a new one.
        const Message sent = std::move(pending.call);
        sd_bus_message* again = nullptr;
        int r = sd_bus_message_new_method_call(bus_.get(), &again, sd_bus_message_get_destination(sent.get()),
                                               sd_bus_message_get_path(sent.get()),
                                               sd_bus_message_get_interface(sent.get()),
                                               sd_bus_message_get_member(sent.get()));
        pending.call.reset(again);
        if (r >= 0)
            r = sd_bus_message_set_auto_start(again, 0);
        if (r >= 0)
            r = sd_bus_message_rewind(sent.get(), 1);
        if (r >= 0)
            r = sd_bus_message_copy(again, sent.get(), 1);
        if (r < 0) {
            sendOutcome_ = bus_.notSent(pending.member, r);
            break;
        }
        if (!send(pending))
            break;
    }
    dropped_.clear();
    sendMore();
}

std::size_t Exchange::property(const std::string& path, const char* interface, const char* name) {
    return call(path, "org.freedesktop.DBus.Properties", "Get", [&](sd_bus_message* message) {
        return sd_bus_message_append(message, "ss", interface, name);
    });
}

Outcome Exchange::run() {
    return runWhile([&] { return answered_ < calls_.size(); });
}

Outcome Exchange::runUntil(std::size_t index) {
    const Pending& pending = *calls_.at(index);
    return runWhile([&] { return !pending.reply; });
}

Outcome Exchange::runWhile(const std::function<bool()>& due) {
    if (!sendOutcome_)
        return sendOutcome_;
    if (calls_.empty())
        return Outcome::ok();
    if (!started_) {
        started_ = true;
        ++roundTrips;
        sendMore();
    }
    auto timeout = mayAskUser_ ? std::chrono::milliseconds(authorizationTimeout) : plainCallTimeout();
    const bool windowOverSsh = bus_.overSsh() && !currentStopToken().stop_possible() && !patient_;
    if (windowOverSsh)
        timeout = std::min<std::chrono::milliseconds>(timeout, windowWaitOverSsh);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        Outcome waited =
            bus_.await([&] { return !sendOutcome_ || (!dropped_.empty() && inFlight_ == 0) || !due(); }, deadline,
                       timeout);
        if (!waited && waited.error == ERROR_SERVICE_REQUEST_TIMEOUT && windowOverSsh) {
            bus_.drop();
            waited.reason += "\nThe session over ssh is closed; the next request opens a new one.";
        }
        if (!waited || !sendOutcome_)
            return waited ? sendOutcome_ : waited;
        if (dropped_.empty())
            break;
        // Every call on the way has come back: those the manager dropped go again once it is
        // back, and those after them follow. A manager that does not come back answered them.
        bool back = false;
        if (Outcome awaited = bus_.awaitManager(deadline, back); !awaited)
            return awaited;
        if (back) {
            sendDroppedAgain();
            continue;
        }
        for (const std::size_t index : dropped_) {
            calls_[index]->reply = std::move(calls_[index]->dropped);
            ++answered_;
        }
        dropped_.clear();
        sendMore();
    }
    // sd-bus answers the calls still due itself once the connection has closed ("Connection
    // terminated"): that is the break, and what ssh said of it.
    for (const auto& pending : calls_)
        if (pending->reply && sd_bus_message_is_method_error(pending->reply.get(), "org.freedesktop.DBus.Error.NoReply") > 0 &&
            sd_bus_is_open(bus_.get()) <= 0)
            return bus_.broken(-ECONNRESET);
    return Outcome::ok();
}

Outcome Exchange::outcome(std::size_t index) const {
    const Pending& pending = *calls_.at(index);
    sd_bus_message* reply = pending.reply.get();
    if (!reply || !sd_bus_message_is_method_error(reply, nullptr))
        return Outcome::ok();
    const sd_bus_error* error = sd_bus_message_get_error(reply);
    const std::string_view name = error && error->name ? error->name : "";
    // Not systemd's refusal but the bus's, sent in systemd's stead.
    const char* sender = sd_bus_message_get_sender(reply);
    if (name == "org.freedesktop.DBus.Error.AccessDenied" && sender && std::string_view(sender) == busService)
        return fromBusPolicy(pending.member);
    return fromBusError(name, error && error->message ? error->message : "");
}

bool Exchange::answeredBefore(std::size_t first, std::size_t second) const {
    const Pending& a = *calls_.at(first);
    const Pending& b = *calls_.at(second);
    return a.reply && b.reply && a.arrival < b.arrival;
}

bool Exchange::failedWith(std::size_t index, const char* name) const {
    sd_bus_message* reply = calls_.at(index)->reply.get();
    return reply && sd_bus_message_is_method_error(reply, name) > 0;
}

sd_bus_message* Exchange::reply(std::size_t index) const {
    sd_bus_message* reply = calls_.at(index)->reply.get();
    if (reply)
        sd_bus_message_rewind(reply, 1);
    return reply;
}

void setCallTimeout(DWORD milliseconds) {
    shortenedCallTimeoutMs = milliseconds;
}

} // namespace win32::systemd
