// The names of the service units installed on another machine, read from its unit folders as the
// local list reads this machine's, over the ssh connection that carries the bus (a second session
// on it: no handshake). The command there is fixed; the folders go to it as data on its standard
// input, one a line, and it prints the names of the regular files and links of each that end in
// ".service". Nothing of the user's or the peer's reaches a shell as code; what comes back is
// bounded and taken only where it is a service's name.
#pragma once

#include "win32/contract/manager.h"
#include "win32/systemd/ssh_destination.h"
#include "win32/systemd/ssh_process.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace win32::systemd {

// The command that the other machine's login shell runs: POSIX sh and find, one line, single
// quotes alone, so that any login shell takes it as it stands. It collects the folders, then
// lists them all with one find: one process there, not one a folder.
extern const char* const unitNamesCommand;

// ssh's command line for it, on the connection that `controlPath` shares.
std::vector<std::string> unitNamesArguments(const SshDestination& destination, const std::string& controlPath);

// The listing, begun before its folders are known: ssh's session there opens while the bus's
// own session does, or while the manager is asked where the folders lie, and so costs no round
// trip of its own. The session ends with this.
class RemoteUnitNames {
public:
    // Over the connection that `controlPath` shares.
    RemoteUnitNames(SshDestination destination, std::string controlPath);
    ~RemoteUnitNames();
    RemoteUnitNames(const RemoteUnitNames&) = delete;
    RemoteUnitNames& operator=(const RemoteUnitNames&) = delete;

    // Starts ssh; fails when it cannot run.
    Outcome start();
    // Starts ssh on a thread of its own once the connection's master has made its socket (which
    // it does as soon as it has logged in), within `bound`: until then a session would not share
    // the connection but make one of its own.
    void startOnceShared(std::chrono::milliseconds bound);

    // Hands it `directories` and gives every service name it listed, templates left out, each
    // once, in no particular order; starts ssh first where it has not begun. Fails when ssh cannot
    // run, or gives up once `bound` has passed.
    Outcome list(const std::vector<std::string>& directories, std::chrono::milliseconds bound,
                 std::vector<std::string>& names);
    // Ends the listing, from any thread: a wait for the shared socket or for what the session
    // prints ends at once, and list() fails.
    void cancel();

private:
    bool cancelled() const;

    const SshDestination destination_;
    const std::string controlPath_;
    std::unique_ptr<SshProcess> ssh_;
    int socket_ = -1;
    int cancel_;  // eventfd, written by cancel(): ends every wait of the listing
    std::thread waiter_;
};

} // namespace win32::systemd
