// What a pause must never freeze: the units that hold what the tool needs to answer the user and
// to thaw again. A frozen unit takes every process of its cgroup with it, so these are the unit
// holding this program (its window and the worker that waits for the reply), the one running the
// bus, the one holding the display server the window is drawn on, and, unless the manager takes
// this program for root, the one running polkit, without which no thaw would be authorized. On
// another machine, this program is there as its end of the ssh session (systemd-stdio-bridge and
// the sshd session it runs in, in sshd's unit unless PAM moved it to a session scope): frozen, it
// would cut the tool off from that machine, and sshd with it everyone else. Nor what lets people
// into the machine at all: logind (every new login waits for it), the ssh server (its unit, where
// sshd listens; PAM puts each login's own processes in a session scope) and the display manager,
// known by their standard names (sshd.service is Debian's ssh.service too, display-manager.service
// whichever one the machine runs). The manager itself
// says which unit holds a process, as it sees it: process IDs and cgroup paths need not read the
// same in this program's namespaces. Every check fails closed: what cannot be told refuses the
// freeze.
#pragma once

#include "win32/contract/manager.h"

#include <string>
#include <utility>
#include <vector>

namespace win32::systemd {

class Bus;
class Exchange;

struct FreezeChecks {
    // The manager runs on this machine, so this program and its display server are among the
    // processes it knows. A manager reached on another machine is asked about this program's end
    // of the ssh session, its bus and its polkit.
    bool sameMachine = true;
};

// What the manager said of one thing the tool needs.
struct Holder {
    std::string needed;    // "this program", "the system bus", ...
    std::string unitPath;  // the unit that holds it; empty: none does
    std::string unknown;   // why that cannot be told; empty when it can
    bool letsPeopleIn = false;  // what frozen would lock out new logins, not the tool alone
};

// ERROR_INVALID_SERVICE_CONTROL with the reason when the unit at `unitPath` holds one of
// `holders` or when one of them could not be told; success otherwise.
Outcome judgeFreeze(const std::vector<Holder>& holders, const std::string& unitPath, const std::string& unitName);

// Asks the bus and the manager what holds each of those things, in two exchanges, and judges. The
// first is the caller's, so that its own calls go with it.
class FreezeGuard {
public:
    FreezeGuard(Exchange& first, Bus& bus, const FreezeChecks& checks);
    // Once `first` has run (`sent` says how): asks for the units that hold them, and judges the
    // freeze of the unit at `unitPath`.
    Outcome judge(const Exchange& first, const Outcome& sent, Bus& bus, const std::string& unitPath,
                  const std::string& unitName) const;

private:
    FreezeChecks checks_;
    Outcome unnamed_ = Outcome::ok();  // this program has no name on the bus: nothing was asked
    std::size_t ownProcess_ = 0, busProcess_ = 0, polkitProcess_ = 0, user_ = 0, logindProcess_ = 0;
    std::vector<std::pair<std::size_t, const char*>> named_;  // units asked for by name, and what they are
};

// The ssh server's unit, asked for by its names in `exchange` beside other calls: stopped from the
// window over ssh it could be started again only from that machine's console.
struct SshServerCalls {
    std::vector<std::size_t> names;
};
SshServerCalls askSshServer(Exchange& exchange);
// ERROR_INVALID_SERVICE_CONTROL when the unit at `unitPath` is the ssh server, or when that cannot
// be told; success otherwise.
Outcome mayStopOverSsh(const Exchange& exchange, const SshServerCalls& calls, const std::string& unitPath,
                       const std::string& unitName);

} // namespace win32::systemd
