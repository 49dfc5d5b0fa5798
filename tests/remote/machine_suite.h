// Test suites on a RemoteMachine: a suite's own, brought up before its first test and taken down
// after its last, or one for each test where the test breaks it. Each test begins with the ssh
// client at its plain setting and ends with no ssh left running.
#pragma once

#include "tests/fixtures/remote/remote_machine.h"
#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

#include <memory>

namespace remote {

class MachineTest : public testing::Test {
protected:
    void SetUp() override {
        if (!machine_)
            machine_ = std::make_unique<RemoteMachine>();
        if (!machine_->up()) {
            if (machine_->unsupported())
                GTEST_SKIP() << machine_->error();
            FAIL() << machine_->error();
        }
        machine_->client().use(Key::bridge);
        boxesBefore_ = machine_->boxes().shown().size();
    }
    void TearDown() override {
        EXPECT_EQ(sshChildren(), std::vector<pid_t>{}) << "ssh is still running";
        machine_.reset();
    }

    RemoteMachine& machine() { return *machine_; }
    // The boxes this test has shown so far.
    std::vector<std::string> boxes() { return boxTexts(machine_->boxes(), boxesBefore_); }

    std::unique_ptr<RemoteMachine> machine_;
    std::size_t boxesBefore_ = 0;
};

// One machine for every test of the suite.
template <class Suite>
class SharedMachineTest : public MachineTest {
protected:
    static void TearDownTestSuite() { shared().reset(); }
    void SetUp() override {
        machine_ = std::move(shared());
        MachineTest::SetUp();
    }
    void TearDown() override {
        EXPECT_EQ(sshChildren(), std::vector<pid_t>{}) << "ssh is still running";
        shared() = std::move(machine_);
    }

private:
    static std::unique_ptr<RemoteMachine>& shared() {
        static std::unique_ptr<RemoteMachine> machine;
        return machine;
    }
};

} // namespace remote
