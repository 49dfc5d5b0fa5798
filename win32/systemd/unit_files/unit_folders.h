// What the unit folders hold for services, read once with one listing of each folder: which file
// a service name loads, as systemd maps names through links and aliases, and which folders hold
// drop-ins for which names.
#pragma once

#include "win32/systemd/unit_files/folder_tree.h"

#include <functional>
#include <map>
#include <memory>
#include <memory_resource>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace win32::systemd::unit_files {

// Once made, only read: threads may share it.
class UnitFolders {
public:
    // `directories` in the manager's order (its UnitPath): the first folder's file of a name wins.
    explicit UnitFolders(std::vector<std::string> directories);
    // The folders as `tree` gives them.
    explicit UnitFolders(std::shared_ptr<const FolderTree> tree);

    // Calls `each` with every service name, templates left out, that has a file or a link in a
    // folder.
    void forEachServiceName(const std::function<void(std::string_view)>& each) const;

    // What loading `name` makes: the unit's own name and the file it is read from. Nothing where
    // the name loads no file: a dangling alias, an alias loop.
    struct Unit {
        std::pmr::string name;
        std::string_view file;  // its file's (or link's) name in folder `rank`; lives as long as the folders
        std::size_t rank;
        bool listedRegular;  // the folder's listing showed a regular file, not a link
    };
    // The unit's name is kept in `memory`.
    std::optional<Unit> load(std::string_view name,
                             std::pmr::memory_resource* memory = std::pmr::get_default_resource()) const;
    // `unit`'s file, opened; and a drop-in by its path.
    UnitFile open(const Unit& unit) const { return tree_->open(unit.rank, unit.file, unit.listedRegular); }
    UnitFile open(const std::string& path) const { return tree_->open(path); }
    const FolderTree& tree() const { return *tree_; }

    // The names under which `unit` has drop-ins, its own first, then its aliases.
    std::vector<std::string> namesOf(const Unit& unit) const;
    // False where no drop-in folder can apply to `unit`, which then need not be looked for; most
    // units have none.
    bool mayHaveDropIns(const Unit& unit) const;

    // The drop-in folders ("NAME.d") for `name` (a unit name, or "service" for all services), by
    // the rank of the unit folder that holds them.
    struct DropInFolder {
        std::size_t rank;
        std::string path;
    };
    const std::vector<DropInFolder>& dropInFolders(std::string_view name) const;
    std::size_t folderCount() const { return directories_.size(); }

private:
    // A name's entry: a file or a link that leads out of the unit folders (which the unit keeps
    // the name of and is read through), both in folder `rank`; or the name it is an alias of.
    struct Entry {
        std::size_t rank;
        std::string aliasOf;  // empty: no alias
        bool listedRegular = false;
    };
    // Looked up by any form of the name; their order does not matter (the units are sorted).
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }
    };
    struct NameEqual {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const noexcept { return a == b; }
    };
    using Entries = std::pmr::unordered_map<std::pmr::string, Entry, NameHash, NameEqual>;
    void scan(std::size_t rank);
    void addEntry(std::string_view name, Entry entry);  // unless an earlier folder has the name
    void addLink(std::size_t rank, const std::string& name);
    // The entry of the file `name` leads to through its aliases; nothing where none.
    enum class Found { File, NoEntry, Dangling, Loop };
    Found fragmentOf(std::string_view name, const Entries::value_type*& fragment) const;
    void findAliases();

    // The entries, one for each file of the folders, in blocks that go as a whole: tens of thousands
    // of them are made at once and dropped at once.
    std::unique_ptr<std::pmr::monotonic_buffer_resource> memory_;
    std::shared_ptr<const FolderTree> tree_;
    const std::vector<std::string>& directories_;
    std::vector<std::string> searchPath_;  // the folders, and what those that are links lead to
    Entries entries_{memory_.get()};
    std::set<std::string> refusedLinks_;  // names of links systemd ignores (an instance may still load)
    std::map<std::string, std::vector<DropInFolder>, std::less<>> dropIns_;
    std::map<std::string, std::vector<std::string>, std::less<>> aliases_;  // of each unit, by its name
};

} // namespace win32::systemd::unit_files
