/*
 * Finds a unit's description in the text of its files, without asking the manager. Each file is
 * read whole, its continued lines are joined, and the latest assignment in it wins. Callers fold
 * the results of several files together in the order they apply, then expand the specifiers of the
 * final text with the unit's name. Throughout, an empty text means a reset and must stay distinct
 * from nullopt, which means no assignment.
 */
#include "win32/systemd/unit_description.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace win32::systemd {
namespace {

std::string_view stripped(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

bool isComment(std::string_view line) {
    return !line.empty() && (line.front() == '#' || line.front() == ';');
}

// One logical line (continuations joined): a section header, or an assignment in [Unit].
void applyLine(std::string_view line, std::string& section, std::optional<std::string>& description) {
    line = stripped(line);
    if (line.empty() || isComment(line))
        return;
    if (line.front() == '[') {
        const auto end = line.find(']');
        // For "[Unit]" the bracket is at 5, so 4 characters are taken; without a closing bracket
        // the rest of the line is the name.
        section = std::string(line.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1));
        return;
    }
    const auto equals = line.find('=');
    if (section != "Unit" || equals == std::string_view::npos || stripped(line.substr(0, equals)) != "Description")
        return;
    // "Description=" alone stores an empty text, not nullopt, which is how a reset reaches
    // applyDescription().
    description = std::string(stripped(line.substr(equals + 1)));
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

// systemd's unescaping of unit name parts: "\xNN" is that byte, "-" a slash.
std::string unescaped(std::string_view part) {
    std::string text;
    for (std::size_t i = 0; i < part.size(); ++i) {
        if (part[i] == '-') {
            // Both digits must exist and be hexadecimal, or the backslash is kept as it stands:
            // "\x2d" becomes "-", while "\x2" stays unchanged.
            text += '/';
        } else if (part[i] == '\\' && i + 3 < part.size() && part[i + 1] == 'x' && hexDigit(part[i + 2]) >= 0 &&
                   hexDigit(part[i + 3]) >= 0) {
            text += static_cast<char>(hexDigit(part[i + 2]) * 16 + hexDigit(part[i + 3]));
            i += 3;
        } else {
            text += part[i];
        }
    }
    return text;
}

// The whole file, read with as few system calls as a small file allows (a unit file is read for
// every installed service at start-up); false if it cannot be opened. Never blocks: a FIFO in a
// unit folder reads as empty.
bool readFile(const std::string& path, std::string& content) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    char buffer[8192];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // A read error ends the loop like the end of the file, and what was read before it is
        // kept.
        if (n <= 0)
            break;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return true;
}

} // namespace

std::optional<std::string> lastDescription(const std::string& path) {
    std::optional<std::string> description;
    std::string content;
    if (!readFile(path, content))
        return description;
    std::string section, logical;
    bool continued = false;
    for (std::size_t start = 0; start < content.size();) {
        // One line with its line break, as getline would give it.
        const std::size_t lineEnd = content.find('\n', start);
        const std::size_t next = lineEnd == std::string::npos ? content.size() : lineEnd + 1;
        const std::string_view line(content.data() + start, next - start);
        start = next;
        if (continued && isComment(stripped(line)))
            continue;  // a comment inside a continued line is left out
        if (!continued)
            logical.clear();
        const auto end = stripped(line);
        if (!end.empty() && end.back() == '\\') {
            // Drops the backslash and the line break after it; the space takes their place, so
            // "Description=Web\" followed by "server" gives "Description=Web server".
            logical += line.substr(0, line.rfind('\\'));
            logical += ' ';
            continued = true;
            continue;
        }
        logical += line;
        continued = false;
        applyLine(logical, section, description);
    }
    // The file ended on a continued line, which the loop has collected but not applied yet.
    if (continued)
        applyLine(logical, section, description);
    return description;
}

void applyDescription(const std::optional<std::string>& last, std::optional<std::string>& description) {
    // Turns the empty text of a reset into nullopt, so a later file starts from no description.
    if (last)
        description = last->empty() ? std::nullopt : last;
}

std::string expandSpecifiers(std::string_view text, std::string_view unitName) {
    // For "foo-bar@a-b.service": withoutSuffix is "foo-bar@a-b", prefix "foo-bar", instance "a-b"
    // and last "bar". Where a separator is missing, npos makes substr take the whole text.
    const auto dot = unitName.rfind('.');
    const std::string_view withoutSuffix = unitName.substr(0, dot);
    const auto at = withoutSuffix.find('@');
    const std::string_view prefix = withoutSuffix.substr(0, at);
    const std::string_view instance = at == std::string_view::npos ? std::string_view() : withoutSuffix.substr(at + 1);
    const auto dash = prefix.rfind('-');
    const std::string_view last = dash == std::string_view::npos ? prefix : prefix.substr(dash + 1);

    std::string expanded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A lone "%" at the end has no specifier letter after it and is copied.
        if (text[i] != '%' || i + 1 == text.size()) {
            expanded += text[i];
            continue;
        }
        switch (text[++i]) {
        case 'n': expanded += unitName; break;
        case 'N': expanded += withoutSuffix; break;
        case 'p': expanded += prefix; break;
        case 'P': expanded += unescaped(prefix); break;
        case 'i': expanded += instance; break;
        case 'I': expanded += unescaped(instance); break;
        case 'j': expanded += last; break;
        case 'J': expanded += unescaped(last); break;
        // With instance "a-b" this gives "/a/b"; a unit without an instance uses its prefix.
        case 'f': expanded += "/" + unescaped(instance.empty() ? prefix : instance); break;
        case '%': expanded += '%'; break;
        default:
            expanded += '%';
            expanded += text[i];
        }
    }
    return expanded;
}

} // namespace win32::systemd
