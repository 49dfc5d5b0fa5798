#include "unit_folder.h"

#include "win32/systemd/unit_files/installed_services.h"

#include <fstream>

#include <stdlib.h>

void UnitFolder::SetUp() {
    char folder[] = "/tmp/varnok-units.XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    root = folder;
}

void UnitFolder::TearDown() {
    if (!root.empty())
        std::filesystem::remove_all(root);
}

void UnitFolder::file(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories((root / path).parent_path());
    std::ofstream(root / path, std::ios::binary) << content;
}

void UnitFolder::link(const std::filesystem::path& path, const std::filesystem::path& target) {
    std::filesystem::create_directories((root / path).parent_path());
    std::filesystem::create_symlink(target, root / path);
}

std::map<std::string, std::string> UnitFolder::installed(const std::vector<std::string>& folders,
                                                         const std::set<std::string>& loaded) {
    std::vector<std::string> directories;
    for (const auto& folder : folders)
        directories.push_back((root / folder).string());
    std::map<std::string, std::string> byName;
    for (auto& service : win32::systemd::unit_files::installedServices(
             directories, [&](const std::string& name) { return loaded.contains(name); }))
        byName.emplace(service.name, service.description.value_or(askTheManager));
    return byName;
}
