// The services installed as unit files that the manager has not loaded, read from the unit
// folders themselves: one listing of each folder and one read of each file, linear in their
// number. Both of systemd's ways would be quadratic: ListUnitFiles works out every file's
// enablement state, and units that ListUnitsByNames loads only to describe them are unloaded
// again one by one, each unload going over every unit of its slice; the manager answers nobody
// meanwhile.
#pragma once

#include "win32/systemd/unit_files/unit_folders.h"

#include <atomic>
#include <functional>
#include <memory>
#include <memory_resource>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace win32::systemd::unit_files {

struct InstalledService {
    std::string name;
    // UTF-8, as the manager gives it once it loads the unit. Nothing where only the manager can
    // tell (a specifier of the machine such as %H, a file only it may read, a masked unit with
    // drop-ins): ask it.
    std::optional<std::string> description;
};

// The unit folders in `directories` (the manager's UnitPath, first folder first), listed, and
// every service name they hold taken to the unit that loading it makes (an alias is its unit, a
// link keeps its own name); templates left out. No unit file is read yet, so this may go on while
// the manager is still saying which units it has loaded. A folder that does not exist or cannot
// be read holds none.
class InstalledUnits {
public:
    explicit InstalledUnits(std::vector<std::string> directories);
    // The same of the folders as `tree` gives them.
    explicit InstalledUnits(std::shared_ptr<const FolderTree> tree);

    // The services of those units that `loaded` does not name, sorted by name. Their unit files
    // are read by up to `threads` threads at once: the reads are nearly all system calls, which
    // run side by side.
    std::vector<InstalledService> describe(const std::function<bool(std::string_view)>& loaded,
                                           unsigned threads = 1) const;

    // The unit files read from the moment this is made, before the manager has said which units
    // it has loaded: by up to `threads` threads, each through a share of the units in order. Once
    // told, they pass over the files of loaded units they have not come to yet. The units must
    // stay where they are until it is gone.
    class Reading {
    public:
        using Loaded = std::function<bool(std::string_view)>;
        // `loaded`, if given, is known from the start and must outlive the reading.
        Reading(const InstalledUnits& units, unsigned threads, const Loaded* loaded = nullptr);
        ~Reading();  // what is not read yet is passed over
        Reading(const Reading&) = delete;
        Reading& operator=(const Reading&) = delete;

        // The services of the units that `loaded` does not name, sorted by name, once all is read.
        std::vector<InstalledService> finish(const Loaded& loaded);

    private:
        // What became of each unit, in one block for all of them: large, so that it goes at once
        // and not into the heaps of the threads.
        struct Described {
            std::optional<std::string> description;
            bool service = false;     // a service, described
            bool beforeTold = false;  // read before the loaded units were known: maybe one of them
        };
        void read(std::size_t begin, std::size_t end);
        void join();

        const InstalledUnits& units_;
        std::atomic<const Loaded*> loaded_;
        std::vector<Described> described_;  // by the units' index
        std::vector<std::thread> threads_;
    };

private:
    UnitFolders folders_;
    std::unique_ptr<std::pmr::monotonic_buffer_resource> memory_;  // the units' names
    std::vector<UnitFolders::Unit> units_;  // sorted by name, each once
};

// The same in one go, on the calling thread.
std::vector<InstalledService> installedServices(const std::vector<std::string>& directories,
                                                const std::function<bool(const std::string&)>& loaded);

} // namespace win32::systemd::unit_files
