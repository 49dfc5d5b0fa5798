// Another machine's unit folders as a fixed command there sends them, in one go: what the reader
// would ask of each folder (its entries, their links and kinds, the drop-in folders), and the texts
// of its unit files and drop-ins. The reader then makes of them what it makes of this machine's.
#pragma once

#include "win32/systemd/unit_files/folder_tree.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace win32::systemd::unit_files {

// The command, for POSIX sh with GNU find, xargs, sort and awk; one line, single quotes alone,
// and no "!", so that any login shell takes it as it stands. It reads the folders from its
// standard input, one a line, and prints for each folder its path with its links followed, every
// entry of the folders named as a service or a drop-in folder with its kind (a link also as
// followed, and where it leads), the folders that the links lead into with their links followed,
// the entries of the drop-in folders, and last the text of every unit file and drop-in of at most
// maxSentFile bytes, then a line "." that says all is sent. The folders, names and texts go to
// the commands there as arguments and data, never as code.
extern const char* const unitFoldersCommand;

// What is sent of one file at most: no unit file comes near it. A larger one is left to the
// manager to describe.
inline constexpr std::size_t maxSentFile = 64 * 1024;

class SentFolders final : public FolderTree {
public:
    // What the command printed; nothing where it is not whole or not of that form.
    static std::shared_ptr<const SentFolders> parse(std::string_view sent);

    const std::vector<std::string>& directories() const override { return directories_; }
    std::optional<std::string> canonical(std::size_t rank) const override;
    void list(std::size_t rank, const std::function<void(std::string_view, Type)>& each) const override;
    std::string linkTarget(std::size_t rank, const std::string& name) const override;
    bool isDirectory(std::size_t rank, const std::string& name) const override;
    std::string chased(const std::string& target) const override;
    UnitFile open(std::size_t rank, std::string_view name, bool listedRegular) const override;
    UnitFile open(const std::string& path) const override;
    void listDropIns(const std::string& folder, const std::function<void(std::string_view)>& each) const override;

private:
    // A file or folder as find saw it: its type letter (f, d, l, c, p, s, b; for a link followed
    // also N for nothing there, L for a loop, ? where it cannot be told).
    struct Node {
        char type = '?';
        char followed = '?';  // the type where links are followed
        bool readable = false;
        std::string target;  // of a link
        std::optional<std::string> text;  // of a regular file, where it was sent and read whole
    };
    class Parser;

    const Node* node(const std::string& path) const;
    UnitFile fileOf(const Node* node) const;

    std::vector<std::string> directories_;
    std::vector<std::optional<std::string>> canonical_;  // by rank
    std::unordered_map<std::string, Node> nodes_;  // by path
    std::map<std::string, std::vector<std::string>, std::less<>> names_;  // of each folder's entries, by its path
    std::unordered_map<std::string, std::string> chasedFolders_;  // where links lead: as given, followed
};

} // namespace win32::systemd::unit_files
