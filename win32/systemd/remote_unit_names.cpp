#include "win32/systemd/remote_unit_names.h"

#include "win32/contract/interrupt.h"
#include "win32/systemd/bus_error.h"
#include "win32/systemd/ssh_process.h"
#include "win32/systemd/unit_names.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>
#include <set>
#include <string_view>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win32::systemd {
namespace {

// What is read of its output at most: 100,000 names of 150 bytes.
constexpr std::size_t maxOutput = 16 * 1024 * 1024;
// The last line of the listing.
constexpr const char* endOfListing = "\n.\n";
// The folders of a manager's UnitPath: a dozen or so.
constexpr std::size_t maxDirectories = 64;

bool isFolderLine(const std::string& directory) {
    return directory.starts_with('/') && directory.find('\n') == std::string::npos && directory.size() < 4096;
}

} // namespace

// The folders read from standard input, and each of their entries that is a file or a link and
// ends in ".service" printed with its path. Each folder begins with "/" (see isFolderLine), so
// find takes none of them for an option or an expression; with none, nothing is listed. A last
// line "." (no path) says the listing is whole: the session's close comes a round trip later.
const char* const unitNamesCommand =
    "sh -c 'set --; while IFS= read -r d; do set -- \"$@\" \"$d\"; done; [ $# -eq 0 ] || find \"$@\" "
    "-mindepth 1 -maxdepth 1 -name \"*.service\" \\( -type f -o -type l \\) -print 2>/dev/null; echo .'";

std::vector<std::string> unitNamesArguments(const SshDestination& destination, const std::string& controlPath) {
    std::vector<std::string> arguments{"ssh", "-xT", "-oBatchMode=yes",
                                       "-oConnectTimeout=" + std::to_string(connectTimeoutSeconds),
                                       "-oControlMaster=no", "-oControlPath=" + controlPath};
    if (!destination.port.empty()) {
        arguments.push_back("-p");
        arguments.push_back(destination.port);
    }
    arguments.push_back("--");
    arguments.push_back(destination.user.empty() ? destination.host : destination.user + "@" + destination.host);
    arguments.push_back(unitNamesCommand);
    return arguments;
}

RemoteUnitNames::RemoteUnitNames(SshDestination destination, std::string controlPath)
    : destination_(std::move(destination)),
      controlPath_(std::move(controlPath)),
      cancel_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

RemoteUnitNames::~RemoteUnitNames() {
    if (waiter_.joinable()) {
        cancel();
        waiter_.join();
    }
    if (cancel_ >= 0)
        close(cancel_);
    if (socket_ >= 0)
        close(socket_);  // ssh ends with its session
}

void RemoteUnitNames::cancel() {
    if (cancel_ < 0)
        return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(cancel_, &one, sizeof one);
}

// Nobody reads the eventfd: once written, it stays readable.
bool RemoteUnitNames::cancelled() const {
    pollfd written{cancel_, POLLIN, 0};
    return cancel_ >= 0 && poll(&written, 1, 0) > 0;
}

Outcome RemoteUnitNames::start() {
    return SshProcess::start(unitNamesArguments(destination_, controlPath_), ssh_, socket_);
}

void RemoteUnitNames::startOnceShared(std::chrono::milliseconds bound) {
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

Outcome RemoteUnitNames::list(const std::vector<std::string>& directories, std::chrono::milliseconds bound,
                              std::vector<std::string>& names) {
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
    bool complete = false, ended = false;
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
            // Its last line: the whole listing is there, without waiting for the session to close.
            complete = output == endOfListing + 1 || output.ends_with(endOfListing);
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
    // Each line a path in one of the folders: its last part is the name.
    std::set<std::string, std::less<>> seen;
    std::string_view rest = output;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const std::string_view path = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const auto slash = path.rfind('/');
        const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
        if (isValidUnitName(name) && isServiceName(name) && !isTemplateName(name) && !seen.contains(name))
            seen.emplace(name);
    }
    names.assign(seen.begin(), seen.end());
    return Outcome::ok();
}

} // namespace win32::systemd
