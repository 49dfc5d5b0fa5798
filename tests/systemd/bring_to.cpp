#include "tests/fixtures/systemd/layer.h"

#include <gtest/gtest.h>

namespace layer {

void bringTo(const std::string& name, DWORD state) {
    const std::string failure = reach(name, state);
    ASSERT_TRUE(failure.empty()) << failure;
}

} // namespace layer
