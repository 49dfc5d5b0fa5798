// The [Unit] section of a unit file as systemd's configuration parser reads it: a byte order mark,
// comments, continued lines, section headers, UTF-8 as systemd checks it.
#pragma once

#include "backends/systemd/unit_files/unit_file.h"

#include <functional>
#include <string_view>

namespace win32::systemd::unit_files {

enum class Parsed {
    Whole,
    // systemd stops at a line it refuses (too long, not UTF-8, a bad section header) and refuses
    // the file; the assignments before that line have been made all the same.
    Refused,
};

// Calls `assign` with each key and value of the [Unit] section, in the order of the file.
Parsed parseUnitSection(UnitFile& file, const std::function<void(std::string_view key, std::string_view value)>& assign);

// UTF-8 as systemd accepts it: no overlong forms, surrogates or code points past U+10FFFF, and
// none of the noncharacters U+FDD0..U+FDEF and U+xFFFE, U+xFFFF either.
bool isSystemdUtf8(std::string_view text);

} // namespace win32::systemd::unit_files
