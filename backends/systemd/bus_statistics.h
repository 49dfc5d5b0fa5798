// What the backend has asked of the bus, process-wide: for benchmarks and tests, which hold the
// enumeration and the status query to a fixed number of calls and round trips.
#pragma once

#include <cstdint>

namespace win32::systemd {

// Method calls sent (the connection's own Hello not counted).
std::uint64_t busCallCount();
// Waits for replies: calls sent together and awaited together count once.
std::uint64_t busRoundTripCount();

} // namespace win32::systemd
