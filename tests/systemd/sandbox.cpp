#include "sandbox.h"

#include "tests/support/bounded_run.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include <unistd.h>

namespace sandbox {
namespace {

constexpr int unsupportedExit = 77;  // the script's "this host cannot"

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

int runScript(const std::vector<std::string>& arguments, int timeoutSeconds) {
    return finishScript(startScript(arguments), timeoutSeconds);
}

// Its output is the bus address, which the caller knows; its errors stay on stderr.
pid_t startScript(const std::vector<std::string>& arguments) {
    std::vector<std::string> words{VARNOK_SANDBOX_DIR "/varnok-sandbox"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return sim::startBounded(words);
}

int finishScript(pid_t pid, int timeoutSeconds) {
    return sim::finishBounded(pid, timeoutSeconds);
}

std::unique_ptr<Sandbox> Sandbox::up(const Options& options, std::string& error, bool& unsupported) {
    unsupported = false;
    if (geteuid() != 0) {
        unsupported = true;
        error = "the systemd sandbox needs root";
        return nullptr;
    }
    // Short, so that the sockets under it stay within the length a socket path may have.
    char folder[] = "/tmp/varnok-sandbox.XXXXXX";
    if (!mkdtemp(folder)) {
        error = "cannot make a state folder";
        return nullptr;
    }
    std::unique_ptr<Sandbox> sandbox(new Sandbox(folder));
    // Should this process die before it takes the sandbox down, the sandbox goes by itself.
    std::vector<std::string> arguments{"up", folder, "--owner", std::to_string(getpid())};
    for (const auto& units : options.units) {
        arguments.push_back("--units");
        arguments.push_back(units);
    }
    if (options.noFreezer)
        arguments.push_back("--no-freezer");
    if (options.otherUsers)
        arguments.push_back("--other-users");
    const int code = runScript(arguments, 30);
    if (code != 0) {
        unsupported = code == unsupportedExit;
        // A failed `up` took down what it made and wrote the manager's log to stderr.
        error = "varnok-sandbox up ended with " + std::to_string(code) + "; see its messages on stderr";
        return nullptr;  // the destructor removes the folder, or takes down what a killed script left
    }
    sandbox->busAddress_ = "unix:path=" + sandbox->state_ + "/xdg/bus";
    sandbox->managerPid_ = static_cast<pid_t>(std::atoi(readFile(sandbox->state_ + "/manager.pid").c_str()));
    return sandbox;
}

Sandbox::~Sandbox() {
    if (access((state_ + "/.varnok-sandbox").c_str(), F_OK) == 0)
        runScript({"down", state_}, 30);
    else
        rmdir(state_.c_str());  // up failed before it made anything
}

void Sandbox::useBus() const {
    setenv("DBUS_SYSTEM_BUS_ADDRESS", busAddress_.c_str(), 1);
}

std::string Sandbox::log() const {
    return readFile(state_ + "/console.log");
}

} // namespace sandbox
