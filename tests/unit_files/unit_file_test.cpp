// Unit files opened and read as systemd does, with bounded memory and time whatever they are:
// links to devices that never end, sparse files of gigabytes, FIFOs.
#include "unit_folder.h"

#include "win32/systemd/unit_files/unit_file.h"

#include <chrono>
#include <fstream>
#include <future>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using win32::systemd::unit_files::maxFileBytes;
using win32::systemd::unit_files::maxLine;
using win32::systemd::unit_files::UnitFile;

using UnitFiles = UnitFolder;

// The lines of a file, "|" after each, and how the reading ended.
std::string linesOf(const std::string& path) {
    UnitFile file(path);
    std::string lines;
    for (;;) {
        std::string_view line;
        switch (file.next(line)) {
        case UnitFile::Read::Line: lines.append(line).append("|"); break;
        case UnitFile::Read::End: return lines;
        case UnitFile::Read::TooLong: return lines + "(too long)";
        case UnitFile::Read::Failed: return lines + "(failed)";
        }
    }
}

TEST_F(UnitFiles, SplitLinesAsSystemdDoes) {
    const struct {
        std::string content;
        const char* lines;
    } cases[] = {
        {"a\nb\n", "a|b|"},
        {"a\nb", "a|b|"},
        {"a\rb\r", "a|b|"},
        {"a\r\nb", "a|b|"},
        {"a\n\rb", "a|b|"},  // one break, either order
        {"a\n\nb", "a||b|"},
        {"a\r\rb", "a||b|"},
        {"a\r\n\r\nb", "a||b|"},
        {std::string("a\0b", 3), "a|b|"},
        {std::string("a\n\0b", 4), "a|b|"},  // a NUL may close a break
        {std::string("a\0\nb", 4), "a||b|"},  // but nothing follows a NUL in one
        {std::string("\0\0", 2), "||"},
        {"\n", "|"},
        {"", ""},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto path = root / ("case-" + std::to_string(i));
        file(path.filename(), cases[i].content);
        EXPECT_EQ(linesOf(path), cases[i].lines) << i;
    }
}

TEST_F(UnitFiles, ReadALineUpToTheLimitAndNoFurther) {
    file("short", std::string(maxLine - 1, 'x') + "\nnext");
    file("long", "first\n" + std::string(maxLine, 'x') + "\nnext");
    EXPECT_EQ(linesOf((root / "short").string()), std::string(maxLine - 1, 'x') + "|next|");
    EXPECT_EQ(linesOf((root / "long").string()), "first|(too long)");
}

TEST_F(UnitFiles, AreOfTheKindSystemdTakesThemFor) {
    file("regular", "[Unit]\n");
    file("empty", "");
    link("null", "/dev/null");
    link("zero", "/dev/zero");
    link("dangling", root / "nothing");
    std::filesystem::create_directories(root / "folder");
    ASSERT_EQ(mkfifo((root / "fifo").c_str(), 0600), 0);
    const struct {
        const char* name;
        UnitFile::Kind kind;
    } cases[] = {
        {"regular", UnitFile::Kind::Regular}, {"empty", UnitFile::Kind::Masked},
        {"null", UnitFile::Kind::Masked},     {"zero", UnitFile::Kind::Masked},
        {"dangling", UnitFile::Kind::Missing}, {"missing", UnitFile::Kind::Missing},
        {"folder", UnitFile::Kind::Other},    {"fifo", UnitFile::Kind::Other},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UnitFile((root / c.name).string()).kind(), c.kind) << c.name;
}

// Creates a sparse file of `size` bytes that begins with `start`.
void sparseFile(const std::filesystem::path& path, const std::string& start, off_t size) {
    std::ofstream(path, std::ios::binary) << start;
    ASSERT_EQ(truncate(path.c_str(), size), 0);
}

TEST_F(UnitFiles, WithoutEndDoNotHoldTheListingUp) {
    link("lib/zero.service", "/dev/zero");
    link("lib/urandom.service", "/dev/urandom");
    file("lib/zero-drop-in.service", "[Unit]\nDescription=File\n");
    link("lib/zero-drop-in.service.d/a.conf", "/dev/zero");
    std::filesystem::create_directories(root / "lib");
    sparseFile(root / "lib/sparse.service", "", off_t{4} << 30);  // 4 GiB of NULs: empty lines
    sparseFile(root / "lib/described-sparse.service", "[Unit]\nDescription=Sparse\n", off_t{4} << 30);
    // A read from the bound's start on: the same line, refused as long, from what was read.
    sparseFile(root / "lib/long-line.service", "[Unit]\nDescription=Long line\nX=", off_t{64} << 20);
    {
        std::ofstream huge(root / "lib/long-line.service", std::ios::binary | std::ios::in);
        huge.seekp(100);
        huge << std::string(2 * maxLine, 'y');
    }
    file("lib/plain.service", "[Unit]\nDescription=Plain\n");
    largerThanSent = {"described-sparse.service", "long-line.service", "sparse.service"};

    // On a thread of its own, so that a listing that does not end fails the test instead of
    // hanging it (the thread is then left to the process's end).
    auto listing = std::async(std::launch::async, [this] { return installed(); });
    ASSERT_EQ(listing.wait_for(60s), std::future_status::ready) << "the listing did not end";
    EXPECT_EQ(listing.get(), (std::map<std::string, std::string>{
                                 {"described-sparse.service", "Sparse"},
                                 {"long-line.service", "Long line"},
                                 {"plain.service", "Plain"},
                                 {"sparse.service", "sparse.service"},
                                 {"urandom.service", "urandom.service"},
                                 {"zero-drop-in.service", "File"},
                                 {"zero.service", "zero.service"},
                             }));
}

TEST_F(UnitFiles, PastTheBoundAreReadNoFurther) {
    // The description after the bound is not seen; systemd would read on.
    std::filesystem::create_directories(root / "lib");
    sparseFile(root / "lib/beyond.service", "[Unit]\nDescription=Within\n", static_cast<off_t>(maxFileBytes));
    {
        std::ofstream beyond(root / "lib/beyond.service", std::ios::binary | std::ios::app);
        beyond << "\nDescription=Beyond\n";
    }
    largerThanSent = {"beyond.service"};
    EXPECT_EQ(installed(), (std::map<std::string, std::string>{{"beyond.service", "Within"}}));
}

} // namespace
