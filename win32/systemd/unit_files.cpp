#include "win32/systemd/unit_files.h"

#include "win32/systemd/unit_names.h"

#include <algorithm>

#include <dirent.h>

namespace win32::systemd {

std::vector<std::string> installedServiceNames(const std::vector<std::string>& directories) {
    std::vector<std::string> names;
    for (const auto& directory : directories) {
        DIR* listing = opendir(directory.c_str());
        if (!listing)
            continue;
        while (const dirent* entry = readdir(listing)) {
            const std::string_view name = entry->d_name;
            // foo.service.d and foo.service.wants are folders of drop-ins and dependencies.
            if (entry->d_type == DT_DIR || !isServiceName(name) || !isValidUnitName(name))
                continue;
            names.emplace_back(name);
        }
        closedir(listing);
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

} // namespace win32::systemd
