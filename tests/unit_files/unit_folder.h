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
protected:
    // What only the manager can tell, in place of a description.
    static constexpr const char* askTheManager = "(ask the manager)";

    std::filesystem::path root;

    void SetUp() override;
    void TearDown() override;

    // Below `root`, with the folders on the way.
    void file(const std::filesystem::path& path, const std::string& content = "[Unit]\n");
    void link(const std::filesystem::path& path, const std::filesystem::path& target);

    // The installed services of the unit folders `folders` (below `root`), by name.
    std::map<std::string, std::string> installed(const std::vector<std::string>& folders = {"lib"},
                                                 const std::set<std::string>& loaded = {});
};
