// The specifiers of a description as systemd 252 expands them for a unit's name.
#include "backends/systemd/unit_files/expansion.h"

#include <gtest/gtest.h>

namespace {

using win32::systemd::unit_files::Expansion;
using win32::systemd::unit_files::expandSpecifiers;

struct Case {
    const char* text;
    const char* unit;
    Expansion::Outcome outcome;
    const char* expanded = "";
};

TEST(Specifiers, ExpandAsSystemdExpandsThem) {
    const Case cases[] = {
        {"%n|%N|%p|%P|%i|%I|%j|%J|%f", "getty@tty\\x2d1.service", Expansion::Expanded,
         "getty@tty\\x2d1.service|getty@tty\\x2d1|getty|getty|tty\\x2d1|tty-1|getty|getty|/tty-1"},
        {"%j of %p", "system-web-front.service", Expansion::Expanded, "front of system-web-front"},
        {"j %j J %J p %p P %P", "a-b\\x2dc-d@x.service", Expansion::Expanded, "j d J d p a-b\\x2dc-d P a/b-c/d"},
        {"f %f", "noinstance.service", Expansion::Expanded, "f /noinstance"},
        {"f %f", "root@-.service", Expansion::Expanded, "f /"},
        {"f %f", "path@a-b.service", Expansion::Expanded, "f /a/b"},
        {"[%i][%I]", "plain.service", Expansion::Expanded, "[][]"},
        {"%I", "nul@a\\x00b.service", Expansion::Expanded, "a"},  // a C string ends at the NUL
        {"100% %% and %", "a.service", Expansion::Expanded, "100% % and %"},
        {"%! %- %_ %\xC3\xA9", "a.service", Expansion::Expanded, "%! %- %_ %\xC3\xA9"},
        // What systemd cannot expand drops the whole assignment.
        {"%Z", "a.service", Expansion::Dropped},
        {"%5", "a.service", Expansion::Dropped},
        {"%H %Z", "a.service", Expansion::Dropped},  // dropped whatever the host is called
        {"%I", "bad@a\\xzz.service", Expansion::Dropped},
        {"%f", "slash@a-.service", Expansion::Dropped},   // "/a/": a slash at its end
        {"%f", "twice@a--b.service", Expansion::Dropped},  // "/a//b"
        {"%f", "dots@..-x.service", Expansion::Dropped},  // "/../x"
        // The machine's and the manager's own: only the manager can say.
        {"%H", "a.service", Expansion::ManagerOnly},
        {"%n on %m since %b", "a.service", Expansion::ManagerOnly},
        {"%u in %h, %t", "a.service", Expansion::ManagerOnly},
    };
    for (const Case& c : cases) {
        const Expansion expansion = expandSpecifiers(c.text, c.unit);
        EXPECT_EQ(expansion.outcome, c.outcome) << c.text << " of " << c.unit;
        if (c.outcome == Expansion::Expanded) {
            EXPECT_EQ(expansion.text, c.expanded) << c.text << " of " << c.unit;
        }
    }
}

TEST(Specifiers, AnExpansionPastALineIsDropped) {
    // 1 MiB is what systemd expands to at most.
    const std::string name = "unit.service";  // 12 bytes
    std::string atTheLimit;
    for (std::size_t i = 0; i < 1024 * 1024 / name.size(); ++i)
        atTheLimit += "%n";
    atTheLimit += std::string(1024 * 1024 % name.size(), 'x');
    EXPECT_EQ(expandSpecifiers(atTheLimit, name).outcome, Expansion::Expanded);
    EXPECT_EQ(expandSpecifiers(atTheLimit + "x", name).outcome, Expansion::Dropped);
}

} // namespace
