// Test suites on a NetworkMachine, one for each suite, brought up before its first test and
// taken down after its last. Each test begins with the ssh client at its plain setting, the link
// up and undelayed, and ends with no ssh left running.
#pragma once

#include "tests/fixtures/remote/network_machine.h"
#include "tests/fixtures/remote/remote_machine.h"
#include "tests/support/qt_printers.h"
#include "tests/support/common/eventually.h"

#include <gtest/gtest.h>

#include <memory>

namespace remote {

class NetworkTest : public testing::Test {
protected:
    static void TearDownTestSuite() { shared().reset(); }
    void SetUp() override {
        if (!shared())
            shared() = std::make_unique<NetworkMachine>();
        if (!machine().up()) {
            if (machine().unsupported())
                GTEST_SKIP() << machine().error();
            FAIL() << machine().error();
        }
        machine().client().use(Key::bridge);
        ASSERT_TRUE(machine().setLink(true));
        ASSERT_TRUE(machine().delay({}));
        boxesBefore_ = machine().boxes().shown().size();
    }
    void TearDown() override {
        if (shared() && shared()->up()) {
            EXPECT_TRUE(sim::eventually([] { return sshChildren().empty(); })) << "ssh is still running";
        }
    }

    NetworkMachine& machine() { return *shared(); }
    // The boxes this test has shown so far.
    std::vector<std::string> boxes() { return boxTexts(machine().boxes(), boxesBefore_); }

private:
    static std::unique_ptr<NetworkMachine>& shared() {
        static std::unique_ptr<NetworkMachine> machine;
        return machine;
    }
    std::size_t boxesBefore_ = 0;
};

} // namespace remote
