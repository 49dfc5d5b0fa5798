/*
 * Classifies a unit name in one pass, cuts it into the parts that drop-ins and specifiers use, and
 * undoes the escaping of such a part. The predicates for valid, template and instance names all
 * rest on formOf, so they agree on where the '@' and the type are. The functions that cut a name
 * check nothing and count on one that has passed validation. Those that return a view point into
 * the caller's text, which must outlive the result.
 */
#include "backends/systemd/unit_files/unit_name.h"

#include <array>

namespace win32::systemd::unit_files {
namespace {

constexpr std::size_t maxUnitName = 255;  // systemd's UNIT_NAME_MAX less its NUL
constexpr std::size_t maxPath = 4095;     // PATH_MAX less its NUL
constexpr std::size_t maxFileName = 255;  // NAME_MAX

constexpr std::array<std::string_view, 11> unitTypes = {
    "service", "mount", "swap", "socket", "target", "device", "automount", "timer", "path", "slice", "scope",
};

bool allowedCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' || c == '-' ||
           c == '_' || c == '.' || c == '\\' || c == '@';
}

enum class Form { Invalid, Plain, Instance, Template };

Form formOf(std::string_view name) {
    if (name.empty() || name.size() > maxUnitName)
        return Form::Invalid;
    // The last dot starts the type, so "a.b.service" is a service with the prefix "a.b".
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || !isUnitType(name.substr(dot + 1)))
        return Form::Invalid;
    std::size_t at = std::string_view::npos;
    for (std::size_t i = 0; i < dot; ++i) {
        if (!allowedCharacter(name[i]))
            return Form::Invalid;
        if (name[i] == '@' && at == std::string_view::npos)
            at = i;
    }
    if (at == 0)
        return Form::Invalid;
    if (at == std::string_view::npos)
        return Form::Plain;
    // In "foo@.service" the '@' is at 3 and the dot at 4, with no instance between them.
    return at + 1 == dot ? Form::Template : Form::Instance;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// No empty, "." or ".." component, no "//", no component or whole longer than Linux allows.
bool isNormalizedPath(std::string_view path) {
    if (path.size() > maxPath)
        return false;
    // Starts behind the leading slash, which the caller has put there.
    std::size_t start = 1;
    // With "<=" a trailing slash still yields an empty component: "/a/" ends with start 3 at size
    // 3 and is refused. So is "/" alone.
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        const std::string_view component = path.substr(start, end - start);
        if (component.empty() || component == "." || component == ".." || component.size() > maxFileName)
            return false;
        start = end + 1;
    }
    return true;
}

} // namespace

bool isValidUnitName(std::string_view name) {
    return formOf(name) != Form::Invalid;
}

bool isTemplateName(std::string_view name) {
    return formOf(name) == Form::Template;
}

bool isInstanceName(std::string_view name) {
    return formOf(name) == Form::Instance;
}

bool isServiceUnitName(std::string_view name) {
    return name.ends_with(serviceSuffix) && isValidUnitName(name);
}

bool isUnitType(std::string_view name) {
    for (const std::string_view type : unitTypes)
        if (name == type)
            return true;
    return false;
}

std::string_view prefixOf(std::string_view name) {
    const auto at = name.find('@');
    return name.substr(0, at == std::string_view::npos ? name.rfind('.') : at);
}

std::string_view instanceOf(std::string_view name) {
    const auto at = name.find('@');
    if (at == std::string_view::npos)
        return {};
    return name.substr(at + 1, name.rfind('.') - at - 1);
}

std::string_view withoutSuffix(std::string_view name) {
    return name.substr(0, name.rfind('.'));
}

std::string_view suffixOf(std::string_view name) {
    return name.substr(name.rfind('.'));
}

std::string templateOf(std::string_view instanceName) {
    // The name must hold an '@'; without one, npos + 1 wraps to 0 and only the suffix is left.
    return std::string(instanceName.substr(0, instanceName.find('@') + 1)).append(suffixOf(instanceName));
}

std::string withInstance(std::string_view templateName, std::string_view instance) {
    return std::string(withoutSuffix(templateName)).append(instance).append(suffixOf(templateName));
}

std::optional<std::string> unescaped(std::string_view part) {
    std::string text;
    text.reserve(part.size());
    for (std::size_t i = 0; i < part.size(); ++i) {
        if (part[i] == '-') {
            text += '/';
        } else if (part[i] != '\\') {
            text += part[i];
        } else if (i + 3 < part.size() && part[i + 1] == 'x' && hexDigit(part[i + 2]) >= 0 &&
                   hexDigit(part[i + 3]) >= 0) {
            // "\x2d" gives 2 * 16 + 13 = 45, a '-' that stays one, since the loop goes on behind
            // the escape.
            text += static_cast<char>(hexDigit(part[i + 2]) * 16 + hexDigit(part[i + 3]));
            i += 3;
        } else {
            return std::nullopt;
        }
    }
    // Cut only after the whole part is read, so a malformed escape behind a NUL still gives
    // nothing.
    if (const auto nul = text.find('\0'); nul != std::string::npos)
        text.resize(nul);
    return text;
}

std::optional<std::string> unescapedPath(std::string_view part) {
    if (part.empty())
        return std::nullopt;
    // Needs its own case, as the checks below refuse the lone slash it unescapes to.
    if (part == "-")
        return "/";
    const auto unescapedPart = unescaped(part);
    // A slash at either end would leave an empty component once the leading one is added.
    if (!unescapedPart || unescapedPart->starts_with('/') || unescapedPart->ends_with('/'))
        return std::nullopt;
    std::string path = "/" + *unescapedPart;
    if (!isNormalizedPath(path))
        return std::nullopt;
    return path;
}

} // namespace win32::systemd::unit_files
