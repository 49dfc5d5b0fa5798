#include "win32/systemd/remote_unit_folders.h"

#include "win32/contract/interrupt.h"
#include "win32/systemd/bus_error.h"
#include "win32/systemd/ssh_process.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win32::systemd {
namespace {

// What is read of its output at most: 10,000 unit files of 3 KB, with room to spare.
constexpr std::size_t maxOutput = 64 * 1024 * 1024;
// The folders of a manager's UnitPath: a dozen or so.
constexpr std::size_t maxDirectories = 64;

bool isFolderLine(const std::string& directory) {
    return directory.starts_with('/') && directory.find('\n') == std::string::npos && directory.size() < 4096;
}

} // namespace

std::vector<std::string> unitFoldersArguments(const SshDestination& destination, const std::string& controlPath) {
    std::vector<std::string> arguments{"ssh", "-xT", "-oBatchMode=yes",
                                       "-oConnectTimeout=" + std::to_string(connectTimeoutSeconds),
                                       "-oControlMaster=no", "-oControlPath=" + controlPath};
    if (!destination.port.empty()) {
        arguments.push_back("-p");
        arguments.push_back(destination.port);
    }
    arguments.push_back("--");
    arguments.push_back(destination.user.empty() ? destination.host : destination.user + "@" + destination.host);
    arguments.push_back(unit_files::unitFoldersCommand);
    return arguments;
}

RemoteUnitFolders::RemoteUnitFolders(SshDestination destination, std::string controlPath)
    : destination_(std::move(destination)),
      controlPath_(std::move(controlPath)),
      cancel_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

RemoteUnitFolders::~RemoteUnitFolders() {
    if (waiter_.joinable()) {
        cancel();
        waiter_.join();
    }
    if (cancel_ >= 0)
        close(cancel_);
    if (socket_ >= 0)
        close(socket_);  // ssh ends with its session
}

void RemoteUnitFolders::cancel() {
    if (cancel_ < 0)
        return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(cancel_, &one, sizeof one);
}

// Nobody reads the eventfd: once written, it stays readable.
bool RemoteUnitFolders::cancelled() const {
    pollfd written{cancel_, POLLIN, 0};
    return cancel_ >= 0 && poll(&written, 1, 0) > 0;
}

Outcome RemoteUnitFolders::start() {
    return SshProcess::start(unitFoldersArguments(destination_, controlPath_), ssh_, socket_);
}

void RemoteUnitFolders::startOnceShared(std::chrono::milliseconds bound) {
    const auto slash = controlPath_.rfind('/');
    if (cancel_ < 0 || slash == std::string::npos || waiter_.joinable())
        return;
    const auto shared = [this, folder = controlPath_.substr(0, slash), bound] {
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + bound;
        const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (watch < 0)
            return false;
        bool there = false;
        if (inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MOVED_TO) >= 0) {
            struct stat made{};
            while (!(there = stat(controlPath_.c_str(), &made) == 0)) {
                using std::chrono::milliseconds;
                const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
                pollfd fds[] = {{watch, POLLIN, 0}, {cancel_, POLLIN, 0}};
                if (left <= 0 || (poll(fds, 2, static_cast<int>(left)) < 0 && errno != EINTR) ||
                    (fds[1].revents & POLLIN))
                    break;
                char events[4096];
                while (read(watch, events, sizeof events) > 0) {
                }
            }
        }
        close(watch);
        return there;
    };
    try {
        waiter_ = std::thread([this, shared] {
            if (shared())
                start();
        });
    } catch (const std::system_error&) {
        // No thread: list() starts ssh.
    }
}

Outcome RemoteUnitFolders::list(const std::vector<std::string>& directories, std::chrono::milliseconds bound,
                              std::shared_ptr<const unit_files::SentFolders>& sent) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + bound;
    if (waiter_.joinable())
        waiter_.join();
    if (cancelled())
        return Outcome::failure(ERROR_SERVICE_REQUEST_TIMEOUT,
                                reason("The listing of the unit folders on " + destination_.text + " was given up"));
    if (socket_ < 0)
        if (Outcome started = start(); !started)
            return started;
    std::string input;
    std::size_t folders = 0;
    for (const auto& directory : directories)
        if (isFolderLine(directory) && folders < maxDirectories) {
            ++folders;
            input += directory + '\n';
        }
    // A few hundred bytes: the socket takes them at once. An ssh that has ended already must not
    // end this program with SIGPIPE.
    const bool written =
        send(socket_, input.data(), input.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(input.size());
    shutdown(socket_, SHUT_WR);
    std::string output;
    bool ended = false;
    std::shared_ptr<const unit_files::SentFolders> complete;
    while (written && !complete && !ended && output.size() < maxOutput) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || currentStopToken().stop_requested())
            break;
        pollfd waits[] = {{socket_, POLLIN, 0}, {cancel_, POLLIN, 0}};
        if ((poll(waits, 2, static_cast<int>(std::min<long long>(left, 100))) < 0 && errno != EINTR) ||
            (waits[1].revents & POLLIN))
            break;
        char buffer[65536];
        const ssize_t got = read(socket_, buffer, std::min(sizeof buffer, maxOutput - output.size()));
        ended = got == 0;
        if (got > 0) {
            output.append(buffer, static_cast<std::size_t>(got));
            // Its last line: all is there, without waiting for the session to close.
            if (output.ends_with(".\n"))
                complete = unit_files::SentFolders::parse(output);
        } else if (got < 0 && errno != EAGAIN && errno != EINTR) {
            ended = true;  // the session is gone
        }
    }
    close(socket_);
    socket_ = -1;
    if (!complete)
        return Outcome::failure(ERROR_SERVICE_REQUEST_TIMEOUT,
                                reason("The unit folders on " + destination_.text +
                                       (ended ? " were not listed in full" : " were not listed in time")) +
                                    "\n" + ssh_->said(std::chrono::milliseconds(0)));
    sent = std::move(complete);
    return Outcome::ok();
}

} // namespace win32::systemd
