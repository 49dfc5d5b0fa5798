// The listing of another machine's unit folders begun beside the connection's own session: its ssh
// starts only once the connection's socket is there to share (before, it would log in anew), the
// folders go to it as they come, and a listing given up ends its wait at once. Run against a
// stand-in ssh first in PATH that runs the command here, as the login shell there would.
#include "win32/systemd/remote_unit_folders.h"

#include <gtest/gtest.h>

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
using win32::systemd::RemoteUnitFolders;
using win32::systemd::SshDestination;

class RemoteListing : public testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("varnok-listing." + std::to_string(getpid()));
        fs::create_directories(folder_ / "bin");
        // A session cut short (where the folder "cut" is) ends before the last line.
        std::ofstream(folder_ / "bin" / "ssh") << "#!/bin/sh\n"
                                                  "echo \"$@\" > '" << (folder_ / "started").string() << "'\n"
                                                  "for command; do :; done\n"
                                                  "[ -e '" << (folder_ / "cut").string() << "' ] && "
                                                  "{ /bin/sh -c \"$command\" | head -c 40; exit 255; }\n"
                                                  "exec /bin/sh -c \"$command\"\n";
        for (const char* name : {"one", "two"}) {
            fs::create_directories(folder_ / name);
            std::ofstream(folder_ / name / (std::string(name) + ".service")) << "[Unit]\nDescription=" << name << "\n";
        }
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
    RemoteUnitFolders listing(destination_, socket());
    listing.startOnceShared(10s);
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(started()) << "ssh ran before the connection could be shared";

    std::ofstream(socket()).close();  // as the master makes its socket
    const auto deadline = Clock::now() + 10s;
    while (!started() && Clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(started());

    std::shared_ptr<const win32::systemd::unit_files::SentFolders> sent;
    const std::string one = (folder_ / "one").string(), two = (folder_ / "two").string();
    ASSERT_TRUE(listing.list({one, "relative", two}, 10s, sent));
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->directories(), (std::vector<std::string>{one, two}));
    std::vector<std::string> names;
    sent->list(1, [&](std::string_view name, auto) { names.emplace_back(name); });
    EXPECT_EQ(names, std::vector<std::string>{"two.service"});
}

TEST_F(RemoteListing, ASessionCutShortListsNothingRatherThanPartOfTheFolders) {
    RemoteUnitFolders listing(destination_, socket());
    fs::create_directories(folder_ / "cut");
    std::shared_ptr<const win32::systemd::unit_files::SentFolders> sent;
    const auto listed = listing.list({(folder_ / "one").string(), (folder_ / "two").string()}, 10s, sent);
    EXPECT_FALSE(listed);
    EXPECT_TRUE(listed.reason.find("were not listed in full") != std::string::npos) << listed.reason;
    EXPECT_FALSE(sent);
}

TEST_F(RemoteListing, GivenUpBeforeTheConnectionIsThereEndsItsWaitAndStartsNothing) {
    const auto begun = Clock::now();
    {
        RemoteUnitFolders listing(destination_, socket());
        listing.startOnceShared(60s);
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_LT(Clock::now() - begun, 10s);
    EXPECT_FALSE(started());
}

} // namespace
