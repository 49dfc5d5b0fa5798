#include "sandbox.h"

#include "tests/support/bounded_run.h"
#include "tests/support/sandbox_script.h"

#include <cstdlib>

namespace sandbox {
namespace {

constexpr const char* script = VARNOK_SANDBOX_DIR "/varnok-sandbox";

} // namespace

int runScript(const std::vector<std::string>& arguments, int timeoutSeconds) {
    return finishScript(startScript(arguments), timeoutSeconds);
}

// Its output is the bus address, which the caller knows; its errors stay on stderr.
pid_t startScript(const std::vector<std::string>& arguments) {
    std::vector<std::string> words{script};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return sim::startBounded(words);
}

int finishScript(pid_t pid, int timeoutSeconds) {
    return sim::finishBounded(pid, timeoutSeconds);
}

std::unique_ptr<Sandbox> Sandbox::up(const Options& options, std::string& error, bool& unsupported) {
    // Short, so that the sockets under it stay within the length a socket path may have.
    const std::string folder = sim::makeStateFolder("varnok-sandbox", "the systemd sandbox", error, unsupported);
    if (folder.empty())
        return nullptr;
    std::unique_ptr<Sandbox> sandbox(new Sandbox(folder));
    std::vector<std::string> arguments;
    for (const auto& units : options.units) {
        arguments.push_back("--units");
        arguments.push_back(units);
    }
    if (options.noFreezer)
        arguments.push_back("--no-freezer");
    if (options.otherUsers)
        arguments.push_back("--other-users");
    const int code = sim::bringUp(script, folder, arguments, 30);
    if (code != 0) {
        unsupported = code == sim::sandboxUnsupportedExit;
        // A failed `up` took down what it made and wrote the manager's log to stderr.
        error = "varnok-sandbox up ended with " + std::to_string(code) + "; see its messages on stderr";
        return nullptr;  // the destructor removes the folder, or takes down what a killed script left
    }
    sandbox->busAddress_ = "unix:path=" + sandbox->state_ + "/xdg/bus";
    sandbox->managerPid_ = static_cast<pid_t>(std::atoi(sim::readFile(sandbox->state_ + "/manager.pid").c_str()));
    return sandbox;
}

Sandbox::~Sandbox() {
    sim::takeDown(script, state_, ".varnok-sandbox", 30);
}

void Sandbox::useBus() const {
    setenv("DBUS_SYSTEM_BUS_ADDRESS", busAddress_.c_str(), 1);
}

std::string Sandbox::log() const {
    return sim::readFile(state_ + "/console.log");
}

} // namespace sandbox
