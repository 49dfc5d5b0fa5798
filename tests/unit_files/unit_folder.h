// Unit folders made for one test in a folder of its own, removed after it however it ended; and
// what the reader makes of them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

class UnitFolder : public testing::Test {
public:
    // What only the manager can tell, in place of a description.
    static constexpr const char* askTheManager = "(ask the manager)";

protected:
    std::filesystem::path root;
    // Services whose files are too large to be sent from another machine: there, their
    // descriptions are left to the manager.
    std::set<std::string> largerThanSent;

    void SetUp() override;
    void TearDown() override;

    // Below `root`, with the folders on the way.
    void file(const std::filesystem::path& path, const std::string& content = "[Unit]\n");
    void link(const std::filesystem::path& path, const std::filesystem::path& target);

    // What the command that lists another machine's folders prints of `directories`, run here.
    std::string sentFrom(const std::vector<std::string>& directories);
    // The installed services of the unit folders `folders` (below `root`), by name; the same as
    // sent by that command, or the test fails.
    std::map<std::string, std::string> installed(const std::vector<std::string>& folders = {"lib"},
                                                 const std::set<std::string>& loaded = {});
};
