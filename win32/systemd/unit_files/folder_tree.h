// What the reader asks of the unit folders and the files around them: their listings, links,
// kinds and texts. Here the system calls answer (localFolderTree); for another machine, what that
// machine sent of them (SentFolders).
#pragma once

#include "win32/systemd/unit_files/unit_file.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace win32::systemd::unit_files {

class FolderTree {
public:
    virtual ~FolderTree() = default;

    // The unit folders, in the manager's order (its UnitPath): a folder is known by its rank.
    virtual const std::vector<std::string>& directories() const = 0;
    // The folder with every link on its way followed; nothing where it cannot be told.
    virtual std::optional<std::string> canonical(std::size_t rank) const = 0;

    // An entry as the folder's listing gives it: a link is not followed.
    enum class Type { Regular, Directory, Link, Other };
    virtual void list(std::size_t rank, const std::function<void(std::string_view name, Type type)>& each) const = 0;
    // Where the link `name` in the folder leads; empty where it cannot be read.
    virtual std::string linkTarget(std::size_t rank, const std::string& name) const = 0;
    // Whether `name` in the folder, its links followed, is a folder.
    virtual bool isDirectory(std::size_t rank, const std::string& name) const = 0;
    // The absolute path `target` with the links of its folders followed and "." and ".." taken
    // out, but not its last part: what systemd compares with the unit folders.
    virtual std::string chased(const std::string& target) const = 0;

    // The file `name` in the folder, and a file by its path, opened as systemd opens them.
    // `listedRegular`: the folder's listing showed a regular file there.
    virtual UnitFile open(std::size_t rank, std::string_view name, bool listedRegular) const = 0;
    virtual UnitFile open(const std::string& path) const = 0;
    // The names in the drop-in folder `folder` (a path) that end in ".conf" and do not begin with
    // a dot, of files of any kind.
    virtual void listDropIns(const std::string& folder, const std::function<void(std::string_view name)>& each) const = 0;
};

// The folders `directories` of this machine, read with system calls as the reader asks.
std::shared_ptr<const FolderTree> localFolderTree(std::vector<std::string> directories);

} // namespace win32::systemd::unit_files
