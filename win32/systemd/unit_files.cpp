#include "win32/systemd/unit_files.h"

#include "win32/systemd/unit_description.h"
#include "win32/systemd/unit_names.h"

#include <algorithm>
#include <map>
#include <optional>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win32::systemd {
namespace {

constexpr std::string_view dropInSuffix = ".d";

// What the unit folders hold for the services: the file of each name (the first folder has it),
// and the folders of drop-ins for it.
struct Folders {
    std::map<std::string, std::string> files;
    std::map<std::string, std::vector<std::string>> dropIns;
};

bool isDirectory(const std::string& folder, const dirent& entry) {
    if (entry.d_type != DT_UNKNOWN && entry.d_type != DT_LNK)
        return entry.d_type == DT_DIR;
    struct stat status {};
    return stat((folder + "/" + entry.d_name).c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

Folders scan(const std::vector<std::string>& directories) {
    Folders folders;
    for (const auto& folder : directories) {
        DIR* listing = opendir(folder.c_str());
        if (!listing)
            continue;
        while (const dirent* entry = readdir(listing)) {
            std::string_view name = entry->d_name;
            const bool directory = isDirectory(folder, *entry);
            if (directory && name.ends_with(dropInSuffix)) {
                name.remove_suffix(dropInSuffix.size());
                if (isServiceName(name))
                    folders.dropIns[std::string(name)].push_back(folder + "/" + entry->d_name);
            } else if (!directory && isServiceName(name) && isValidUnitName(name)) {
                folders.files.try_emplace(std::string(name), folder + "/" + entry->d_name);
            }
        }
        closedir(listing);
    }
    return folders;
}

// The drop-in files of a unit in the order systemd applies them: by file name, a name in an
// earlier folder hiding the same name in a later one.
std::vector<std::string> dropInFiles(const std::vector<std::string>& folders) {
    std::map<std::string, std::string> byName;
    for (const auto& folder : folders) {
        DIR* listing = opendir(folder.c_str());
        if (!listing)
            continue;
        while (const dirent* entry = readdir(listing)) {
            const std::string_view name = entry->d_name;
            if (name.ends_with(".conf"))
                byName.try_emplace(std::string(name), folder + "/" + entry->d_name);
        }
        closedir(listing);
    }
    std::vector<std::string> files;
    for (auto& [name, path] : byName)
        files.push_back(std::move(path));
    return files;
}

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
    std::map<std::string, std::string> services;  // name -> the file that defines it
    for (const auto& [name, path] : folders.files) {
        const std::string target = symlinkTarget(path);
        std::string unit = name;
        // A link to a file of another name is an alias: the unit is the one it names.
        if (!target.empty() && target != "/dev/null" && baseName(target) != name && isServiceName(baseName(target)))
            unit = baseName(target);
        if (!loaded(unit))
            services.try_emplace(unit, unit == name || !folders.files.contains(unit) ? path : folders.files.at(unit));
    }

    std::vector<InstalledService> installed;
    installed.reserve(services.size());
    for (const auto& [name, path] : services) {
        // A masked unit (a link to /dev/null, or an empty file) has no description: its name.
        std::optional<std::string> description;
        readDescription(path, description);
        if (const auto dropIns = folders.dropIns.find(name); dropIns != folders.dropIns.end())
            for (const auto& file : dropInFiles(dropIns->second))
                readDescription(file, description);
        installed.push_back({name, description ? expandSpecifiers(*description, name) : name});
    }
    return installed;
}

} // namespace win32::systemd
