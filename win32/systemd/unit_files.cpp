#include "win32/systemd/unit_files.h"

#include "win32/systemd/unit_description.h"
#include "win32/systemd/unit_names.h"

#include <algorithm>
#include <map>
#include <optional>
#include <tuple>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win32::systemd {
namespace {

constexpr std::string_view dropInSuffix = ".d";
constexpr std::string_view serviceSuffix = ".service";
// The folder of drop-ins for every service ("service.d").
constexpr std::string_view allServices = "service";

// A folder of drop-ins: which unit folder holds it (its place in the search path) and where.
struct DropInFolder {
    std::size_t rank;
    std::string path;
};

// A service's file: the unit folder that holds it, and whether it may be a link (only a link
// can be an alias, and reading a link is a system call each file would pay).
struct UnitFile {
    std::size_t rank;
    bool link;
};

// What the unit folders hold for the services: the file of each name (the first folder has it),
// and the folders of drop-ins by the name they are for: a service, a template, a prefix
// ("foo-.service") or all services.
struct Folders {
    std::map<std::string, UnitFile> files;
    std::map<std::string, std::vector<DropInFolder>, std::less<>> dropIns;
};
using FileEntry = std::map<std::string, UnitFile>::value_type;

std::string pathOf(const std::vector<std::string>& directories, const FileEntry& file) {
    return directories[file.second.rank] + "/" + file.first;
}

bool isDirectory(const std::string& folder, const dirent& entry) {
    if (entry.d_type != DT_UNKNOWN && entry.d_type != DT_LNK)
        return entry.d_type == DT_DIR;
    struct stat status {};
    return stat((folder + "/" + entry.d_name).c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

Folders scan(const std::vector<std::string>& directories) {
    Folders folders;
    for (std::size_t rank = 0; rank < directories.size(); ++rank) {
        const std::string& folder = directories[rank];
        DIR* listing = opendir(folder.c_str());
        if (!listing)
            continue;
        while (const dirent* entry = readdir(listing)) {
            std::string_view name = entry->d_name;
            const bool directory = isDirectory(folder, *entry);
            if (directory && name.ends_with(dropInSuffix)) {
                name.remove_suffix(dropInSuffix.size());
                if (name == allServices || (name.size() > serviceSuffix.size() && name.ends_with(serviceSuffix)))
                    folders.dropIns[std::string(name)].push_back({rank, folder + "/" + entry->d_name});
            } else if (!directory && isServiceName(name) && isValidUnitName(name)) {
                const bool link = entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN;
                folders.files.try_emplace(std::string(name), UnitFile{rank, link});
            }
        }
        closedir(listing);
    }
    return folders;
}

// Adds the names whose drop-ins apply to service `name`, most specific first, as systemd looks
// for them: the name; for an instance its template; then the same for the name cut back to the
// dash before its last part ("foo-bar-baz.service" gives "foo-bar-.service", which gives
// "foo-.service"), an instance keeping its instance ("foo-bar@x.service" gives "foo-@x.service").
void addDropInNames(const std::string& name, std::vector<std::string>& names) {
    names.push_back(name);
    const std::string_view stem = std::string_view(name).substr(0, name.size() - serviceSuffix.size());
    const auto at = stem.find('@');
    const bool instance = at != std::string_view::npos && at + 1 < stem.size();
    if (instance)
        addDropInNames(std::string(stem.substr(0, at + 1)) + std::string(serviceSuffix), names);

    std::string prefix(stem.substr(0, at));
    // A trailing dash is cut off first, once: "foo-bar-" goes on as "foo-bar", then "foo-".
    bool chopped = false;
    for (;;) {
        const auto dash = prefix.rfind('-');
        if (dash == std::string::npos || dash == 0)
            return;
        if (dash + 1 < prefix.size() || chopped) {
            prefix.resize(dash + 1);
            break;
        }
        prefix.resize(dash);
        chopped = true;
    }
    if (instance)
        prefix += stem.substr(at);
    addDropInNames(prefix + std::string(serviceSuffix), names);
}

// Reads the drop-ins of the services once, however many services a folder applies to.
class DropIns {
public:
    explicit DropIns(const Folders& folders) : folders_(folders) {}

    // Applies the drop-ins of service `name` to its `description`. systemd looks in each unit
    // folder, first folder first, for the drop-in folder of every name of the unit, and last in
    // each unit folder for the one of all services. Of drop-ins of the same file name the first
    // found counts, and then they all apply in the order of their file names.
    void apply(const std::string& name, std::optional<std::string>& description) {
        std::vector<std::string> names;
        addDropInNames(name, names);
        struct Found {
            std::size_t rank;   // of the unit folder
            std::size_t place;  // of the name, most specific first
            const std::string* folder;
        };
        std::vector<Found> found;
        for (std::size_t place = 0; place < names.size(); ++place)
            if (const auto folders = folders_.dropIns.find(names[place]); folders != folders_.dropIns.end())
                for (const DropInFolder& folder : folders->second)
                    found.push_back({folder.rank, place, &folder.path});
        std::sort(found.begin(), found.end(),
                  [](const Found& a, const Found& b) { return std::tie(a.rank, a.place) < std::tie(b.rank, b.place); });
        if (const auto folders = folders_.dropIns.find(allServices); folders != folders_.dropIns.end())
            for (const DropInFolder& folder : folders->second)
                found.push_back({folder.rank, names.size(), &folder.path});

        std::map<std::string_view, const std::string*> byFileName;
        for (const Found& each : found)
            for (const std::string& file : filesIn(*each.folder))
                byFileName.try_emplace(file, each.folder);
        for (const auto& [file, folder] : byFileName)
            applyDescription(descriptionIn(*folder + "/" + std::string(file)), description);
    }

private:
    // The drop-in files of a folder; files whose names begin with a dot are left out, as systemd
    // leaves them out.
    const std::vector<std::string>& filesIn(const std::string& folder) {
        const auto [listed, added] = files_.try_emplace(folder);
        if (!added)
            return listed->second;
        if (DIR* listing = opendir(folder.c_str())) {
            while (const dirent* entry = readdir(listing)) {
                const std::string_view name = entry->d_name;
                if (name.ends_with(".conf") && !name.starts_with('.'))
                    listed->second.emplace_back(name);
            }
            closedir(listing);
        }
        return listed->second;
    }

    // The file's last Description=, read once.
    const std::optional<std::string>& descriptionIn(const std::string& file) {
        const auto [read, added] = descriptions_.try_emplace(file);
        if (added)
            read->second = win32::systemd::lastDescription(file);
        return read->second;
    }

    const Folders& folders_;
    std::map<std::string, std::vector<std::string>> files_;
    std::map<std::string, std::optional<std::string>> descriptions_;
};

std::string symlinkTarget(const std::string& path) {
    char target[4096];
    const ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
    return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string();
}

std::string baseName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

std::vector<InstalledService> installedServices(const std::vector<std::string>& directories,
                                                const std::function<bool(const std::string&)>& loaded) {
    const Folders folders = scan(directories);
    std::map<std::string, const FileEntry*> services;  // name -> the file that defines it
    for (const FileEntry& file : folders.files) {
        const std::string& name = file.first;
        std::string unit = name;
        if (file.second.link) {
            // A link to a file of another name is an alias: the unit is the one it names.
            const std::string target = symlinkTarget(pathOf(directories, file));
            if (!target.empty() && target != "/dev/null" && baseName(target) != name &&
                isServiceName(baseName(target)))
                unit = baseName(target);
        }
        if (loaded(unit))
            continue;
        const auto own = folders.files.find(unit);
        const FileEntry* defining = unit == name || own == folders.files.end() ? &file : &*own;
        services.try_emplace(std::move(unit), defining);
    }

    DropIns dropIns(folders);
    std::vector<InstalledService> installed;
    installed.reserve(services.size());
    for (const auto& [name, file] : services) {
        // A masked unit (a link to /dev/null, or an empty file) has no description: its name.
        std::optional<std::string> description;
        applyDescription(lastDescription(pathOf(directories, *file)), description);
        dropIns.apply(name, description);
        installed.push_back({name, description ? expandSpecifiers(*description, name) : name});
    }
    return installed;
}

} // namespace win32::systemd
