#include "backends/systemd/latin1.h"

#include <algorithm>

namespace win32::systemd {
namespace {

// The length of the sequence that `lead` begins, 0 if it begins none.
std::size_t sequenceLength(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

} // namespace

std::string latin1FromUtf8(std::string_view utf8, std::size_t maxCharacters) {
    // Most texts are ASCII, which reads the same in both.
    const std::string_view head = utf8.substr(0, maxCharacters);
    if (std::all_of(head.begin(), head.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::string(head);
    std::string latin1;
    latin1.reserve(std::min(utf8.size(), maxCharacters));
    std::size_t i = 0;
    while (i < utf8.size() && latin1.size() < maxCharacters) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        if (lead < 0x80) {
            latin1 += static_cast<char>(lead);
            ++i;
            continue;
        }
        const std::size_t length = sequenceLength(lead);
        bool valid = length > 0 && i + length <= utf8.size();
        for (std::size_t k = 1; valid && k < length; ++k)
            valid = (static_cast<unsigned char>(utf8[i + k]) & 0xC0) == 0x80;
        if (!valid) {
            latin1 += '?';
            ++i;
            continue;
        }
        // Two bytes carry U+0080 to U+07FF, of which U+0080 to U+00FF are Latin-1; longer
        // sequences carry nothing below U+0800.
        const unsigned code = length == 2 ? ((lead & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu)
                                          : 0x800u;
        latin1 += code <= 0xFF ? static_cast<char>(code) : '?';
        i += length;
    }
    return latin1;
}

} // namespace win32::systemd
