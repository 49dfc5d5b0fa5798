#include "win32/systemd/unit_files/drop_ins.h"

#include "win32/systemd/unit_files/unit_name.h"

namespace win32::systemd::unit_files {
namespace {

constexpr std::string_view allServices = "service";

void addDropInNames(const std::string& name, std::vector<std::string>& names) {
    names.push_back(name);
    const bool instance = isInstanceName(name);
    if (instance)
        addDropInNames(templateOf(name), names);

    std::string prefix(prefixOf(name));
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
    const std::string shorter = instance ? prefix + "@" + std::string(instanceOf(name)) + std::string(suffixOf(name))
                                         : prefix + std::string(suffixOf(name));
    addDropInNames(shorter, names);
}

} // namespace

std::vector<std::string> dropInNames(const std::string& name) {
    std::vector<std::string> names;
    addDropInNames(name, names);
    return names;
}

std::vector<std::string> DropIns::filesOf(const std::vector<std::string>& names) {
    std::vector<const std::string*> folders;
    for (const std::string& name : names) {
        const std::vector<std::string> specific = dropInNames(name);
        for (std::size_t rank = 0; rank < folders_.folderCount(); ++rank)
            for (const std::string& each : specific)
                for (const auto& folder : folders_.dropInFolders(each))
                    if (folder.rank == rank)
                        folders.push_back(&folder.path);
    }
    for (const auto& folder : folders_.dropInFolders(allServices))
        folders.push_back(&folder.path);

    std::map<std::string_view, const std::string*> byFileName;
    for (const std::string* folder : folders)
        for (const std::string& file : filesIn(*folder))
            byFileName.try_emplace(file, folder);
    std::vector<std::string> files;
    files.reserve(byFileName.size());
    for (const auto& [file, folder] : byFileName)
        files.push_back(*folder + "/" + std::string(file));
    return files;
}

const std::vector<std::string>& DropIns::filesIn(const std::string& folder) {
    const auto [listed, added] = files_.try_emplace(folder);
    if (!added)
        return listed->second;
    // Files of any kind; those whose names begin with a dot are left out, as systemd leaves them out.
    folders_.tree().listDropIns(folder, [&](std::string_view name) { listed->second.emplace_back(name); });
    return listed->second;
}

} // namespace win32::systemd::unit_files
