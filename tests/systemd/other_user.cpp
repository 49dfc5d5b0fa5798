#include "other_user.h"

#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace other_user {

std::vector<DWORD> asNobody(const std::function<std::vector<DWORD>()>& requests, std::chrono::seconds bound) {
    constexpr uid_t nobody = 65534;
    int results[2];
    if (pipe(results) < 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        close(results[0]);
        if (setgroups(0, nullptr) == 0 && setresgid(nobody, nobody, nobody) == 0 &&
            setresuid(nobody, nobody, nobody) == 0) {
            const std::vector<DWORD> codes = requests();
            [[maybe_unused]] const auto written = write(results[1], codes.data(), codes.size() * sizeof(DWORD));
        }
        _exit(0);
    }
    close(results[1]);
    std::vector<DWORD> codes;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd answer{results[0], POLLIN, 0};
        if (child < 0 || left.count() <= 0 || poll(&answer, 1, static_cast<int>(left.count())) <= 0)
            break;
        DWORD code = 0;
        if (read(results[0], &code, sizeof code) != sizeof code)
            break;  // the child is done
        codes.push_back(code);
    }
    close(results[0]);
    if (child > 0) {
        kill(child, SIGKILL);  // gone already, unless it hangs
        waitpid(child, nullptr, 0);
    }
    return codes;
}

} // namespace other_user
