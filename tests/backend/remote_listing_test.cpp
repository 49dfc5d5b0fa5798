// The listing of another machine's unit folders begun beside the connection's own session: its ssh
// starts only once the connection's socket is there to share (before, it would log in anew), the
// folders go to it as they come, and a listing given up ends its wait at once. Run against a
// stand-in ssh first in PATH that answers as the command there would.
#include "win32/systemd/remote_unit_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using win32::systemd::RemoteUnitNames;
using win32::systemd::SshDestination;

class RemoteListing : public testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("varnok-listing." + std::to_string(getpid()));
        fs::create_directories(folder_ / "bin");
        // Each folder it is given, /one, holds one.service; a session cut short at /cut ends
        // before the listing's last line.
        std::ofstream(folder_ / "bin" / "ssh") << "#!/bin/sh\n"
                                                  "echo \"$@\" > '" << (folder_ / "started").string() << "'\n"
                                                  "while IFS= read -r d; do [ \"$d\" = /cut ] && exit 255; "
                                                  "echo \"$d$d.service\"; done\n"
                                                  "echo .\n";
        fs::permissions(folder_ / "bin" / "ssh", fs::perms::owner_all);
        path_ = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
        setenv("PATH", ((folder_ / "bin").string() + ":" + path_).c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", path_.c_str(), 1);
        fs::remove_all(folder_);
    }

    bool started() const { return fs::exists(folder_ / "started"); }
    std::string socket() const { return (folder_ / "c").string(); }

    fs::path folder_;
    std::string path_;
    const SshDestination destination_{"", "server", "", "server"};
};

TEST_F(RemoteListing, StartsOnceTheConnectionIsThereToShareAndListsWhatItIsGiven) {
    RemoteUnitNames listing(destination_, socket());
    listing.startOnceShared(10s);
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(started()) << "ssh ran before the connection could be shared";

    std::ofstream(socket()).close();  // as the master makes its socket
    const auto deadline = Clock::now() + 10s;
    while (!started() && Clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(started());

    std::vector<std::string> names;
    ASSERT_TRUE(listing.list({"/one", "relative", "/two", "/one"}, 10s, names));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"one.service", "two.service"}));
}

TEST_F(RemoteListing, ASessionCutShortListsNothingRatherThanPartOfTheFolders) {
    RemoteUnitNames listing(destination_, socket());
    std::vector<std::string> names;
    const auto listed = listing.list({"/one", "/cut", "/two"}, 10s, names);
    EXPECT_FALSE(listed);
    EXPECT_TRUE(listed.reason.find("were not listed in full") != std::string::npos) << listed.reason;
    EXPECT_EQ(names, std::vector<std::string>{});
}

TEST_F(RemoteListing, GivenUpBeforeTheConnectionIsThereEndsItsWaitAndStartsNothing) {
    const auto begun = Clock::now();
    {
        RemoteUnitNames listing(destination_, socket());
        listing.startOnceShared(60s);
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_LT(Clock::now() - begun, 10s);
    EXPECT_FALSE(started());
}

} // namespace
