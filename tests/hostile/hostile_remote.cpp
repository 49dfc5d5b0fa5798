#include "tests/hostile/hostile_remote.h"

#include "service/machine.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

namespace hostile {
namespace {

namespace fs = std::filesystem;

sandbox::Options hostileUnits() {
    sandbox::Options options;
    options.units = {VARNOK_SANDBOX_DIR "/units/test", VARNOK_WINDOW_UNITS_DIR, VARNOK_HOSTILE_UNITS_DIR};
    return options;
}

} // namespace

HostileRemote::HostileRemote() : fixture_(hostileUnits()) {
    if (!fixture_.up())
        return;
    char folder[] = "/tmp/varnok-hostile.XXXXXX";
    if (!mkdtemp(folder))
        return;
    folder_ = folder;
    const char* path = std::getenv("PATH");
    path_ = path ? path : "/usr/bin:/bin";
    behave({});
    setenv("PATH", (folder_ + ":" + path_).c_str(), 1);
    setMachine("hostile.test");
}

HostileRemote::~HostileRemote() {
    if (folder_.empty())
        return;
    setMachine({});
    setenv("PATH", path_.c_str(), 1);
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
}

void HostileRemote::behave(const std::string& options) {
    // Whole or not at all: an ssh that starts meanwhile runs the old script or the new one.
    const std::string script = folder_ + "/ssh";
    std::ofstream(script + ".new") << "#!/bin/sh\n"
                                      "# ssh to a hostile machine: its bridge where the tool asks for one, and\n"
                                      "# nothing else (no other command runs there).\n"
                                      "case \"$*\" in\n"
                                      "*' systemd-stdio-bridge') exec '" VARNOK_HOSTILE_BRIDGE "' --bus='" +
                                          fixture_.sandbox().busAddress() + "' " + options + " ;;\n"
                                      "*) exit 1 ;;\n"
                                      "esac\n";
    fs::permissions(script + ".new", fs::perms::owner_all);
    fs::rename(script + ".new", script);
}

std::size_t heldMemory() {
    std::size_t held = 0;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) {
            std::istringstream(line.substr(6)) >> held;
            held *= 1024;
        }
    }
    for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = fs::read_symlink(fd.path(), error).string();
        struct stat file {};
        if (!error && target.starts_with("/memfd:") && stat(fd.path().c_str(), &file) == 0)
            held += static_cast<std::size_t>(file.st_blocks) * 512;
    }
    return held;
}

} // namespace hostile
