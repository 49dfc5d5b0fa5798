// The [Unit] section as systemd 252 reads it, one unit file a case: what its Description= comes
// to, or the unit's name where there is none.
#include "unit_folder.h"

#include "win32/systemd/unit_files/sent_folders.h"

#include "win32/systemd/unit_files/unit_file.h"

namespace {

using win32::systemd::unit_files::maxLine;
using win32::systemd::unit_files::maxSentFile;

using UnitSection = UnitFolder;

struct Case {
    const char* what;
    std::string content;
    std::string description;  // "" for the unit's name
};

// A Description= line of `length` bytes.
std::string lineOf(std::size_t length) {
    const std::string key = "Description=";
    return key + std::string(length - key.size(), 'x');
}

// A long text by its length, so that a failure stays readable.
std::string shown(const std::string& text) {
    return text.size() <= 80 ? "\"" + text + "\"" : text.substr(0, 16) + "... (" + std::to_string(text.size()) + " bytes)";
}

TEST_F(UnitSection, IsReadAsSystemdReadsIt) {
    const std::string before = "[Unit]\nDescription=before\n";
    const Case cases[] = {
        // Line breaks, and the byte order mark.
        {"CR-only line ends", "[Unit]\rDescription=CR only\r", "CR only"},
        {"CR LF line ends", "[Unit]\r\nDescription=CR LF\r\n", "CR LF"},
        {"a NUL ends a line", std::string("[Unit]\nDescription=nul\0split\n", 26), "nul"},
        {"a byte order mark", "\xEF\xBB\xBF[Unit]\nDescription=BOM\n", "BOM"},
        {"a byte order mark on line 2", "[Unit]\n\xEF\xBB\xBF" "Description=BOM on line 2\n", "BOM on line 2"},
        {"only the first mark goes", "\xEF\xBB\xBF[Unit]\n\xEF\xBB\xBF" "Description=second mark\n", ""},
        // Continued lines.
        {"an escaped backslash at the end", "[Unit]\nDescription=ends with \\\\\n", "ends with \\\\"},
        {"three backslashes continue", "[Unit]\nDescription=odd \\\\\\\nnext\n", "odd \\\\ next"},
        {"a comment inside is left out", "[Unit]\nDescription=One \\\n# left out\n  two\n", "One    two"},
        {"a blank after the backslash", "[Unit]\nDescription=a \\ \nDescription=second\n", "second"},
        {"a blank line ends it", "[Unit]\nDescription=a \\\n   \nDescription=ends\n", "ends"},
        {"LF CR is one line break", "[Unit]\nDescription=lf cr \\\n\rcontinued\n", "lf cr  continued"},
        {"LF NUL is one line break", std::string("[Unit]\nDescription=a \\\n\0b\n", 27), "a  b"},
        {"NUL LF is two", std::string("[Unit]\nDescription=a \\\0\nb\n", 27), "a"},
        {"at the end of the file", "[Unit]\nDescription=last \\", "last"},
        // Values, keys and sections.
        {"quotes and # stay, blanks go", "[Unit]\nDescription=  \"quoted\" # not a comment \t\n", "\"quoted\" # not a comment"},
        {"blanks around the key", "[Unit]\n Description = spaced \n", "spaced"},
        {"an empty value resets", "[Unit]\nDescription=x\nDescription=\n", ""},
        {"a key is case-sensitive", "[Unit]\ndescription=lower\n", ""},
        {"a line without = is ignored", before + "NoEquals\nDescription=after\n", "after"},
        {"a line without a key is ignored", before + "=value\nDescription=after\n", "after"},
        {"before any section", "Description=outside\n[Unit]\n", ""},
        {"other sections", "[Unit]\nDescription=unit\n[Install]\nDescription=install\n[X-Foo]\nDescription=x\n", "unit"},
        {"[Unit] again", "[Service]\n[Unit]\nDescription=again\n", "again"},
        {"an unknown section", "[ Unit ]\nDescription=spaced section\n", ""},
        {"a header with a blank after it", "[Unit] \nDescription=y\n", "y"},
        {"a comment with bytes not UTF-8", "[Unit]\n#\xFF comment\nDescription=fine\n", "fine"},
        {"UTF-8 of four bytes", "[Unit]\nDescription=\xF0\x9F\x98\x80\n", "\xF0\x9F\x98\x80"},
        // Lines systemd refuses, and the file with them: what came before counts.
        {"a bad section header", before + "[Unit\nDescription=after\n", "before"},
        {"quotes in a section header", before + "[Un\"it]\nDescription=after\n", "before"},
        {"not UTF-8", before + "Description=bad \xFF\n", "before"},
        {"not UTF-8 after it", before + "X=\xFF\nDescription=after\n", "before"},
        {"an overlong form", before + "Description=\xC0\xAF\n", "before"},
        {"a surrogate", before + "Description=\xED\xA0\x80\n", "before"},
        {"a noncharacter U+FDD0", before + "Description=\xEF\xB7\x90\n", "before"},
        {"a noncharacter U+FFFE", before + "Description=\xEF\xBF\xBE\n", "before"},
        {"a noncharacter U+10FFFF", before + "Description=\xF4\x8F\xBF\xBF\n", "before"},
        {"past U+10FFFF", before + "Description=\xF4\x90\x80\x80\n", "before"},
        {"a line just short of the limit", before + lineOf(maxLine - 1) + "\n", std::string(maxLine - 1 - 12, 'x')},
        {"a line at the limit", before + lineOf(maxLine) + "\n", "before"},
        {"the same without a line break", before + lineOf(maxLine), "before"},
        {"a continued line past the limit",
         before + lineOf(maxLine / 2) + "\\\n" + std::string(maxLine / 2, 'z') + "\n", "before"},
        {"a continued line up to it",
         before + lineOf(maxLine / 2) + "\\\n" + std::string(maxLine / 2 - 1, 'z') + "\n",
         std::string(maxLine / 2 - 12, 'x') + " " + std::string(maxLine / 2 - 1, 'z')},
    };
    std::map<std::string, std::string> expected;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string name = "case-" + std::to_string(i) + ".service";
        file("lib/" + name, cases[i].content);
        if (cases[i].content.size() > maxSentFile)
            largerThanSent.insert(name);
        expected[name] = cases[i].description.empty() ? name : cases[i].description;
    }
    const auto listed = installed();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string name = "case-" + std::to_string(i) + ".service";
        ASSERT_TRUE(listed.contains(name)) << cases[i].what;
        EXPECT_TRUE(listed.at(name) == expected[name])
            << cases[i].what << ": " << shown(listed.at(name)) << " instead of " << shown(expected[name]);
    }
}

} // namespace
