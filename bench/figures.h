// What the driver reads of its probes and makes of it: "key value" lines, medians, the probe.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace bench {

// "key value" lines; a key may repeat.
using Values = std::map<std::string, std::vector<double>>;
Values parse(const std::string& output);

// Of the valid values: a run that failed is recorded as -1 and left out; -1 when none is left.
double median(std::vector<double> values);
double maximum(const std::vector<double>& values);
// The first value of `key`, or -1.
double first(const Values& values, const std::string& key);

inline double ms(double ns) {
    return ns / 1e6;
}

// A target, from figures of this run: a ratio, a difference or a count, and its bound.
struct Target {
    std::string what;
    double figure = -1;  // negative: not measured in this run
    double bound;
    const char* unit;  // "×", " MB", ""
    bool met() const { return figure >= 0 && figure <= bound; }
};

// varnok-bench-probe, beside this program.
std::string probePath();

} // namespace bench
