// Fixtures with a sandbox: one that a suite shares, or one for each test.
#pragma once

#include "tests/fixtures/systemd/sandbox.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include <signal.h>
#include <unistd.h>

// A test suite that shares one sandbox: brought up before its first test, taken down after its
// last. `Suite::options()` says which. Tests leave the units they use as they found them.
template <class Suite>
class SandboxSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        shared().sandbox = sandbox::Sandbox::up(Suite::options(), shared().error, shared().unsupported);
        if (shared().sandbox)
            shared().sandbox->useBus();
    }
    static void TearDownTestSuite() { shared().sandbox.reset(); }

    void SetUp() override {
        if (shared().sandbox)
            return;
        if (shared().unsupported)
            GTEST_SKIP() << shared().error;
        FAIL() << shared().error;
    }

    static sandbox::Sandbox& sandbox() { return *shared().sandbox; }

private:
    struct Shared {
        std::unique_ptr<sandbox::Sandbox> sandbox;
        std::string error;
        bool unsupported = false;
    };
    static Shared& shared() {
        static Shared instance;
        return instance;
    }
};

// A test with a sandbox of its own, for one that breaks its manager: brought up before the test
// and taken down after it, its manager continued first should the test have stopped it.
class SandboxPerTest : public ::testing::Test {
protected:
    std::unique_ptr<sandbox::Sandbox> sandbox;

    void SetUp() override {
        std::string error;
        bool unsupported = false;
        sandbox = sandbox::Sandbox::up({}, error, unsupported);
        if (!sandbox) {
            if (unsupported)
                GTEST_SKIP() << error;
            FAIL() << error;
        }
        sandbox->useBus();
    }
    void TearDown() override {
        if (sandbox)
            kill(sandbox->managerPid(), SIGCONT);
        sandbox.reset();
    }
};

// A suite on unit files it writes itself: `Suite::writeUnits(folder)` fills a folder of its own,
// which goes once the sandbox has its copy. `Suite::unitsName` names the folder.
template <class Suite>
class GeneratedUnitsSuite : public SandboxSuite<Suite> {
public:
    static sandbox::Options options() {
        std::filesystem::create_directories(folder());
        Suite::writeUnits(folder());
        sandbox::Options options;
        options.units = {folder().string()};
        return options;
    }
    static void SetUpTestSuite() {
        SandboxSuite<Suite>::SetUpTestSuite();
        std::filesystem::remove_all(folder());
    }

private:
    static std::filesystem::path folder() {
        return std::filesystem::temp_directory_path() / (std::string(Suite::unitsName) + "." + std::to_string(getpid()));
    }
};
