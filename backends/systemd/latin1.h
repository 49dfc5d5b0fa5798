// systemd speaks UTF-8; the tool's texts are 8-bit Latin-1 (the A functions of the Windows API).
#pragma once

#include <string>
#include <string_view>

namespace win32::systemd {

// Characters beyond Latin-1, and bytes that are not UTF-8, become '?', as in the ANSI conversion
// of Windows. Only the first `maxCharacters` characters are converted.
std::string latin1FromUtf8(std::string_view utf8, std::size_t maxCharacters = std::string::npos);

} // namespace win32::systemd
