// What the sandbox fixtures share: a script of sandbox/ brings a sandbox up in a state folder of
// its own, tied to this process, and takes it down again; each run within a bound.
#pragma once

#include <string>
#include <vector>

namespace sim {

// The scripts' exit code for "this host cannot": the tests skip.
constexpr int sandboxUnsupportedExit = 77;

// A fresh state folder "/tmp/<stem>.XXXXXX" for a sandbox that only root brings up. Empty when
// there is none: `error` says why, and `unsupported` whether the host cannot (not root).
std::string makeStateFolder(const std::string& stem, const std::string& what, std::string& error,
                            bool& unsupported);

// `script up FOLDER --owner PID arguments...`: should this process die before it takes the
// sandbox down, the sandbox goes by itself. The script's exit code (see sim::runBounded).
int bringUp(const std::string& script, const std::string& folder, const std::vector<std::string>& arguments,
            int timeoutSeconds);

// `script down FOLDER` once `up` has made anything there (it leaves the file `marker`), or else
// removes the empty folder.
void takeDown(const std::string& script, const std::string& folder, const std::string& marker,
              int timeoutSeconds);

// The whole of a file; empty when it cannot be read.
std::string readFile(const std::string& path);

} // namespace sim
