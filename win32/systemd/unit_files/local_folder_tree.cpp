// The unit folders of this machine, read with system calls: each folder kept open, so that its
// files are opened by name without going down the path again.
#include "win32/systemd/unit_files/folder_tree.h"

#include <filesystem>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win32::systemd::unit_files {
namespace {

namespace fs = std::filesystem;

// Owns one folder descriptor. It moves but does not copy: two owners would close the same number
// twice, the second time perhaps hitting a file opened in between.
class OpenFolder {
public:
    explicit OpenFolder(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
    ~OpenFolder() {
        if (fd_ >= 0)
            close(fd_);
    }
    // Leaves -1 behind, which the destructor skips. The vector in LocalFolderTree needs this move
    // when it grows.
    OpenFolder(OpenFolder&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    OpenFolder& operator=(OpenFolder&&) = delete;
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;

    int fd() const { return fd_; }  // -1 when the folder could not be opened

private:
    int fd_ = -1;
};

// Takes the type from the listing where the file system gives one; DT_UNKNOWN costs a system call.
// That call does not follow links, so a link stays a Link. FIFOs, sockets and entries that cannot
// be looked at end as Other.
FolderTree::Type typeOf(int folder, const dirent& entry) {
    unsigned char type = entry.d_type;
    if (type == DT_UNKNOWN) {
        struct stat status {};
        if (fstatat(folder, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) == 0)
            type = S_ISREG(status.st_mode) ? DT_REG : S_ISDIR(status.st_mode) ? DT_DIR : S_ISLNK(status.st_mode) ? DT_LNK : DT_UNKNOWN;
    }
    switch (type) {
    case DT_REG: return FolderTree::Type::Regular;
    case DT_DIR: return FolderTree::Type::Directory;
    case DT_LNK: return FolderTree::Type::Link;
    default: return FolderTree::Type::Other;
    }
}

// A rank indexes both directories_ and open_ and is not checked: callers must stay below
// directories().size().
class LocalFolderTree final : public FolderTree {
public:
    explicit LocalFolderTree(std::vector<std::string> directories) : directories_(std::move(directories)) {
        // A folder that cannot be opened still gets its element, holding -1, so that ranks keep
        // matching.
        for (const std::string& folder : directories_)
            open_.emplace_back(folder);
    }

    const std::vector<std::string>& directories() const override { return directories_; }

    std::optional<std::string> canonical(std::size_t rank) const override {
        std::error_code error;
        std::string resolved = fs::canonical(directories_[rank], error).string();
        return error ? std::nullopt : std::optional(std::move(resolved));
    }

    void list(std::size_t rank, const std::function<void(std::string_view, Type)>& each) const override {
        const int fd = open_[rank].fd();
        // fdopendir takes over its descriptor and closedir closes it, so it gets a duplicate; the
        // kept one stays open for the calls made relative to the folder.
        const int listed = fd < 0 ? -1 : dup(fd);
        DIR* listing = listed < 0 ? nullptr : fdopendir(listed);
        if (!listing) {
            if (listed >= 0)
                close(listed);
            return;
        }
        // The name points into readdir's entry, which the next round may overwrite, so the
        // callback must copy what it keeps. "." and ".." are passed on too.
        while (const dirent* entry = readdir(listing))
            each(entry->d_name, typeOf(fd, *entry));
        closedir(listing);
    }

    std::string linkTarget(std::size_t rank, const std::string& name) const override {
        char target[4096];
        const ssize_t length = readlinkat(open_[rank].fd(), name.c_str(), target, sizeof target);
        // readlinkat cuts a long target short without an error. A result that fills the 4096 bytes
        // may be cut, so it counts as failed; 4095 is the longest returned.
        return length > 0 && static_cast<std::size_t>(length) < sizeof target ? std::string(target, static_cast<std::size_t>(length))
                                                                               : std::string();
    }

    bool isDirectory(std::size_t rank, const std::string& name) const override {
        struct stat status {};
        return fstatat(open_[rank].fd(), name.c_str(), &status, 0) == 0 && S_ISDIR(status.st_mode);
    }

    // Follows links in the folder part but keeps the last name, which UnitFolders takes as the
    // alias. With /lib a link to usr/lib, /lib/systemd/system/a.service becomes
    // /usr/lib/systemd/system/a.service, even where a.service is itself a link.
    std::string chased(const std::string& target) const override {
        std::error_code error;
        const fs::path path(target);
        const fs::path base = path.filename();
        if (base.empty() || base == "." || base == "..") {
            const fs::path whole = fs::weakly_canonical(path, error);
            return (error ? path.lexically_normal() : whole).string();
        }
        fs::path parent = fs::weakly_canonical(path.parent_path(), error);
        if (error)
            parent = path.parent_path().lexically_normal();
        return (parent / base).string();
    }

    UnitFile open(std::size_t rank, std::string_view name, bool listedRegular) const override {
        // With a descriptor of -1 the UnitFile comes out Unreadable, not Missing.
        return UnitFile(open_[rank].fd(), name, listedRegular);
    }

    UnitFile open(const std::string& path) const override { return UnitFile(path); }

    void listDropIns(const std::string& folder, const std::function<void(std::string_view)>& each) const override {
        DIR* listing = opendir(folder.c_str());
        if (!listing)
            return;
        while (const dirent* entry = readdir(listing)) {
            const std::string_view name = entry->d_name;
            if (name.ends_with(".conf") && !name.starts_with('.'))
                each(name);
        }
        closedir(listing);
    }

private:
    std::vector<std::string> directories_;
    std::vector<OpenFolder> open_;  // by rank
};

} // namespace

std::shared_ptr<const FolderTree> localFolderTree(std::vector<std::string> directories) {
    return std::make_shared<LocalFolderTree>(std::move(directories));
}

} // namespace win32::systemd::unit_files
