#include "tests/system/system_sandbox.h"

#include "tests/support/bounded_run.h"
#include "tests/support/sandbox_script.h"

#include <cstdlib>
#include <sstream>

namespace system_sandbox {
namespace {

using sim::readFile;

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
    const std::string folder = sim::makeStateFolder("varnok-system", "the system sandbox", error, unsupported);
    if (folder.empty())
        return nullptr;
    std::unique_ptr<SystemSandbox> sandbox(new SystemSandbox(folder));
    std::vector<std::string> arguments;
    for (const auto& units : options.units)
        arguments.insert(arguments.end(), {"--units", units});
    for (const auto& shared : options.bindReadOnly)
        arguments.insert(arguments.end(), {"--bind-ro", shared});
    if (options.veth)
        arguments.push_back("--veth");
    // Cold caches on a small machine: a boot takes half a second here, far more there.
    const int code = sim::bringUp(script(), folder, arguments, 90);
    if (code != 0) {
        unsupported = code == sim::sandboxUnsupportedExit;
        error = "varnok-system-sandbox up ended with " + std::to_string(code) + "; the container's console:\n" +
                sandbox->log();
        return nullptr;  // the destructor takes down what came up
    }
    const std::string env = readFile(sandbox->state_ + "/env");
    sandbox->busAddress_ = envValue(env, "DBUS_SYSTEM_BUS_ADDRESS");
    sandbox->user_ = envValue(env, "VARNOK_SYSTEM_USER");
    sandbox->password_ = envValue(env, "VARNOK_SYSTEM_PASSWORD");
    sandbox->leader_ = static_cast<pid_t>(std::atoi(envValue(env, "VARNOK_SYSTEM_LEADER").c_str()));
    sandbox->link_ = {envValue(env, "VARNOK_SYSTEM_LINK"), envValue(env, "VARNOK_SYSTEM_LINK_INSIDE"),
                      envValue(env, "VARNOK_SYSTEM_HOST_ADDRESS"), envValue(env, "VARNOK_SYSTEM_ADDRESS")};
    if (sandbox->busAddress_.empty() || sandbox->user_.empty() || sandbox->password_.empty() ||
        sandbox->leader_ <= 0 || (options.veth && sandbox->link_.address.empty())) {
        error = "the sandbox's env file lacks its bus, its PID 1, its user, the user's password or its link";
        return nullptr;
    }
    return sandbox;
}

SystemSandbox::~SystemSandbox() {
    sim::takeDown(script(), state_, ".varnok-system-sandbox", 60);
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
