// The platform's service manager with the workers' status queries counted: an operation's polls,
// and the round trips they took, apart from its other exchanges with the manager.
#pragma once

#include "winapi/backend/manager.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace bench {

struct PollCount {
    std::atomic<std::uint64_t> queries{0};
    std::atomic<std::uint64_t> roundTrips{0};  // of those queries: the ones that asked the manager
    std::atomic<std::uint64_t> opens{0};
    std::atomic<std::uint64_t> openRoundTrips{0};
};

// Installs it in place of the platform's own; the counts run for the life of the process.
PollCount& countPolls();

} // namespace bench
