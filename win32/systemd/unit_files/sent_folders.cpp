/*
 * Holds the shell command that describes another machine's unit folders, and answers the questions
 * of a FolderTree from what it printed, without further calls to that machine. The parser goes
 * through the output once, front to back, and fills maps keyed by path; the lookups then join a
 * folder and a name with a slash to find a node. Entries must come before texts, because a text is
 * attached to a node already there. Output that breaks the form or lacks its last line gives no
 * tree at all.
 */
#include "win32/systemd/unit_files/sent_folders.h"

#include <charconv>
#include <filesystem>

namespace win32::systemd::unit_files {

// Records, each self-delimiting, so that no name or text can pass for another record:
//   D folder \0 the folder with its links followed \0      (empty where it cannot be entered)
//   R|U  type followed-type path \0 link target \0          (R: readable)
//   P folder as a link names it \0 with its links followed \0
//   r|u  type path \0                                        (a drop-in, its links followed)
//   F length SP path \n, then each line as length SP text \n, then E status \n
//   . \n                                                     (the end)
// Every command's errors go nowhere: what it could not see is not sent, and the reader takes it
// as missing or leaves it to the manager.
const char* const unitFoldersCommand =
    R"sh(sh -c 'LC_ALL=C; export LC_ALL; set -f; set --; while IFS= read -r d; do set -- "$@" "$d"; done; )sh"
    R"sh(if [ $# -gt 0 ]; then )sh"
    R"sh(for d; do printf "D%s\0%s\0" "$d" "$(cd -P -- "$d" && pwd -P)"; done; )sh"
    R"sh(find "$@" -mindepth 1 -maxdepth 1 \( -name "*.service" -o -name "*.d" \) )sh"
    R"sh(\( -readable -printf "R%y%Y%p\0%l\0" -o -printf "U%y%Y%p\0%l\0" \); )sh"
    R"sh(find "$@" -mindepth 1 -maxdepth 1 -type l -name "*.service" -printf "%h\n%l\n" | )sh"
    R"sh(while IFS= read -r h && IFS= read -r t; do case $t in /*) ;; *) t=$h/$t;; esac; printf "%s\n" "${t%/*}"; done | )sh"
    R"sh(sort -u | while IFS= read -r p; do printf "P%s\0%s\0" "$p" "$(cd -P -- "${p:-/}" && pwd -P)"; done; )sh"
    R"sh(find -L "$@" -mindepth 2 -maxdepth 2 -path "*.d/*.conf" -not -name ".*" )sh"
    R"sh(\( -readable -printf "r%y%p\0" -o -printf "u%y%p\0" \); )sh"
    R"sh({ find -L "$@" -mindepth 1 -maxdepth 1 -name "*.service" -type f -readable -size -65k -print0; )sh"
    R"sh(find -L "$@" -mindepth 2 -maxdepth 2 -path "*.d/*.conf" -not -name ".*" -type f -readable -size -65k -print0; } | )sh"
    R"sh(xargs -0 -r awk "BEGIN { for (i = 1; i < ARGC; i++) { f = ARGV[i]; print \"F\" length(f) \" \" f; )sh"
    R"sh(while ((r = (getline l < f)) > 0) print length(l) \" \" l; print \"E\" r; close(f) } }"; )sh"
    R"sh(fi 2>/dev/null; echo .')sh";

namespace {

namespace fs = std::filesystem;

// A file's text as systemd would read it: each line sent, with its line break (the last one
// gains one, which changes nothing that systemd reads). Larger than what was asked for, it is
// not taken.
constexpr std::size_t maxText = 2 * maxSentFile;

// The text before the last slash: "/a/b.service" gives "/a", and "/b" gives an empty string, which
// stands for the root as in the command's P records.
std::string parentOf(std::string_view path) {
    const auto slash = path.rfind('/');
    return std::string(path.substr(0, slash == std::string_view::npos ? 0 : slash));
}

// Works on the text alone, without looking at any file system: "/a/./b/../c/" becomes "/a/c". The
// loop stops at one character so that "/" survives.
std::string lexicallyNormal(const std::string& path) {
    std::string normal = fs::path(path.empty() ? "/" : path).lexically_normal().string();
    while (normal.size() > 1 && normal.ends_with('/'))
        normal.pop_back();
    return normal;
}

} // namespace

// Each reader takes its part off the front of rest_ and returns false where the form is broken,
// which ends the parse. The values it hands out are views into the sent text, so whatever is kept
// is copied into the maps.
class SentFolders::Parser {
public:
    Parser(std::string_view sent, SentFolders& folders) : rest_(sent), folders_(folders) {}

    bool parse() {
        while (!rest_.empty()) {
            const char tag = rest_.front();
            rest_.remove_prefix(1);
            bool read = false;
            switch (tag) {
            case 'D': read = folder(); break;
            case 'R': case 'U': read = entry(tag == 'R'); break;
            case 'P': read = chasedFolder(); break;
            case 'r': case 'u': read = dropIn(tag == 'r'); break;
            case 'F': read = text(); break;
            // Nothing may follow the last line, so extra output after it also refuses the whole.
            case '.': return rest_ == "\n";
            default: return false;
            }
            if (!read)
                return false;
        }
        return false;  // no last line: not all was sent
    }

private:
    // An empty value is well formed; a missing NUL is not, as when the output was cut off.
    bool field(std::string_view& value) {
        const auto end = rest_.find('\0');
        if (end == std::string_view::npos)
            return false;
        value = rest_.substr(0, end);
        rest_.remove_prefix(end + 1);
        return true;
    }
    bool typeLetter(char& letter) {
        if (rest_.empty())
            return false;
        letter = rest_.front();
        rest_.remove_prefix(1);
        return true;
    }
    // A decimal number and the character after it.
    bool number(long long& value, char after) {
        // from_chars accepts a minus sign and reports overflow as an error. The minus is needed
        // for the status of a failed read, so the callers check lengths for being negative
        // themselves. From "12 abc" with a space expected, value is 12 and "abc" remains.
        const auto [end, error] = std::from_chars(rest_.data(), rest_.data() + rest_.size(), value);
        if (error != std::errc() || end == rest_.data() + rest_.size() || *end != after)
            return false;
        rest_.remove_prefix(static_cast<std::size_t>(end - rest_.data()) + 1);
        return true;
    }
    // Counts bytes, as awk's length() does under the LC_ALL=C that the command sets.
    bool bytes(std::size_t count, std::string_view& value) {
        if (rest_.size() < count)
            return false;
        value = rest_.substr(0, count);
        rest_.remove_prefix(count);
        return true;
    }

    bool folder() {
        std::string_view path, resolved;
        if (!field(path) || !field(resolved) || !path.starts_with('/'))
            return false;
        folders_.directories_.emplace_back(path);
        // Pushed even where the folder could not be entered, so that canonical_ and directories_
        // share their ranks.
        folders_.canonical_.push_back(resolved.starts_with('/') ? std::optional<std::string>(resolved) : std::nullopt);
        return true;
    }

    // A node at `path` below a folder listed: its name joins the folder's.
    Node* add(std::string_view path) {
        const auto slash = path.rfind('/');
        if (slash == std::string_view::npos || slash + 1 == path.size())
            return nullptr;
        // A path sent twice keeps one node and is listed once. The pointer returned stays valid
        // when the map grows, as unordered_map does not move its elements.
        const auto [node, added] = folders_.nodes_.try_emplace(std::string(path));
        if (added)
            folders_.names_[std::string(path.substr(0, slash))].emplace_back(path.substr(slash + 1));
        return &node->second;
    }

    bool entry(bool readable) {
        char type = 0, followed = 0;
        std::string_view path, target;
        if (!typeLetter(type) || !typeLetter(followed) || !field(path) || !field(target))
            return false;
        // Replaces the node whole, with no text, so a text read earlier for this path would be
        // lost. A path without a name after its last slash is passed over and does not fail the
        // parse.
        if (Node* node = add(path))
            *node = Node{type, followed, readable, std::string(target), std::nullopt};
        return true;
    }

    bool chasedFolder() {
        std::string_view given, resolved;
        if (!field(given) || !field(resolved))
            return false;
        // A folder that could not be entered is left out, and chased() then falls back to tidying
        // the path's text.
        if (resolved.starts_with('/'))
            folders_.chasedFolders_.try_emplace(std::string(given), resolved);
        return true;
    }

    bool dropIn(bool readable) {
        char type = 0;
        std::string_view path;
        if (!typeLetter(type) || !field(path))
            return false;
        // The command lists drop-ins with find -L, whose type letter is already the followed one,
        // so it serves for both. A dangling link shows as 'l' twice, which fileOf() takes as
        // missing.
        if (Node* node = add(path))
            *node = Node{type, type, readable, {}, std::nullopt};
        return true;
    }

    bool text() {
        long long length = 0;
        std::string_view path;
        if (!number(length, ' ') || length < 0 || !bytes(static_cast<std::size_t>(length), path) || !newline())
            return false;
        std::string content;
        bool whole = true;
        // A line of text that begins with E cannot be mistaken for the end, because its length
        // comes first. Where the output stops short, number() fails on the empty rest.
        while (!rest_.starts_with('E')) {
            std::string_view line;
            if (!number(length, ' ') || length < 0 || !bytes(static_cast<std::size_t>(length), line) || !newline())
                return false;
            // Once the text is too large, whole stays false and nothing more is stored, but the
            // lines are still read to reach the next record. The limit is 131072 bytes, line
            // breaks included.
            whole = whole && content.size() + line.size() + 1 <= maxText;
            if (whole) {
                content += line;
                content += '\n';
            }
        }
        rest_.remove_prefix(1);
        long long status = 0;
        if (!number(status, '\n'))
            return false;
        // Taken only where it was read to its end.
        const auto found = folders_.nodes_.find(std::string(path));
        // The status is awk's last getline result: 0 at the end of the file, negative on an error.
        // A text that is not taken leaves the node without one, and fileOf() reports it as
        // Unreadable.
        if (found != folders_.nodes_.end() && status == 0 && whole)
            found->second.text = std::move(content);
        return true;
    }
    // Checks that the counted bytes end where the line does; a wrong length shows up here.
    bool newline() {
        if (!rest_.starts_with('\n'))
            return false;
        rest_.remove_prefix(1);
        return true;
    }

    std::string_view rest_;
    SentFolders& folders_;
};

std::shared_ptr<const SentFolders> SentFolders::parse(std::string_view sent) {
    auto folders = std::make_shared<SentFolders>();
    // A tree filled in part is dropped here, so callers see a complete one or null.
    if (!Parser(sent, *folders).parse())
        return nullptr;
    return folders;
}

std::optional<std::string> SentFolders::canonical(std::size_t rank) const {
    return canonical_[rank];
}

void SentFolders::list(std::size_t rank, const std::function<void(std::string_view, Type)>& each) const {
    const auto found = names_.find(directories_[rank]);
    if (found == names_.end())
        return;
    for (const std::string& name : found->second) {
        // Not checked for null: add() makes the name and the node together, and joining folder and
        // name gives back the node's path.
        const Node* entry = node(directories_[rank] + "/" + name);
        // The type before following, so that a link is reported as a Link whatever it leads to.
        each(name, entry->type == 'f'   ? Type::Regular
                   : entry->type == 'd' ? Type::Directory
                   : entry->type == 'l' ? Type::Link
                                        : Type::Other);
    }
}

const SentFolders::Node* SentFolders::node(const std::string& path) const {
    const auto found = nodes_.find(path);
    return found == nodes_.end() ? nullptr : &found->second;
}

std::string SentFolders::linkTarget(std::size_t rank, const std::string& name) const {
    const Node* link = node(directories_[rank] + "/" + name);
    return link ? link->target : std::string();
}

bool SentFolders::isDirectory(std::size_t rank, const std::string& name) const {
    const Node* entry = node(directories_[rank] + "/" + name);
    // The followed type, so a link to a folder counts as one.
    return entry && entry->followed == 'd';
}

std::string SentFolders::chased(const std::string& target) const {
    // The folder as the command there took it from the link: the target up to its last slash.
    const std::string folder = parentOf(target);
    // The target must hold a slash, as the character after the folder is skipped as that slash. An
    // empty target starts at 0, since substr would throw for a start past the end.
    const std::string base = target.substr(folder.size() + 1 > target.size() ? target.size() : folder.size() + 1);
    // The key is not tidied, just as the command leaves it: a link to ../x/a.service in
    // /etc/systemd/system is looked up as /etc/systemd/system/../x.
    const auto found = chasedFolders_.find(folder);
    const std::string resolved = found != chasedFolders_.end() ? found->second : lexicallyNormal(folder);
    if (base.empty() || base == "." || base == "..")
        return lexicallyNormal(resolved + "/" + base);
    // The root is written as nothing here, or the result would begin with two slashes.
    return (resolved == "/" ? "" : resolved) + "/" + base;
}

// Gives the kinds that UnitFile finds for itself on local files. A Regular one reads from the
// node's text without copying it, so the tree must be kept for as long as the UnitFile is read.
UnitFile SentFolders::fileOf(const Node* file) const {
    using Kind = UnitFile::Kind;
    if (!file)
        return UnitFile(Kind::Missing, {});
    // A link goes by what it leads to: 'l' with 'f' is read as a file, 'l' with 'N' is missing.
    switch (file->type == 'l' && file->followed != 'l' ? file->followed : file->type) {
    case 'f':
        if (!file->readable || !file->text)
            return UnitFile(Kind::Unreadable, {});  // not sent: the manager can tell
        // An empty file is sent as a text without lines and means masked, as a size of 0 does
        // locally.
        return file->text->empty() ? UnitFile(Kind::Masked, {}) : UnitFile(Kind::Regular, *file->text);
    case 'c': return UnitFile(Kind::Masked, {});
    case 's': case 'N': case 'L': case 'l': return UnitFile(Kind::Missing, {});
    case '?': return UnitFile(Kind::Unreadable, {});
    default: return UnitFile(Kind::Other, {});
    }
}

// The listing's hint is not needed, as the type was sent with the entry.
UnitFile SentFolders::open(std::size_t rank, std::string_view name, bool) const {
    return fileOf(node(directories_[rank] + "/" + std::string(name)));
}

UnitFile SentFolders::open(const std::string& path) const {
    return fileOf(node(path));
}

void SentFolders::listDropIns(const std::string& folder, const std::function<void(std::string_view)>& each) const {
    const auto found = names_.find(folder);
    if (found == names_.end())
        return;
    // Names come in the order they were sent, unsorted. The filter matters where the folder is a
    // unit folder, whose names include services.
    for (const std::string& name : found->second)
        if (name.ends_with(".conf") && !name.starts_with('.'))
            each(name);
}

} // namespace win32::systemd::unit_files
