#include "backends/systemd/unit_files/unit_file_parser.h"

#include <string>

namespace win32::systemd::unit_files {
namespace {

constexpr std::string_view whitespace = " \t\n\r";
constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

std::string_view stripped(std::string_view text) {
    const auto first = text.find_first_not_of(whitespace);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(whitespace) - first + 1);
}

bool isComment(std::string_view line) {
    const auto first = line.find_first_not_of(whitespace);
    return first != std::string_view::npos && (line[first] == '#' || line[first] == ';');
}

// An odd run of backslashes at the end: the last one escapes the line break.
bool continues(std::string_view text) {
    const auto last = text.find_last_not_of('\\');
    const std::size_t run = text.size() - (last == std::string_view::npos ? 0 : last + 1);
    return run % 2 == 1;
}

// No control characters, quotes or backslashes.
bool isSafeSectionName(std::string_view name) {
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte > 0 && byte < ' ') || byte == 0x7F || c == '"' || c == '\'' || c == '\\')
            return false;
    }
    return true;
}

// One logical line; false where systemd refuses it.
bool parseLine(std::string_view line, bool& inUnit,
               const std::function<void(std::string_view, std::string_view)>& assign) {
    line = stripped(line);
    if (line.empty())
        return true;
    if (!isSystemdUtf8(line))
        return false;
    if (line.front() == '[') {
        if (line.back() != ']')
            return false;
        const std::string_view name = line.substr(1, line.size() - 2);
        if (!isSafeSectionName(name))
            return false;
        inUnit = name == "Unit";  // any other section's assignments are not the unit's
        return true;
    }
    const auto equals = line.find('=');
    if (!inUnit || equals == std::string_view::npos || equals == 0)
        return true;  // ignored: outside [Unit], no '=', or no key
    assign(stripped(line.substr(0, equals)), stripped(line.substr(equals + 1)));
    return true;
}

} // namespace

Parsed parseUnitSection(UnitFile& file, const std::function<void(std::string_view, std::string_view)>& assign) {
    bool inUnit = false;
    bool byteOrderMarkSeen = false;
    std::string continuation;
    bool continued = false;
    for (;;) {
        std::string_view line;
        // An empty line only counts where it ends a continued one.
        const UnitFile::Read read = file.next(line, !continued);
        if (read == UnitFile::Read::End)
            break;
        if (read != UnitFile::Read::Line)
            return Parsed::Refused;
        // A comment is left out, also inside a continued line.
        if (isComment(line))
            continue;
        // systemd strips the mark from the first line that has one, whichever that is.
        if (!byteOrderMarkSeen && line.starts_with(byteOrderMark)) {
            line.remove_prefix(byteOrderMark.size());
            byteOrderMarkSeen = true;
        }
        if (continued) {
            if (continuation.size() + line.size() > maxLine)
                return Parsed::Refused;
            continuation += line;
        }
        const std::string_view logical = continued ? std::string_view(continuation) : line;
        if (continues(logical)) {
            // The backslash becomes a blank, and the next line goes on from there.
            if (!continued)
                continuation.assign(line);
            continuation.back() = ' ';
            continued = true;
            continue;
        }
        if (!parseLine(logical, inUnit, assign))
            return Parsed::Refused;
        continuation.clear();
        continued = false;
    }
    if (continued && !parseLine(continuation, inUnit, assign))
        return Parsed::Refused;
    return Parsed::Whole;
}

bool isSystemdUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        char32_t code;
        if ((lead & 0xE0) == 0xC0) {
            length = 2;
            code = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            code = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            code = lead & 0x07;
        } else {
            return false;  // a continuation byte, or a lead of five or six bytes (past U+10FFFF)
        }
        if (i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        const std::size_t shortest = code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
        if (shortest != length || code >= 0x110000 || (code >= 0xD800 && code <= 0xDFFF) ||
            (code >= 0xFDD0 && code <= 0xFDEF) || (code & 0xFFFE) == 0xFFFE)
            return false;
        i += length;
    }
    return true;
}

} // namespace win32::systemd::unit_files
