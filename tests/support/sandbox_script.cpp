#include "tests/support/sandbox_script.h"

#include "tests/support/bounded_run.h"

#include <fstream>
#include <iterator>

#include <stdlib.h>
#include <unistd.h>

namespace sim {

std::string makeStateFolder(const std::string& stem, const std::string& what, std::string& error,
                            bool& unsupported) {
    unsupported = false;
    if (geteuid() != 0) {
        unsupported = true;
        error = what + " needs root";
        return {};
    }
    std::string folder = "/tmp/" + stem + ".XXXXXX";
    if (!mkdtemp(folder.data())) {
        error = "cannot make a state folder";
        return {};
    }
    return folder;
}

int bringUp(const std::string& script, const std::string& folder, const std::vector<std::string>& arguments,
            int timeoutSeconds) {
    std::vector<std::string> words{script, "up", folder, "--owner", std::to_string(getpid())};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return runBounded(words, timeoutSeconds);
}

void takeDown(const std::string& script, const std::string& folder, const std::string& marker,
              int timeoutSeconds) {
    if (access((folder + "/" + marker).c_str(), F_OK) == 0)
        runBounded({script, "down", folder}, timeoutSeconds);
    else
        rmdir(folder.c_str());  // up failed before it made anything
}

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace sim
