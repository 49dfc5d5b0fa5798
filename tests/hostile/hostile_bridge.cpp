// A bridge to a bus that a hostile machine might run in systemd-stdio-bridge's place: it passes
// the calls that come in on its standard input and output to the bus and the answers back, as the
// real bridge does, and misbehaves as its options say. The hostile remote tests run it as `ssh`.
//
//   varnok-hostile-bridge --bus=ADDRESS [--flood-after=MEMBER] [--never-answer=MEMBER]
//                         [--huge-error=MEMBER] [--talk-at=MEMBER --stderr-bytes=COUNT]
//
// --flood-after    once a call of MEMBER has passed, sends signals and method calls the client did
//                  not ask for, as fast as it takes them, for at most 20 seconds
// --never-answer   swallows every call of MEMBER: no answer ever comes
// --huge-error     answers every call of MEMBER with an error whose message has 10 MB of lines
// --talk-at        once a call of MEMBER has come, writes COUNT bytes of lines (--stderr-bytes) to
//                  its standard error, then a last line, "the last words", before it bridges on
#include <systemd/sd-bus.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include <poll.h>
#include <time.h>
#include <unistd.h>

namespace {

struct Options {
    std::string bus;
    std::string floodAfter, neverAnswer, hugeError, talkAt;
    unsigned long long stderrBytes = 0;
};

bool option(std::string_view argument, std::string_view name, std::string& value) {
    if (!argument.starts_with(name))
        return false;
    value = argument.substr(name.size());
    return true;
}

constexpr auto floodLimit = std::chrono::seconds(20);
constexpr std::size_t floodBatch = 64;
constexpr std::size_t hugeErrorBytes = 10u << 20;

void writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written <= 0)
            return;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

void streamStandardError(unsigned long long bytes) {
    std::string block;
    while (block.size() < 65536)
        block += "ssh: a remote that has a great deal to say on its standard error\n";
    for (unsigned long long left = bytes; left > 0;) {
        const std::size_t chunk = left < block.size() ? static_cast<std::size_t>(left) : block.size();
        writeAll(STDERR_FILENO, block.data(), chunk);
        left -= chunk;
    }
    const char last[] = "\nthe last words\n";
    writeAll(STDERR_FILENO, last, sizeof last - 1);
}

std::string hugeText() {
    std::string text;
    text.reserve(hugeErrorBytes + 64);
    for (unsigned line = 0; text.size() < hugeErrorBytes; ++line)
        text += "line " + std::to_string(line) + " of an error that goes on and on and on\n";
    return text;
}

bool isDisconnected(sd_bus_message* m) {
    return sd_bus_message_is_signal(m, "org.freedesktop.DBus.Local", "Disconnected") > 0;
}

bool isCall(sd_bus_message* m, const std::string& member) {
    return !member.empty() && sd_bus_message_is_method_call(m, nullptr, member.c_str()) > 0;
}

// Half signals, half calls on an object the client does not serve.
int flood(sd_bus* client) {
    for (std::size_t i = 0; i < floodBatch; ++i) {
        sd_bus_message* m = nullptr;
        int r = i % 2 ? sd_bus_message_new_signal(client, &m, "/org/freedesktop/systemd1",
                                                  "org.freedesktop.systemd1.Manager", "UnitNew")
                      : sd_bus_message_new_method_call(client, &m, nullptr, "/org/varnok/nobody",
                                                       "org.varnok.Nobody", "Listen");
        if (r >= 0)
            r = sd_bus_message_append(m, "so", "flood.service", "/org/freedesktop/systemd1/unit/flood_2eservice");
        if (r >= 0)
            r = sd_bus_send(client, m, nullptr);
        sd_bus_message_unref(m);
        if (r < 0)
            return r;
    }
    return 0;
}

std::uint64_t monotonicUsec() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

int run(const Options& options) {
    sd_bus* bus = nullptr;
    sd_bus* client = nullptr;
    sd_id128_t id;
    int r = sd_bus_new(&bus);
    if (r >= 0)
        r = sd_bus_set_address(bus, options.bus.c_str());
    if (r >= 0)
        r = sd_bus_start(bus);
    if (r >= 0)
        r = sd_bus_get_bus_id(bus, &id);
    if (r >= 0)
        r = sd_bus_new(&client);
    if (r >= 0)
        r = sd_bus_set_fd(client, STDIN_FILENO, STDOUT_FILENO);
    if (r >= 0)
        r = sd_bus_set_server(client, 1, id);
    if (r >= 0)
        r = sd_bus_set_anonymous(client, 1);
    if (r >= 0)
        r = sd_bus_start(client);
    if (r < 0) {
        std::fprintf(stderr, "varnok-hostile-bridge: %s\n", std::strerror(-r));
        return 1;
    }
    const std::string huge = options.hugeError.empty() ? std::string() : hugeText();
    std::optional<std::chrono::steady_clock::time_point> flooding;
    for (;;) {
        sd_bus_message* m = nullptr;
        r = sd_bus_process(bus, &m);
        if (r < 0)
            return 0;
        if (m) {
            r = isDisconnected(m) ? -ECONNRESET : sd_bus_send(client, m, nullptr);
            sd_bus_message_unref(m);
            if (r < 0)
                return 0;
        }
        if (r > 0)
            continue;

        m = nullptr;
        r = sd_bus_process(client, &m);
        if (r < 0)
            return 0;
        if (m) {
            if (isDisconnected(m)) {
                r = -ECONNRESET;
            } else if (isCall(m, options.hugeError)) {
                r = sd_bus_reply_method_errorf(m, "org.freedesktop.DBus.Error.Failed", "%s", huge.c_str());
            } else if (!isCall(m, options.neverAnswer)) {
                r = sd_bus_send(bus, m, nullptr);
            }
            if (isCall(m, options.talkAt))
                streamStandardError(options.stderrBytes);
            if (!flooding && isCall(m, options.floodAfter))
                flooding = std::chrono::steady_clock::now();
            sd_bus_message_unref(m);
            if (r < 0)
                return 0;
        }
        if (r > 0)
            continue;

        if (flooding && std::chrono::steady_clock::now() - *flooding < floodLimit) {
            std::uint64_t queued = 0;
            if (sd_bus_get_n_queued_write(client, &queued) >= 0 && queued == 0) {
                if (flood(client) < 0)
                    return 0;
                continue;
            }
        }
        std::uint64_t busTimeout = UINT64_MAX, clientTimeout = UINT64_MAX;
        sd_bus_get_timeout(bus, &busTimeout);
        sd_bus_get_timeout(client, &clientTimeout);
        const std::uint64_t until = std::min(busTimeout, clientTimeout);
        const std::uint64_t now = monotonicUsec();
        const int timeout = until == UINT64_MAX ? -1 : until <= now ? 0 : static_cast<int>((until - now) / 1000 + 1);
        const int clientEvents = sd_bus_get_events(client);
        pollfd fds[] = {
            {sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0},
            {STDIN_FILENO, static_cast<short>(clientEvents & POLLIN), 0},
            {STDOUT_FILENO, static_cast<short>(clientEvents & POLLOUT), 0},
        };
        poll(fds, 3, flooding ? std::min(timeout < 0 ? 100 : timeout, 100) : timeout);
    }
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string bytes;
        const std::string_view argument = argv[i];
        if (!option(argument, "--bus=", options.bus) && !option(argument, "--flood-after=", options.floodAfter) &&
            !option(argument, "--never-answer=", options.neverAnswer) &&
            !option(argument, "--huge-error=", options.hugeError) && !option(argument, "--talk-at=", options.talkAt)) {
            if (option(argument, "--stderr-bytes=", bytes)) {
                options.stderrBytes = std::strtoull(bytes.c_str(), nullptr, 10);
            } else {
                std::fprintf(stderr, "varnok-hostile-bridge: unknown argument %s\n", argv[i]);
                return 2;
            }
        }
    }
    if (options.bus.empty()) {
        std::fprintf(stderr, "varnok-hostile-bridge: no --bus=\n");
        return 2;
    }
    return run(options);
}
