// Message box helpers that stand in for the real one, made in a folder of their own: they record
// every box they are given, or fail in one of the ways a helper can.
#pragma once

#include <string>
#include <vector>

namespace robustness {

struct RecordedBox {
    std::string style, caption, text;
};

class StandInHelpers {
public:
    StandInHelpers();   // a fresh folder under the temporary directory
    ~StandInHelpers();  // removed with everything in it
    StandInHelpers(const StandInHelpers&) = delete;
    StandInHelpers& operator=(const StandInHelpers&) = delete;

    std::string closing() const { return folder_ + "/closing"; }    // records the box, OK at once
    std::string lingering() const { return folder_ + "/lingering"; }  // records it, nobody closes it
    std::string crashing() const { return folder_ + "/crashing"; }  // reads the box, then SIGSEGV
    std::string dyingAtOnce() const { return folder_ + "/dying"; }  // SIGKILL before it reads
    std::string notExecutable() const { return folder_ + "/not-executable"; }
    std::string missing() const { return folder_ + "/missing"; }

    // The boxes that the recording helpers were given, in order.
    std::vector<RecordedBox> recorded() const;

private:
    std::string folder_;
};

} // namespace robustness
