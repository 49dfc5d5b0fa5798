// The drop-in files of a unit, in the order systemd applies them.
#pragma once

#include "backends/systemd/unit_files/unit_folders.h"

#include <map>
#include <string>
#include <vector>

namespace win32::systemd::unit_files {

class DropIns {
public:
    explicit DropIns(const UnitFolders& folders) : folders_(folders) {}

    // systemd looks in each unit folder, first folder first, for the drop-in folders of each of
    // the unit's names, of its template and of the prefixes of its name ("foo-bar-.service",
    // "foo-.service"), and last in each unit folder for those of all services. Of files of the
    // same name the first found counts, and they apply in the order of their names.
    std::vector<std::string> filesOf(const std::vector<std::string>& names);

private:
    // The names of a folder's drop-ins, listed once however many units it serves.
    const std::vector<std::string>& filesIn(const std::string& folder);

    const UnitFolders& folders_;
    std::map<std::string, std::vector<std::string>> files_;
};

// The names whose drop-in folders apply to `name`, most specific first: the name; for an instance
// its template; then the same for the name cut back to the dash before its last part
// ("foo-bar-baz.service" gives "foo-bar-.service", which gives "foo-.service"), an instance
// keeping its instance ("foo-bar@x.service" gives "foo-@x.service").
std::vector<std::string> dropInNames(const std::string& name);

} // namespace win32::systemd::unit_files
