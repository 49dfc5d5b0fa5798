#include "stand_in.h"

#include "tests/support/common/eventually.h"

#include <systemd/sd-bus.h>

#include <cstddef>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace stand_in {

Process::Process(const std::function<bool()>& setUp) {
    int pipe[2];
    if (pipe2(pipe, O_CLOEXEC) < 0)
        return;
    pid_ = fork();
    if (pid_ == 0) {
        close(pipe[0]);
        const char said = setUp() ? 1 : 0;
        [[maybe_unused]] const auto written = write(pipe[1], &said, 1);
        close(pipe[1]);
        for (;;)
            pause();
    }
    close(pipe[1]);
    if (pid_ > 0) {
        pollfd answer{pipe[0], POLLIN, 0};
        char said = 0;
        ready_ = poll(&answer, 1, 5000) == 1 && read(pipe[0], &said, 1) == 1 && said == 1;
    }
    close(pipe[0]);
}

Process::~Process() {
    if (pid_ <= 0)
        return;
    kill(pid_, SIGKILL);
    int status = 0;
    sim::eventually([&] { return waitpid(pid_, &status, WNOHANG) == pid_; });
}

std::unique_ptr<Process> listener(const std::string& address) {
    return std::make_unique<Process>([address] {
        sockaddr_un socketAddress{};
        socketAddress.sun_family = AF_UNIX;
        if (address.size() >= sizeof socketAddress.sun_path)
            return false;
        std::memcpy(socketAddress.sun_path, address.data(), address.size());
        const bool abstract = address.front() == '\0';
        const auto length =
            static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address.size() + (abstract ? 0 : 1));
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        return fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&socketAddress), length) == 0 &&
               listen(fd, 8) == 0;
    });
}

std::unique_ptr<Process> busNameOwner(const std::string& name) {
    return std::make_unique<Process>([name] {
        sd_bus* bus = nullptr;  // kept open until the process is killed
        return sd_bus_open_system(&bus) >= 0 && sd_bus_request_name(bus, name.c_str(), 0) >= 0;
    });
}

} // namespace stand_in
