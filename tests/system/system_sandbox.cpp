#include "tests/system/system_sandbox.h"

#include "tests/support/bounded_run.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include <unistd.h>

namespace system_sandbox {
namespace {

constexpr int unsupportedExit = 77;  // the script's "this host cannot"

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The value of `name` in the sandbox's env file (NAME=value lines, some with "export ").
std::string envValue(const std::string& env, const std::string& name) {
    std::istringstream lines(env);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("export "))
            line.erase(0, 7);
        if (line.starts_with(name + "="))
            return line.substr(name.size() + 1);
    }
    return {};
}

int run(const std::vector<std::string>& arguments, int timeoutSeconds) {
    std::vector<std::string> words{script()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return sim::runBounded(words, timeoutSeconds);
}

} // namespace

std::string script() {
    return VARNOK_SANDBOX_DIR "/varnok-system-sandbox";
}

std::unique_ptr<SystemSandbox> SystemSandbox::up(const Options& options, std::string& error, bool& unsupported) {
    unsupported = false;
    if (geteuid() != 0) {
        unsupported = true;
        error = "the system sandbox needs root";
        return nullptr;
    }
    char folder[] = "/tmp/varnok-system.XXXXXX";
    if (!mkdtemp(folder)) {
        error = "cannot make a state folder";
        return nullptr;
    }
    std::unique_ptr<SystemSandbox> sandbox(new SystemSandbox(folder));
    // Should this process die before it takes the sandbox down, the sandbox goes by itself.
    std::vector<std::string> arguments{"up", folder, "--owner", std::to_string(getpid())};
    for (const auto& units : options.units)
        arguments.insert(arguments.end(), {"--units", units});
    for (const auto& shared : options.bindReadOnly)
        arguments.insert(arguments.end(), {"--bind-ro", shared});
    // Cold caches on a small machine: a boot takes half a second here, far more there.
    const int code = run(arguments, 90);
    if (code != 0) {
        unsupported = code == unsupportedExit;
        error = "varnok-system-sandbox up ended with " + std::to_string(code) + "; the container's console:\n" +
                sandbox->log();
        return nullptr;  // the destructor takes down what came up
    }
    const std::string env = readFile(sandbox->state_ + "/env");
    sandbox->busAddress_ = envValue(env, "DBUS_SYSTEM_BUS_ADDRESS");
    sandbox->user_ = envValue(env, "VARNOK_SYSTEM_USER");
    sandbox->password_ = envValue(env, "VARNOK_SYSTEM_PASSWORD");
    if (sandbox->busAddress_.empty() || sandbox->user_.empty() || sandbox->password_.empty()) {
        error = "the sandbox's env file lacks its bus, its user or the user's password";
        return nullptr;
    }
    return sandbox;
}

SystemSandbox::~SystemSandbox() {
    if (access((state_ + "/.varnok-system-sandbox").c_str(), F_OK) == 0)
        run({"down", state_}, 60);
    else
        rmdir(state_.c_str());  // up failed before it made anything
}

void SystemSandbox::useBus() const {
    setenv("DBUS_SYSTEM_BUS_ADDRESS", busAddress_.c_str(), 1);
}

bool SystemSandbox::setPolkit(const std::string& answer) const {
    return run({"polkit", state_, answer}, 60) == 0;
}

bool SystemSandbox::setBusPolicy(const std::string& policy) const {
    return run({"bus-policy", state_, policy}, 60) == 0;
}

bool SystemSandbox::inside(const std::vector<std::string>& command) const {
    std::vector<std::string> arguments{"run", state_, "--"};
    arguments.insert(arguments.end(), command.begin(), command.end());
    return run(arguments, 60) == 0;
}

std::string SystemSandbox::log() const {
    return readFile(state_ + "/nspawn.log");
}

} // namespace system_sandbox
