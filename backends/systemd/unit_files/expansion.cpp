#include "backends/systemd/unit_files/expansion.h"

#include "backends/systemd/unit_files/unit_file.h"
#include "backends/systemd/unit_files/unit_name.h"

#include <optional>

namespace win32::systemd::unit_files {
namespace {

// Every specifier letter systemd knows that is not one of the unit's name: host, machine, boot,
// system release, folders, user, group, cgroup. Any other letter or digit is unknown to it.
constexpr std::string_view managerSpecifiers = "aAbBcCdDEgGhHlLmMoqrRsStTuUvVwWyY";

// The expansion of a specifier of the unit's name, or nothing where systemd cannot expand it.
std::optional<std::string> nameSpecifier(char specifier, std::string_view name) {
    const std::string_view prefix = prefixOf(name);
    const std::string_view instance = instanceOf(name);
    const auto dash = prefix.rfind('-');
    const std::string_view last = dash == std::string_view::npos ? prefix : prefix.substr(dash + 1);
    switch (specifier) {
    case 'n': return std::string(name);
    case 'N': return std::string(withoutSuffix(name));
    case 'p': return std::string(prefix);
    case 'P': return unescaped(prefix);
    case 'i': return std::string(instance);
    case 'I': return unescaped(instance);
    case 'j': return std::string(last);
    case 'J': return unescaped(last);
    case 'f': return unescapedPath(isInstanceName(name) ? instance : prefix);
    default: return std::nullopt;
    }
}

bool isNameSpecifier(char c) {
    return std::string_view("nNpPiIjJf").find(c) != std::string_view::npos;
}

bool isAsciiAlphanumeric(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

} // namespace

Expansion expandSpecifiers(std::string_view text, std::string_view unitName) {
    Expansion expansion{Expansion::Expanded, {}};
    std::string& expanded = expansion.text;
    bool managerOnly = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%' || i + 1 == text.size()) {
            expanded += text[i];  // a '%' at the very end stays
        } else if (const char specifier = text[++i]; specifier == '%') {
            expanded += '%';
        } else if (isNameSpecifier(specifier)) {
            const auto value = nameSpecifier(specifier, unitName);
            if (!value)
                return {Expansion::Dropped, {}};
            expanded += *value;
        } else if (managerSpecifiers.find(specifier) != std::string_view::npos) {
            managerOnly = true;
        } else if (isAsciiAlphanumeric(specifier)) {
            return {Expansion::Dropped, {}};
        } else {
            expanded += '%';  // not a specifier at all: both characters stay
            expanded += specifier;
        }
        // systemd expands to no more than it reads in a line; what the manager adds only adds.
        if (expanded.size() > maxLine)
            return {Expansion::Dropped, {}};
    }
    if (managerOnly)
        return {Expansion::ManagerOnly, {}};
    return expansion;
}

} // namespace win32::systemd::unit_files
