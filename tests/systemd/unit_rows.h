// What the tests of a dependency kind a row share: units started as systemctl starts them and
// stopped again, each wait bounded, and names listed as the backend's reasons list them.
#pragma once

#include "tests/fixtures/systemd/direct.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace unit_rows {

// "a", "a and b", "a, b and c".
inline std::string listed(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return text;
}

// Starts `units` as systemctl would and waits until each, and `also` if given, is active.
inline bool startAll(const std::vector<std::string>& units, const std::string& also = {}) {
    for (const auto& unit : units)
        if (!direct::start(unit))
            return false;
    for (const auto& unit : units)
        if (!direct::waitFor(unit, "active"))
            return false;
    return also.empty() || direct::waitFor(also, "active");
}

// Stops `units` and waits until each is inactive.
inline void stopAll(const std::vector<std::string>& units) {
    for (const auto& unit : units)
        direct::stop(unit);
    for (const auto& unit : units)
        EXPECT_TRUE(direct::waitFor(unit, "inactive")) << unit;
}

} // namespace unit_rows
