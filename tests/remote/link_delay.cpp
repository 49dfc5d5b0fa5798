// varnok-link-delay QUEUE ONE_WAY_MS: holds every packet that iptables queues to NFQUEUE number
// QUEUE for ONE_WAY_MS milliseconds, then lets it go, in the order they came. The kernel here has
// no netem; this gives a test machine's link a round trip of twice the delay, both directions
// queued. It runs in that machine's network namespace until SIGTERM, and lets every packet it
// still holds go before it ends.
// The system's own network headers first: libnetfilter_queue's pull in the kernel's, which clash
// with them otherwise.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <libnetfilter_queue/libnetfilter_queue.h>
#include <linux/netfilter.h>

#include <poll.h>
#include <sys/socket.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>

namespace {

struct Held {
    std::uint32_t id;
    std::uint64_t due;  // CLOCK_MONOTONIC microseconds
};

std::deque<Held> held;
std::uint64_t delayUs = 0;
volatile std::sig_atomic_t stopping = 0;

std::uint64_t nowUs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

int onPacket(nfq_q_handle*, nfgenmsg*, nfq_data* packet, void*) {
    const nfqnl_msg_packet_hdr* header = nfq_get_msg_packet_hdr(packet);
    if (header)
        held.push_back({ntohl(header->packet_id), nowUs() + delayUs});
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: varnok-link-delay QUEUE ONE_WAY_MS\n");
        return 2;
    }
    const auto queue = static_cast<std::uint16_t>(std::atoi(argv[1]));
    delayUs = static_cast<std::uint64_t>(std::atof(argv[2]) * 1000);
    std::signal(SIGTERM, [](int) { stopping = 1; });
    std::signal(SIGINT, [](int) { stopping = 1; });

    nfq_handle* handle = nfq_open();
    nfq_q_handle* queued = handle ? nfq_create_queue(handle, queue, onPacket, nullptr) : nullptr;
    if (!queued || nfq_set_mode(queued, NFQNL_COPY_META, 0) < 0) {
        std::perror("varnok-link-delay: NFQUEUE");
        return 1;
    }
    nfq_set_queue_maxlen(queued, 65536);
    nfnl_rcvbufsiz(nfq_nfnlh(handle), 8 << 20);
    const int fd = nfq_fd(handle);
    std::printf("ready\n");
    std::fflush(stdout);
    char buffer[65536];
    while (!stopping) {
        const std::uint64_t now = nowUs();
        while (!held.empty() && held.front().due <= now) {
            nfq_set_verdict(queued, held.front().id, NF_ACCEPT, 0, nullptr);
            held.pop_front();
        }
        const int wait = held.empty() ? 200 : static_cast<int>((held.front().due - now + 999) / 1000);
        pollfd incoming{fd, POLLIN, 0};
        if (poll(&incoming, 1, wait) > 0) {
            ssize_t read;
            while ((read = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
                nfq_handle_packet(handle, buffer, static_cast<int>(read));
        }
    }
    for (const Held& packet : held)
        nfq_set_verdict(queued, packet.id, NF_ACCEPT, 0, nullptr);
    nfq_destroy_queue(queued);
    nfq_close(handle);
    return 0;
}
