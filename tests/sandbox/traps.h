// What the tests of the state folder prepare: scratch paths under /tmp, traps that an
// unprivileged user lays there, and a record of a tree to tell whether anything was written to it.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace sandbox_test {

// Runs `work` in a child process as uid and gid 65534 ("nobody"), as an unprivileged user would;
// true if it returned true.
bool asNobody(const std::function<bool()>& work);

// Paths under /tmp for one test, each removed with all below it when the test ends, whoever made
// it.
class Scratch {
public:
    Scratch() = default;
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    // A new folder of root's with mode 0700 (mkdtemp).
    std::string rootFolder();
    // A name in /tmp that is not in use yet, for someone to make something at.
    std::string freshName();

private:
    std::vector<std::string> paths_;
    int count_ = 0;
};

// All below each of `paths`, the paths themselves included: names, kinds, owners, modes, link
// targets and the contents of files; equal records mean nothing was written there.
std::string record(const std::vector<std::string>& paths);

} // namespace sandbox_test
