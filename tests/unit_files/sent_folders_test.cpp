// What another machine sends of its unit folders is taken only where it is whole and of the
// command's form: a peer that cuts it short, lies about a length or floods a text gets nothing
// read amiss (installed_services_test holds what the command sends to what the folders hold).
#include "backends/systemd/unit_files/installed_services.h"
#include "backends/systemd/unit_files/sent_folders.h"

#include <gtest/gtest.h>

#include <string>

#include <zlib.h>

namespace {

using namespace win32::systemd::unit_files;
using namespace std::string_literals;

// One folder with one unit file, as the command prints it.
const std::string folder = "D/lib\0/usr/lib\0"s;
const std::string entry = "Rff/lib/a.service\0\0"s;
std::string text(const std::string& lines, const std::string& status = "0") {
    return "F14 /lib/a.service\n" + lines + "E" + status + "\n";
}
const std::string description = "6 [Unit]\n16 Description=Sent\n";

std::string described(const std::string& sent) {
    const auto folders = SentFolders::parse(sent);
    if (!folders)
        return "(not whole)";
    const auto services = InstalledUnits(folders).describe([](std::string_view) { return false; });
    return services.size() == 1 ? services.front().description.value_or("(ask the manager)") : "(none)";
}

TEST(SentFolders, AreTakenOnlyWhereWholeAndOfTheCommandsForm) {
    struct Case {
        const char* what;
        std::string sent;
        std::string description;
    };
    const Case cases[] = {
        {"whole", folder + entry + text(description) + ".\n", "Sent"},
        {"its canonical folder in the search path", "D/lib\0/lib\0"s + entry + text(description) + ".\n", "Sent"},
        {"a file that could not be read to its end", folder + entry + text(description, "-1") + ".\n",
         "(ask the manager)"},
        {"a file too large to be sent", folder + entry + ".\n", "(ask the manager)"},
        {"an empty file, a mask", folder + entry + text("") + ".\n", "a.service"},
        {"a text larger than was asked for",
         folder + entry + text("6 [Unit]\n" + std::to_string(2 * maxSentFile) + " " +
                               std::string(2 * maxSentFile, 'x') + "\n") + ".\n",
         "(ask the manager)"},
        {"no last line", folder + entry + text(description), "(not whole)"},
        {"cut in a record", folder + "Rff/lib/a.ser"s, "(not whole)"},
        {"cut in a text", folder + entry + "F14 /lib/a.service\n6 [Un"s, "(not whole)"},
        {"a length past the end", folder + entry + "F99999999999 /lib/a.service\n"s + ".\n", "(not whole)"},
        {"a length that is no number", folder + entry + "F-1 x\n"s + ".\n", "(not whole)"},
        {"an unknown record", folder + "X\n.\n"s, "(not whole)"},
        {"something after the last line", folder + entry + ".\nmore"s, "(not whole)"},
        {"a folder that is not absolute", "Dlib\0\0.\n"s, "(not whole)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(described(c.sent), c.description) << c.what;
}

// gzip's form of `text`, as the command's gzip sends it.
std::string gzipped(const std::string& text) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&z, text.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

TEST(SentOutput, IsTakenCompressedOrAsItStandsAndOnlyWhole) {
    const std::string whole = folder + entry + text(description) + ".\n";
    const std::string compressed = gzipped(whole);
    // Far more inflated than one piece of it, which comes at once.
    std::string large = folder;
    for (int i = 0; i < 20000; ++i)
        large += "Rff/lib/" + std::to_string(i) + ".service\0\0"s;
    large += ".\n";
    struct Case {
        const char* what;
        std::string sent;
        std::size_t limit;
        bool formed, isWhole;
        std::size_t piece = 3;  // bytes at a time, as a slow link may deliver them: the mark too comes split
        std::string text = "";
    };
    const Case cases[] = {
        {"compressed, far larger inflated, in one piece", gzipped(large), 1 << 20, true, true, 1 << 20, large},
        {"as it stands", whole, 1024, true, true},
        {"compressed", compressed, 1024, true, true},
        {"as it stands, cut short", whole.substr(0, whole.size() - 1), 1024, true, false},
        {"compressed, cut short before its end", compressed.substr(0, compressed.size() - 4), 1024, true, false},
        {"compressed, without its last line", gzipped(folder + entry), 1024, true, false},
        {"something after the compressed stream", compressed + "x", 1024, false, false},
        {"no stream after gzip's mark", "\x1f\x8b\x08\x00 not deflate at all"s, 1024, false, false},
        {"longer than its limit as it stands", whole, whole.size() - 1, false, false},
        {"inflated past its limit", gzipped(std::string(1 << 20, '\0') + ".\n"), 1 << 16, false, false},
    };
    for (const Case& c : cases) {
        SentOutput output(c.limit);
        bool formed = true;
        for (std::size_t at = 0; at < c.sent.size() && formed; at += c.piece)
            formed = output.append(std::string_view(c.sent).substr(at, c.piece));
        EXPECT_EQ(formed, c.formed) << c.what;
        EXPECT_EQ(output.whole(), c.isWhole) << c.what;
        if (c.isWhole) {
            EXPECT_TRUE(output.text() == (c.text.empty() ? whole : c.text)) << c.what;
        }
    }
}

} // namespace
