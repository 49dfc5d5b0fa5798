#include "tests/robustness/stand_in_helpers.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <stdlib.h>

namespace robustness {
namespace {

namespace fs = std::filesystem;

void script(const std::string& path, const std::string& body, bool executable = true) {
    std::ofstream(path) << "#!/bin/sh\n" << body;
    fs::permissions(path, executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
}

} // namespace

StandInHelpers::StandInHelpers() {
    char folder[] = "/tmp/varnok-helpers.XXXXXX";
    folder_ = mkdtemp(folder) ? folder : "/tmp";
    // One record a box: its style line, then caption NUL text as given on standard input, then
    // a record separator (0x1E), which no box text here holds.
    const std::string record = "{ echo \"$1\"; cat; printf '\\036'; } >>'" + folder_ + "/boxes'\n";
    script(closing(), record + "exit 1\n");
    script(lingering(), record + "exec sleep 120\n");
    script(crashing(), "cat >/dev/null\nkill -SEGV $$\n");
    script(dyingAtOnce(), "kill -KILL $$\n");
    script(notExecutable(), "exit 1\n", false);
}

StandInHelpers::~StandInHelpers() {
    if (folder_ != "/tmp")
        fs::remove_all(folder_);
}

std::vector<RecordedBox> StandInHelpers::recorded() const {
    std::ifstream file(folder_ + "/boxes", std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    std::vector<RecordedBox> boxes;
    std::string record;
    while (std::getline(content, record, '\036')) {
        RecordedBox box;
        const auto lineEnd = record.find('\n');
        const auto nul = record.find('\0', lineEnd);
        if (lineEnd == std::string::npos || nul == std::string::npos)
            continue;
        box.style = record.substr(0, lineEnd);
        box.caption = record.substr(lineEnd + 1, nul - lineEnd - 1);
        box.text = record.substr(nul + 1);
        boxes.push_back(box);
    }
    return boxes;
}

} // namespace robustness
