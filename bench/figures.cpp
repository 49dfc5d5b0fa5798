#include "bench/figures.h"

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace bench {

Values parse(const std::string& output) {
    Values values;
    std::istringstream lines(output);
    std::string key;
    double value;
    while (lines >> key >> value)
        values[key].push_back(value);
    return values;
}

double median(std::vector<double> values) {
    std::erase_if(values, [](double value) { return value < 0; });
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double maximum(const std::vector<double>& values) {
    return values.empty() ? -1 : *std::max_element(values.begin(), values.end());
}

double first(const Values& values, const std::string& key) {
    const auto it = values.find(key);
    return it == values.end() || it->second.empty() ? -1 : it->second.front();
}

std::string probePath() {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "varnok-bench-probe").string();
}

} // namespace bench
