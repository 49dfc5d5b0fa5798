// The first text a window measures loads the system's font configuration (on Linux fontconfig
// parses its files and font caches: about 6 ms of a start-up). Begun before Qt starts, that runs
// beside Qt's own start-up and the reading of the services instead of after them.
#pragma once

#include <thread>

namespace desktop {

class FontWarmUp {
public:
    // Begins loading the configuration on a thread of its own.
    FontWarmUp();
    // Waits for it.
    ~FontWarmUp() { wait(); }
    FontWarmUp(const FontWarmUp&) = delete;
    FontWarmUp& operator=(const FontWarmUp&) = delete;

    // Returns once the configuration is loaded. Call it before the first text is measured:
    // a load begun meanwhile by Qt would not wait for this one but do the same work again.
    void wait();

private:
    std::thread thread_;
};

} // namespace desktop
