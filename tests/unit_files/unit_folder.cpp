#include "unit_folder.h"

#include "win32/systemd/unit_files/installed_services.h"
#include "win32/systemd/unit_files/sent_folders.h"

#include <cstdio>
#include <fstream>

#include <stdlib.h>
#include <unistd.h>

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

namespace {

using namespace win32::systemd::unit_files;

std::map<std::string, std::string> byName(std::vector<InstalledService> services) {
    std::map<std::string, std::string> listed;
    for (auto& service : services)
        listed.emplace(service.name, service.description.value_or(UnitFolder::askTheManager));
    return listed;
}

} // namespace

std::string UnitFolder::sentFrom(const std::vector<std::string>& directories) {
    // As a login shell there runs it, with the folders on its standard input.
    const std::filesystem::path input = root / ".folders";
    std::string lines;
    for (const auto& directory : directories)
        lines += directory + "\n";
    std::ofstream(input) << lines;
    std::string sent;
    setenv("VARNOK_TEST_COMMAND", unitFoldersCommand, 1);
    if (FILE* run = popen(("exec /bin/sh -c \"$VARNOK_TEST_COMMAND\" < '" + input.string() + "'").c_str(), "r")) {
        char buffer[65536];
        while (const std::size_t got = fread(buffer, 1, sizeof buffer, run))
            sent.append(buffer, got);
        pclose(run);
    }
    std::filesystem::remove(input);
    return sent;
}

std::map<std::string, std::string> UnitFolder::installed(const std::vector<std::string>& folders,
                                                         const std::set<std::string>& loaded) {
    std::vector<std::string> directories;
    for (const auto& folder : folders)
        directories.push_back((root / folder).string());
    const auto isLoaded = [&](std::string_view name) { return loaded.contains(std::string(name)); };
    const auto here = byName(InstalledUnits(directories).describe(isLoaded));
    // Another machine's, as its command sends them: the same.
    const auto sent = SentFolders::parse(sentFrom(directories));
    EXPECT_TRUE(sent) << "the command's output is not whole";
    if (sent) {
        auto expected = here;
        for (const auto& name : largerThanSent)
            expected.at(name) = askTheManager;
        EXPECT_EQ(byName(InstalledUnits(sent).describe(isLoaded)), expected) << "as sent from another machine";
    }
    return here;
}
