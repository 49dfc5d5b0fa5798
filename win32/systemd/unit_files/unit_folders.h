// What the unit folders hold for services, read once with one listing of each folder: which file
// a service name loads, as systemd maps names through links and aliases, and which folders hold
// drop-ins for which names.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace win32::systemd::unit_files {

class UnitFolders {
public:
    // `directories` in the manager's order (its UnitPath): the first folder's file of a name wins.
    explicit UnitFolders(std::vector<std::string> directories);

    // Calls `each` with every service name, templates left out, that has a file or a link in a
    // folder.
    void forEachServiceName(const std::function<void(const std::string&)>& each) const;

    // What loading `name` makes: the unit's own name and the file it is read from. Nothing where
    // the name loads no file: a dangling alias, an alias loop.
    struct Unit {
        std::string name;
        std::string fragment;
        bool listedRegular;  // the folder's listing showed a regular file, not a link
    };
    std::optional<Unit> load(std::string_view name) const;

    // The names under which `unit` has drop-ins, its own first, then its aliases.
    std::vector<std::string> namesOf(const Unit& unit) const;

    // The drop-in folders ("NAME.d") for `name` (a unit name, or "service" for all services), by
    // the rank of the unit folder that holds them.
    struct DropInFolder {
        std::size_t rank;
        std::string path;
    };
    const std::vector<DropInFolder>& dropInFolders(std::string_view name) const;
    std::size_t folderCount() const { return directories_.size(); }

private:
    // A name's entry: the file it loads (an absolute path: a file, or a link that leads out of
    // the unit folders), or the name it is an alias of.
    struct Entry {
        std::string target;
        bool alias;
        bool listedRegular = false;
    };
    void scan(std::size_t rank);
    void addLink(std::size_t rank, const std::string& name);
    // The file `name` leads to through its aliases; nothing where none.
    enum class Found { File, NoEntry, Dangling, Loop };
    Found fragmentOf(std::string_view name, const Entry*& fragment) const;
    const std::map<std::string, std::vector<std::string>, std::less<>>& aliases() const;

    std::vector<std::string> directories_;
    std::vector<std::string> searchPath_;  // the folders, and what those that are links lead to
    std::map<std::string, Entry, std::less<>> entries_;
    std::set<std::string> refusedLinks_;  // names of links systemd ignores (an instance may still load)
    std::map<std::string, std::vector<DropInFolder>, std::less<>> dropIns_;
    mutable std::optional<std::map<std::string, std::vector<std::string>, std::less<>>> aliases_;
};

} // namespace win32::systemd::unit_files
