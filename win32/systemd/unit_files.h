// The services installed as unit files: the names in the manager's unit directories. A plain
// listing, linear in the number of files, where ListUnitFiles would work out every file's
// enablement state (quadratic, and the manager answers nobody meanwhile).
#pragma once

#include <string>
#include <vector>

namespace win32::systemd {

// The names of the service unit files (templates left out) in `directories`, sorted, each once.
// A directory that does not exist or cannot be read holds none.
std::vector<std::string> installedServiceNames(const std::vector<std::string>& directories);

} // namespace win32::systemd
