// What another machine sends of its unit folders is taken only where it is whole and of the
// command's form: a peer that cuts it short, lies about a length or floods a text gets nothing
// read amiss (installed_services_test holds what the command sends to what the folders hold).
#include "win32/systemd/unit_files/installed_services.h"
#include "win32/systemd/unit_files/sent_folders.h"

#include <gtest/gtest.h>

#include <string>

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

} // namespace
