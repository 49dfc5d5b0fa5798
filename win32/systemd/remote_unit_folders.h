// Another machine's unit folders, sent by a fixed command there (unit_files::unitFoldersCommand)
// over the ssh connection that carries the bus (a second session on it: no handshake), so that
// the list reads them as the local list reads this machine's. The folders go to the command as
// data on its standard input, one a line. Nothing of the user's or the peer's reaches a shell as
// code; what comes back is bounded, and taken only where it is whole and of the command's form.
#pragma once

#include "win32/contract/manager.h"
#include "win32/systemd/ssh_destination.h"
#include "win32/systemd/ssh_process.h"
#include "win32/systemd/unit_files/sent_folders.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace win32::systemd {

// ssh's command line for the command, on the connection that `controlPath` shares.
std::vector<std::string> unitFoldersArguments(const SshDestination& destination, const std::string& controlPath);

// The listing, begun before its folders are known: ssh's session there opens while the bus's
// own session does, or while the manager is asked where the folders lie, and so costs no round
// trip of its own. The session ends with this.
class RemoteUnitFolders {
public:
    // Over the connection that `controlPath` shares.
    RemoteUnitFolders(SshDestination destination, std::string controlPath);
    ~RemoteUnitFolders();
    RemoteUnitFolders(const RemoteUnitFolders&) = delete;
    RemoteUnitFolders& operator=(const RemoteUnitFolders&) = delete;

    // Starts ssh; fails when it cannot run.
    Outcome start();
    // Starts ssh on a thread of its own once the connection's master has made its socket (which
    // it does as soon as it has logged in), within `bound`: until then a session would not share
    // the connection but make one of its own.
    void startOnceShared(std::chrono::milliseconds bound);

    // Hands it `directories` and gives in `sent` what came of them; starts ssh first where it has not
    // begun. Fails when ssh cannot run, when what came is not whole, or once `bound` has passed.
    Outcome list(const std::vector<std::string>& directories, std::chrono::milliseconds bound,
                 std::shared_ptr<const unit_files::SentFolders>& sent);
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
