// Another machine that answers as a hostile one might: the sandboxed systemd behind a stand-in
// for its bridge (varnok-hostile-bridge), run where the tool runs ssh. No sshd: the ssh that the
// tool finds first in PATH runs the bridge, with the arguments that the test gives. As root.
#pragma once

#include "tests/fixtures/systemd_window/window_on_systemd.h"

#include <cstddef>
#include <string>

namespace hostile {

class HostileRemote {
public:
    HostileRemote();   // see error() for whether it came up
    ~HostileRemote();  // this machine again, PATH as it was, the folder gone
    HostileRemote(const HostileRemote&) = delete;
    HostileRemote& operator=(const HostileRemote&) = delete;

    bool up() const { return fixture_.up() && !folder_.empty(); }
    bool unsupported() const { return fixture_.unsupported(); }
    QString error() const { return fixture_.error(); }
    sim::MessageBoxes& boxes() { return fixture_.boxes(); }

    // How the bridge of every session from now on misbehaves: its options beside --bus.
    void behave(const std::string& options);

private:
    systemd_window::WindowSandbox fixture_;
    std::string folder_;
    std::string path_;  // PATH before
};

// What this process holds in memory: its resident pages, and the files in memory (memfd) it holds
// open, which its resident size does not show.
std::size_t heldMemory();

// Whether that says what the tool holds: not under AddressSanitizer, which keeps what is freed in a
// quarantine of 256 MB, so that a peer that floods the tool fills it with the messages taken.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool heldMemoryTells = false;
#else
constexpr bool heldMemoryTells = true;
#endif

} // namespace hostile
