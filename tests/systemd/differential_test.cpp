// The list and its descriptions are systemd's own: a tree of odd unit files in one sandbox, listed
// through the layer before the manager has loaded any of them, then loaded by the manager itself.
// The list must be the manager's set of services (every file name it loads, under the name it
// gives the unit), and each description the one the manager gives, as the list shows it: Latin-1,
// at most 256 characters.
#include "tests/fixtures/systemd/layer.h"
#include "tests/fixtures/systemd/manager_view.h"
#include "sandbox_suite.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

namespace fs = std::filesystem;

// One entry of a tree, below the unit folder; a link target that begins with "/" lies below the
// test's own folder, out of the unit folders, one that begins with "^/" too, but as a relative
// link that climbs to the root first.
struct Node {
    enum Kind { File, Link, Folder, Fifo, Device } kind;
    std::string path;
    std::string content;  // of a file; a link's target
};

Node file(std::string path, std::string content) {
    return {Node::File, std::move(path), std::move(content)};
}
Node link(std::string path, std::string target) {
    return {Node::Link, std::move(path), std::move(target)};
}
Node folder(std::string path) {
    return {Node::Folder, std::move(path), {}};
}
Node fifo(std::string path) {
    return {Node::Fifo, std::move(path), {}};
}
Node device(std::string path) {
    return {Node::Device, std::move(path), {}};
}

std::string described(const std::string& text) {
    return "[Unit]\nDescription=" + text + "\n";
}

// A case: what it shows, its files, and its premise: the services that the manager must know,
// and the names that it must not, so that a case shows what it says it shows.
struct Tree {
    std::string what;
    std::vector<Node> nodes;
    std::vector<std::string> known;
    std::vector<std::string> unknown = {};
};

constexpr std::size_t megabyte = 1024 * 1024;
const std::string before = "[Unit]\nDescription=before\n";

std::string lineOf(std::size_t length) {
    return "Description=" + std::string(length - 12, 'x');
}

// Specifier letters: those systemd does not know drop the assignment; the others are the
// machine's and the manager's, which the list takes from the manager.
constexpr std::string_view unknownSpecifiers = "eFkKOQxXzZ0123456789";
constexpr std::string_view managerSpecifiers = "aAbBcCdDEgGhHlLmMoqrRsStTuUvVwWyY";

std::vector<Tree> trees() {
    std::vector<Tree> trees = {
        // Line breaks and the byte order mark.
        {"CR-only line ends", {file("cr-only.service", "[Unit]\rDescription=CR only\r")}, {"cr-only.service"}},
        {"CR LF line ends", {file("crlf.service", "[Unit]\r\nDescription=CR LF\r\n")}, {"crlf.service"}},
        {"LF CR is one line break", {file("lf-cr.service", "[Unit]\nDescription=lf cr \\\n\rcontinued\n")}, {"lf-cr.service"}},
        {"a NUL ends a line", {file("nul.service", std::string("[Unit]\nDescription=nul\0split\n", 26))}, {"nul.service"}},
        {"LF NUL is one line break", {file("lf-nul.service", std::string("[Unit]\nDescription=a \\\n\0b\n", 27))}, {"lf-nul.service"}},
        {"NUL LF is two", {file("nul-lf.service", std::string("[Unit]\nDescription=a \\\0\nb\n", 27))}, {"nul-lf.service"}},
        {"a UTF-8 byte order mark", {file("bom.service", "\xEF\xBB\xBF[Unit]\nDescription=BOM\n")}, {"bom.service"}},
        {"a byte order mark on line 2", {file("bom-2.service", "[Unit]\n\xEF\xBB\xBF" "Description=on line 2\n")}, {"bom-2.service"}},
        {"only the first mark goes", {file("bom-twice.service", "\xEF\xBB\xBF[Unit]\n\xEF\xBB\xBF" "Description=x\n")}, {"bom-twice.service"}},
        // Continued lines.
        {"an escaped backslash at a line end", {file("backslash.service", "[Unit]\nDescription=ends with \\\\\n")}, {"backslash.service"}},
        {"three backslashes continue", {file("backslash-3.service", "[Unit]\nDescription=odd \\\\\\\nnext\n")}, {"backslash-3.service"}},
        {"a comment inside a continued line", {file("continued-comment.service", "[Unit]\nDescription=One \\\n# left out\n  two\n")}, {"continued-comment.service"}},
        {"a blank after the backslash", {file("backslash-blank.service", "[Unit]\nDescription=a \\ \nDescription=second\n")}, {"backslash-blank.service"}},
        {"a blank line ends a continued line", {file("continued-blank.service", "[Unit]\nDescription=a \\\n   \nDescription=ends\n")}, {"continued-blank.service"}},
        {"a continued line at the end", {file("continued-end.service", "[Unit]\nDescription=last \\")}, {"continued-end.service"}},
        // Keys, values and sections.
        {"quotes, # and blanks", {file("quoted.service", "[Unit]\nDescription=  \"quoted\" # not a comment \t\n")}, {"quoted.service"}},
        {"blanks around the key", {file("spaced.service", "[Unit]\n Description = spaced \n")}, {"spaced.service"}},
        {"an empty value resets", {file("reset.service", "[Unit]\nDescription=x\nDescription=\n")}, {"reset.service"}},
        {"a key is case-sensitive", {file("lower-key.service", "[Unit]\ndescription=lower\n")}, {"lower-key.service"}},
        {"a line without =", {file("no-equals.service", before + "NoEquals\nDescription=after\n")}, {"no-equals.service"}},
        {"a line without a key", {file("no-key.service", before + "=value\nDescription=after\n")}, {"no-key.service"}},
        {"a .include line", {file("include.service", before + ".include /etc/passwd\nDescription=after\n")}, {"include.service"}},
        {"before any section", {file("outside.service", "Description=outside\n[Unit]\n")}, {"outside.service"}},
        {"other sections", {file("sections.service", "[Unit]\nDescription=unit\n[Install]\nDescription=install\n[X-Foo]\nDescription=x\n")}, {"sections.service"}},
        {"[Unit] again", {file("unit-again.service", "[Service]\n[Unit]\nDescription=again\n")}, {"unit-again.service"}},
        {"an unknown section", {file("spaced-section.service", "[ Unit ]\nDescription=spaced section\n")}, {"spaced-section.service"}},
        {"a header with a blank after it", {file("header-blank.service", "[Unit] \nDescription=y\n")}, {"header-blank.service"}},
        {"a comment not UTF-8", {file("comment-latin1.service", "[Unit]\n#\xFF comment\nDescription=fine\n")}, {"comment-latin1.service"}},
        {"UTF-8 beyond Latin-1", {file("emoji.service", "[Unit]\nDescription=Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80\n")}, {"emoji.service"}},
        // Lines systemd refuses: the file counts up to them.
        {"a bad section header", {file("bad-header.service", before + "[Unit\nDescription=after\n")}, {"bad-header.service"}},
        {"quotes in a section header", {file("quote-header.service", before + "[Un\"it]\nDescription=after\n")}, {"quote-header.service"}},
        {"a description not UTF-8", {file("latin1.service", "[Unit]\nDescription=caf\xE9\n")}, {"latin1.service"}},
        {"a line not UTF-8 after it", {file("latin1-after.service", before + "X=\xFF\nDescription=after\n")}, {"latin1-after.service"}},
        {"an overlong form", {file("overlong.service", before + "Description=\xC0\xAF\n")}, {"overlong.service"}},
        {"a surrogate", {file("surrogate.service", before + "Description=\xED\xA0\x80\n")}, {"surrogate.service"}},
        {"a noncharacter U+FDD0", {file("nonchar-fdd0.service", before + "Description=\xEF\xB7\x90\n")}, {"nonchar-fdd0.service"}},
        {"a noncharacter U+FFFE", {file("nonchar-fffe.service", before + "Description=\xEF\xBF\xBE\n")}, {"nonchar-fffe.service"}},
        {"a noncharacter U+10FFFF", {file("nonchar-10ffff.service", before + "Description=\xF4\x8F\xBF\xBF\n")}, {"nonchar-10ffff.service"}},
        {"past U+10FFFF", {file("past-10ffff.service", before + "Description=\xF4\x90\x80\x80\n")}, {"past-10ffff.service"}},
        // Lengths.
        {"a line just short of 1 MiB", {file("line-short.service", before + lineOf(megabyte - 1) + "\n")}, {"line-short.service"}},
        {"a line of 1 MiB", {file("line-long.service", before + lineOf(megabyte) + "\n")}, {"line-long.service"}},
        {"a continued line past 1 MiB",
         {file("continued-long.service", before + lineOf(megabyte / 2) + "\\\n" + std::string(megabyte / 2, 'z') + "\n")},
         {"continued-long.service"}},
        {"a continued line of 1 MiB",
         {file("continued-short.service", before + lineOf(megabyte / 2) + "\\\n" + std::string(megabyte / 2 - 1, 'z') + "\n")},
         {"continued-short.service"}},
        {"a description of 300,000 characters",
         {file("long-description.service", described(std::string(150'000, 'a') + [] {
                   std::string accented;
                   for (int i = 0; i < 150'000; ++i)
                       accented += "\xC3\xA9";
                   return accented;
               }()))},
         {"long-description.service"}},
        {"an expansion past 1 MiB",
         {file("expansion-long.service", before + "Description=" + [] {
                   std::string many;
                   for (int i = 0; i < 100'000; ++i)
                       many += "%n";
                   return many;
               }() + "\n")},
         {"expansion-long.service"}},
        // Specifiers of the unit's name.
        {"specifiers of an instance", {file("specifier-names@a\\x2db-c.service", described("%n|%N|%p|%P|%i|%I|%j|%J|%f"))}, {"specifier-names@a\\x2db-c.service"}},
        {"%f of instance \"-\"", {file("specifier-root@-.service", described("f is %f, i is %i"))}, {"specifier-root@-.service"}},
        {"%i on a non-instance", {file("specifier-plain.service", described("[%i][%I] %f"))}, {"specifier-plain.service"}},
        {"%i alone on a non-instance", {file("specifier-empty.service", before + "Description=%i\n")}, {"specifier-empty.service"}},
        {"percent signs", {file("specifier-percent.service", described("100% %% and %"))}, {"specifier-percent.service"}},
        {"no specifiers", {file("specifier-literal.service", described("%! %- %_"))}, {"specifier-literal.service"}},
        {"a bad escape for %I", {file("specifier-escape@a\\xzz.service", before + "Description=%I\n")}, {"specifier-escape@a\\xzz.service"}},
        {"%f of no normal path", {file("specifier-slash@a-.service", before + "Description=%f\n")}, {"specifier-slash@a-.service"}},
        {"%H with an unknown one", {file("specifier-host-unknown.service", before + "Description=%H %Z\n")}, {"specifier-host-unknown.service"}},
        // Names and links.
        {"a linked file", {file("/elsewhere/realname.service", described("Real name")), link("linked.service", "/elsewhere/realname.service")},
         {"linked.service"}, {"realname.service"}},
        {"a relative link out of the folder", {link("linked-relative.service", "^/elsewhere/realname.service")}, {"linked-relative.service"}},
        {"an alias chain",
         {file("chain-c.service", described("End of chain")), link("chain-b.service", "chain-c.service"), link("chain-a.service", "chain-b.service")},
         {"chain-c.service"}, {"chain-a.service", "chain-b.service"}},
        {"an invalid name", {file("@foo.service", described("At"))}, {}, {"@foo.service"}},
        {"dangling links", {link("dangling.service", "/nothing.service"), link("dangling-alias.service", "missing.service")},
         {}, {"dangling.service", "dangling-alias.service"}},
        {"an alias loop", {link("loop-1.service", "loop-2.service"), link("loop-2.service", "loop-1.service")}, {}, {"loop-1.service", "loop-2.service"}},
        {"masked units",
         {link("masked.service", "/dev/null"), file("masked-empty.service", ""),
          link("masked-dropin.service", "/dev/null"), file("masked-dropin.service.d/a.conf", described("Drop-in of a masked unit"))},
         {"masked.service", "masked-empty.service", "masked-dropin.service"}},
        {"links to device nodes", {link("zero.service", "/dev/zero"), link("urandom.service", "/dev/urandom")}, {"zero.service", "urandom.service"}},
        {"a device node, a FIFO and a folder in the folder",
         {device("device.service"), fifo("fifo.service"), folder("folder.service")}, {}, {"device.service", "fifo.service", "folder.service"}},
        {"a link to a folder", {folder("/elsewhere/a-folder"), link("linkdir.service", "/elsewhere/a-folder")}, {"linkdir.service"}},
        {"links into a folder below the unit folder",
         {file("sub/insub.service", described("In sub")), link("insub.service", "sub/insub.service"), link("insub-other.service", "sub/insub.service")},
         {}, {"insub.service", "insub-other.service"}},
        {"an instance aliasing a template",
         {file("bar@.service", described("bar template %i")), link("foo@x.service", "bar@.service"),
          file("foo@.service.d/b.conf", described("foo@ drop-in of %n"))},
         {"bar@x.service"}, {"foo@x.service"}},
        {"instances aliasing a template, and another instance",
         {file("tmpl@.service", described("template %i")), link("inst@2.service", "tmpl@.service"), link("tmpl@4.service", "tmpl@3.service")},
         {"tmpl@2.service", "tmpl@4.service"}, {"inst@2.service"}},
        {"aliases systemd refuses",
         {link("plain-to-template.service", "tmpl@.service"), link("service-to-socket.service", "dbus.socket"),
          file("bad name.service", described("Bad name")), link("to-bad-name.service", "bad name.service")},
         {}, {"plain-to-template.service", "service-to-socket.service", "to-bad-name.service"}},
        {"an alias's drop-ins",
         {file("aliased.service", described("Aliased")), link("alias.service", "aliased.service"),
          file("alias.service.d/x.conf", described("Via the alias's drop-in, %n"))},
         {"aliased.service"}, {"alias.service"}},
        // Drop-ins.
        {"a refused unit file has no drop-ins",
         {file("refused-file.service", "[Unit]\nDescription=File\n[Unit\n"), file("refused-file.service.d/a.conf", described("Not applied"))},
         {"refused-file.service"}},
        {"a refused drop-in counts up to its bad line",
         {file("refused-drop-in.service", described("File")),
          file("refused-drop-in.service.d/a.conf", "[Unit]\nDescription=Before the bad line\n[Bad\nDescription=After\n")},
         {"refused-drop-in.service"}},
        {"a last drop-in not UTF-8",
         {file("latin1-drop-in.service", described("File")), file("latin1-drop-in.service.d/a.conf", described("From a.conf")),
          file("latin1-drop-in.service.d/b.conf", described("Not UTF-8 \xFF"))},
         {"latin1-drop-in.service"}},
        {"drop-ins that are no files",
         {file("odd-drop-ins.service", described("File")), folder("odd-drop-ins.service.d/a.conf"),
          link("odd-drop-ins.service.d/b.conf", "/dev/null"), file("odd-drop-ins.service.d/c.conf", before)},
         {"odd-drop-ins.service"}},
    };
    for (const char letter : unknownSpecifiers) {
        const std::string name = std::string("specifier-unknown-") + letter + ".service";
        trees.push_back({std::string("the unknown specifier %") + letter,
                         {file(name, before + "Description=%" + letter + "\n")}, {name}});
    }
    for (const char letter : managerSpecifiers) {
        const std::string name = std::string("specifier-manager-") + letter + ".service";
        trees.push_back({std::string("the manager's specifier %") + letter,
                         {file(name, before + "Description=" + letter + " is %" + letter + "\n")}, {name}});
    }
    return trees;
}

// A text of the manager as the list shows it: Latin-1, '?' for what is not, at most 256
// characters. The manager's texts are UTF-8.
std::string asListed(const std::string& utf8) {
    std::string latin1;
    for (std::size_t i = 0; i < utf8.size() && latin1.size() < 256;) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        const unsigned code = length == 1 ? lead : length == 2 ? ((lead & 0x1Fu) << 6) | (utf8[i + 1] & 0x3Fu) : 0x100;
        latin1 += code <= 0xFF ? static_cast<char>(code) : '?';
        i += length;
    }
    return latin1;
}

// A long text by its length, so that a failure stays readable.
std::string shown(const std::string& text) {
    return text.size() <= 80 ? "\"" + text + "\"" : text.substr(0, 16) + "... (" + std::to_string(text.size()) + " bytes)";
}

struct SystemdDifferential : SandboxSuite<SystemdDifferential> {
    static fs::path root() { return fs::temp_directory_path() / ("varnok-differential." + std::to_string(getpid())); }

    static void make(const Node& node) {
        const bool outside = node.path.starts_with('/');
        const fs::path path = outside ? root() / node.path.substr(1) : root() / "units" / node.path;
        fs::create_directories(path.parent_path());
        switch (node.kind) {
        case Node::File:
            std::ofstream(path, std::ios::binary) << node.content;
            break;
        case Node::Link:
            if (node.content.starts_with("^/")) {
                std::string climb;
                for (int i = 0; i < 32; ++i)
                    climb += "../";
                fs::create_symlink(climb + (root() / node.content.substr(2)).relative_path().string(), path);
            } else if (node.content.starts_with("/") && !node.content.starts_with("/dev/")) {
                fs::create_symlink(root() / node.content.substr(1), path);
            } else {
                fs::create_symlink(node.content, path);
            }
            break;
        case Node::Folder:
            fs::create_directories(path);
            break;
        case Node::Fifo:
            mkfifo(path.c_str(), 0644);
            break;
        case Node::Device:
            mknod(path.c_str(), S_IFCHR | 0644, makedev(1, 3));  // as /dev/null
            break;
        }
    }

    static sandbox::Options options() {
        fs::remove_all(root());
        fs::create_directories(root() / "units");
        for (const Tree& tree : trees())
            for (const Node& node : tree.nodes)
                make(node);
        return {.units = {(root() / "units").string()}};
    }
    // The links out of the unit folder lead into root(): it stays until the sandbox is down.
    static void TearDownTestSuite() {
        SandboxSuite::TearDownTestSuite();
        fs::remove_all(root());
    }
};

TEST_F(SystemdDifferential, TheListAndItsDescriptionsAreTheManagers) {
    // Listed before the manager has loaded any of the units, so that each is read from its files.
    DWORD error = 0;
    std::map<std::string, std::string> listed;
    for (const auto& record : layer::listServices(error))
        listed.emplace(record.name, record.displayName);
    ASSERT_EQ(error, 0u);

    // Every name the unit folder or the list holds, as the manager loads it.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(sandbox().state() + "/units"))
        names.insert(entry.path().filename().string());
    for (const auto& [name, description] : listed)
        names.insert(name);
    manager_view::Manager manager;
    std::map<std::string, std::string> services;  // the manager's, by their own names
    for (const std::string& name : names) {
        if (!name.ends_with(".service") || name.ends_with("@.service"))
            continue;
        const auto unit = manager.load(name);
        if (unit && unit->loadState != "not-found")
            services.emplace(unit->id, asListed(unit->description));
    }

    std::map<std::string, std::string> caseOf;
    for (const Tree& tree : trees()) {
        for (const std::string& name : tree.known) {
            EXPECT_TRUE(services.contains(name)) << tree.what << ": the manager does not know " << name;
            caseOf[name] = tree.what;
        }
        for (const std::string& name : tree.unknown)
            EXPECT_FALSE(services.contains(name)) << tree.what << ": the manager knows " << name;
    }
    for (const auto& [name, description] : services) {
        const auto found = listed.find(name);
        if (found == listed.end()) {
            ADD_FAILURE() << caseOf[name] << ": " << name << " is not listed";
            continue;
        }
        EXPECT_TRUE(found->second == description)
            << caseOf[name] << ": " << name << " is listed as " << shown(found->second) << ", the manager has "
            << shown(description);
    }
    for (const auto& [name, description] : listed)
        EXPECT_TRUE(services.contains(name)) << name << " is listed, but no service of the manager";
}

} // namespace
