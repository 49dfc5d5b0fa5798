// Which services the unit folders make and how each is described: names, links, aliases, masks
// and drop-ins as systemd takes them (tests/systemd/differential_test.cpp holds the reader to a
// real manager).
#include "unit_folder.h"

#include "win32/systemd/unit_files/installed_services.h"

#include <chrono>
#include <thread>

#include <sys/stat.h>

namespace {

using Listing = std::map<std::string, std::string>;

using InstalledServices = UnitFolder;

TEST_F(InstalledServices, AreTheServiceFilesNotLoaded) {
    file("lib/b.service");
    file("lib/a.service");
    file("etc/a.service");
    file("lib/t@.service");
    file("lib/t@x.service");
    file("lib/s.socket");
    file("lib/b.service.d/override.conf");
    file("lib/multi-user.target.wants/w.service");
    file("lib/bad name.service");
    file("lib/@foo.service");  // no prefix: no unit name
    file("lib/running.service");
    std::filesystem::create_directories(root / "etc" / "odd.service");  // a folder, whatever its name
    ASSERT_EQ(mkfifo((root / "lib/fifo.service").c_str(), 0600), 0);  // systemd lists no FIFO
    EXPECT_EQ(installed({"etc", "missing", "lib"}, {"running.service"}),
              (Listing{{"a.service", "a.service"}, {"b.service", "b.service"}, {"t@x.service", "t@x.service"}}));
}

TEST_F(InstalledServices, DescriptionsAreReadAsSystemdReadsThem) {
    // The first folder's file wins; its drop-ins, and those of later folders, apply by file name.
    file("etc/web.service", "[Unit]\nDescription=Web from etc\n");
    file("lib/web.service", "[Unit]\nDescription=Web from lib\n");
    file("lib/db.service", "# comment\n[Unit]\n Description = Database \n[Service]\nDescription=Not this\n");
    file("lib/dropped.service", "[Unit]\nDescription=Original\n");
    file("lib/dropped.service.d/20-late.conf", "[Unit]\nDescription=From 20 in lib\n");
    file("etc/dropped.service.d/10-early.conf", "[Unit]\nDescription=From 10\n");
    file("etc/dropped.service.d/20-late.conf", "[Unit]\nDescription=From 20 in etc\n");
    file("lib/reset.service", "[Unit]\nDescription=Gone\nDescription=\n");
    file("lib/long.service", "[Unit]\nDescription=One \\\n# left out\n  two\n");
    file("lib/expand-x.service", "[Unit]\nDescription=%n is %N, %p, %j, %%\n");
    file("lib/empty.service", "");
    file("lib/hidden.service", "[Unit]\nDescription=Shown\n");
    file("lib/hidden.service.d/.10.conf", "[Unit]\nDescription=An editor's copy\n");  // a dot: none
    link("etc/masked.service", "/dev/null");
    link("etc/alias.service", root / "lib/db.service");  // an alias: the unit is db.service
    link("etc/linked.service", root / "elsewhere/linked.service");  // out of the unit folders
    file("elsewhere/linked.service", "[Unit]\nDescription=Linked in\n");
    const auto byName = installed({"etc", "missing", "lib"});
    EXPECT_EQ(byName.at("web.service"), "Web from etc");
    EXPECT_EQ(byName.at("db.service"), "Database");
    EXPECT_EQ(byName.at("dropped.service"), "From 20 in etc");
    EXPECT_EQ(byName.at("reset.service"), "reset.service");
    EXPECT_EQ(byName.at("long.service"), "One    two");
    EXPECT_EQ(byName.at("expand-x.service"), "expand-x.service is expand-x, expand-x, x, %");
    EXPECT_EQ(byName.at("empty.service"), "empty.service");
    EXPECT_EQ(byName.at("hidden.service"), "Shown");
    EXPECT_EQ(byName.at("masked.service"), "masked.service");
    EXPECT_EQ(byName.at("linked.service"), "Linked in");
    EXPECT_FALSE(byName.contains("alias.service"));
}

// As systemd 252 orders them, seen with two unit folders: each folder in turn for the drop-ins
// of the unit's names, the unit's own first, then its prefixes; last those for all services.
TEST_F(InstalledServices, DropInsOfPrefixesAndOfAllServicesApplyInSystemdsOrder) {
    const auto description = [](const std::string& text) { return "[Unit]\nDescription=" + text + "\n"; };
    file("lib/foo-bar.service", description("File"));
    file("lib/foo-bar.service.d/10.conf", description("lib foo-bar 10"));
    file("etc/foo-.service.d/10.conf", description("etc foo- 10"));  // an earlier folder first
    file("lib/x-y.service", description("File"));
    file("lib/x-.service.d/10.conf", description("lib x- 10"));
    file("etc/service.d/10.conf", description("etc all 10"));  // all services last, in any folder
    file("lib/service.d/10.conf", description("lib all 10"));
    file("lib/service.d/05.conf", description("lib all 05"));
    file("lib/plain.service", description("File"));
    file("lib/w-x@1.service", description("File"));
    file("lib/w-@.service.d/40.conf", description("lib w-@ 40"));
    file("lib/w-x@.service.d/40.conf", description("lib w-x@ 40"));  // the template before its prefix
    file("lib/a-b-c.service", description("File"));
    file("lib/a-.service.d/60.conf", description("lib a- 60"));  // a later file name last
    file("lib/a-b-.service.d/50.conf", description("lib a-b- 50"));
    const auto byName = installed({"etc", "missing", "lib"});
    EXPECT_EQ(byName.at("foo-bar.service"), "etc foo- 10");
    EXPECT_EQ(byName.at("x-y.service"), "lib x- 10");
    EXPECT_EQ(byName.at("plain.service"), "etc all 10");
    EXPECT_EQ(byName.at("w-x@1.service"), "lib w-x@ 40");
    EXPECT_EQ(byName.at("a-b-c.service"), "lib a- 60");
}

// Without drop-ins for all services each unit's own are looked for only where a folder's name
// can be one of its names: such folders apply, those of names that only look alike do not.
TEST_F(InstalledServices, DropInsOfSomeUnitsReachThoseAndNoOthers) {
    const auto description = [](const std::string& text) { return "[Unit]\nDescription=" + text + "\n"; };
    for (const char* name : {"foo.service", "foobar.service", "foo-bar.service", "foo-bar-baz.service", "other.service",
                             "w@.service", "w-x@.service", "real.service"})
        file(std::string("lib/") + name, description("File"));
    link("lib/w-x@1.service", "w-x@.service");
    link("lib/alias.service", "real.service");
    file("lib/foo-.service.d/10.conf", description("foo-"));
    file("lib/foo-bar-baz.service.d/20.conf", description("foo-bar-baz"));
    file("lib/w-@.service.d/30.conf", description("w-@"));
    file("lib/alias.service.d/40.conf", description("by its alias"));
    const std::map<std::string, std::string> expected = {
        {"foo.service", "File"},          {"foobar.service", "File"},  {"foo-bar.service", "foo-"},
        {"foo-bar-baz.service", "foo-bar-baz"}, {"other.service", "File"}, {"w-x@1.service", "w-@"},
        {"real.service", "by its alias"},
    };
    EXPECT_EQ(installed(), expected);
}

// Read side by side in shares, the services come out as one thread reads them: each once, in
// order, described alike, the masked, missing and loaded ones wherever they fall; and so they do
// when the reading begins before it is known which units are loaded.
TEST_F(InstalledServices, ReadBySeveralThreadsAsByOne) {
    for (int i = 0; i < 700; ++i) {
        const std::string name = "unit-" + std::to_string(i) + ".service";
        switch (i % 7) {
        case 0: file("lib/" + name, ""); break;                           // masked
        case 1: link("lib/" + name, root / "gone.service"); break;        // dangling: no service
        case 2: link("lib/" + name, "unit-" + std::to_string(i - 2) + ".service"); break;  // an alias
        default: file("lib/" + name, "[Unit]\nDescription=Number " + std::to_string(i) + "\n");
        }
    }
    file("lib/unit-.service.d/10.conf", "[Unit]\nDescription=By the prefix\n");
    file("lib/unit-10.service.d/10.conf", "[Unit]\nDescription=Its own\n");  // in place of the prefix's
    const win32::systemd::unit_files::InstalledUnits units({(root / "lib").string()});
    const auto loaded = [](std::string_view name) { return name.ends_with("3.service"); };
    const auto one = units.describe(loaded, 1);
    ASSERT_GT(one.size(), 400u);
    for (const unsigned threads : {2u, 3u, 8u}) {
        const auto several = units.describe(loaded, threads);
        ASSERT_EQ(several.size(), one.size()) << threads;
        for (std::size_t i = 0; i < one.size(); ++i) {
            EXPECT_EQ(several[i].name, one[i].name) << threads;
            EXPECT_EQ(several[i].description, one[i].description) << threads;
        }
    }
    // Begun before the loaded units are known, told of them at once or once it has read all.
    for (const auto wait : {std::chrono::milliseconds(0), std::chrono::milliseconds(300)}) {
        win32::systemd::unit_files::InstalledUnits::Reading reading(units, 4);
        std::this_thread::sleep_for(wait);
        const auto early = reading.finish(loaded);
        ASSERT_EQ(early.size(), one.size()) << wait.count();
        for (std::size_t i = 0; i < one.size(); ++i) {
            EXPECT_EQ(early[i].name, one[i].name) << wait.count();
            EXPECT_EQ(early[i].description, one[i].description) << wait.count();
        }
    }
    EXPECT_EQ(one.front().name, "unit-0.service");
    EXPECT_EQ(one.front().description, std::nullopt);  // masked, with a drop-in: the manager says
    const auto byName = installed();
    EXPECT_EQ(byName.at("unit-10.service"), "Its own");
    EXPECT_EQ(byName.at("unit-11.service"), "By the prefix");
    EXPECT_FALSE(byName.contains("unit-8.service"));  // dangling
}

TEST_F(InstalledServices, LinksAndAliasesListTheUnitsSystemdLoads) {
    const auto description = [](const std::string& text) { return "[Unit]\nDescription=" + text + "\n"; };
    // Out of the unit folders: a linked file, read through under the link's own name.
    file("elsewhere/realname.service", description("Real name"));
    link("lib/linked.service", root / "elsewhere/realname.service");
    link("lib/relative.service", "../elsewhere/realname.service");
    link("lib/linkdir.service", root / "elsewhere");  // a folder: systemd cannot read it
    link("lib/dangling.service", root / "nothing.service");
    // Into the unit folders: an alias, listed as the unit it names, whose drop-ins it shares.
    file("lib/c.service", description("End of chain"));
    link("lib/b.service", "c.service");
    link("lib/a.service", "b.service");
    file("lib/target.service", description("Aliased target"));
    link("lib/alias.service", "target.service");
    file("lib/alias.service.d/x.conf", description("via the alias's drop-in, %n"));
    link("lib/dangling-alias.service", "missing.service");
    link("lib/loop-1.service", "loop-2.service");
    link("lib/loop-2.service", "loop-1.service");
    // Into a folder below a unit folder: still an alias, of a name no folder has.
    file("lib/sub/insub.service", description("In sub"));
    link("lib/insub.service", "sub/insub.service");
    link("lib/other.service", "sub/insub.service");
    // Instances: one may name a template, and then is that template's instance.
    file("lib/bar@.service", description("bar template %i"));
    link("lib/foo@x.service", "bar@.service");
    file("lib/foo@.service.d/b.conf", description("foo@ drop-in of %n"));
    file("lib/x@.service", description("x template %i"));
    link("lib/y@2.service", "x@.service");
    link("lib/x@4.service", "x@3.service");  // another instance: refused, the template serves
    // Aliases systemd refuses: of another kind, of another type, not a unit name.
    link("lib/plain-to-template.service", "x@.service");
    link("lib/service-to-socket.service", "dbus.socket");
    file("lib/bad name.service", description("Bad name"));
    link("lib/to-bad-name.service", "bad name.service");
    // Masks: /dev/null, any other device node, an empty file; whether drop-ins still apply is the
    // manager's to say.
    link("lib/masked.service", "/dev/null");
    link("lib/zero.service", "/dev/zero");
    link("lib/urandom.service", "/dev/urandom");
    file("lib/empty.service", "");
    link("lib/masked-with-drop-in.service", "/dev/null");
    file("lib/masked-with-drop-in.service.d/a.conf", description("Drop-in of a masked unit"));
    EXPECT_EQ(installed(), (Listing{
                               {"bar@x.service", "foo@ drop-in of bar@x.service"},
                               {"c.service", "End of chain"},
                               {"empty.service", "empty.service"},
                               {"linkdir.service", "linkdir.service"},
                               {"linked.service", "Real name"},
                               {"masked-with-drop-in.service", askTheManager},
                               {"masked.service", "masked.service"},
                               {"relative.service", "Real name"},
                               {"target.service", "via the alias's drop-in, target.service"},
                               {"urandom.service", "urandom.service"},
                               {"x@2.service", "x template 2"},
                               {"x@4.service", "x template 4"},
                               {"zero.service", "zero.service"},
                           }));
}

TEST_F(InstalledServices, ALinkSystemdRefusesLeavesTheNameToALaterFolder) {
    link("etc/w.service", "dbus.socket");
    file("lib/w.service", "[Unit]\nDescription=From lib\n");
    link("etc/m.service", "/dev/null");
    file("lib/m.service", "[Unit]\nDescription=Hidden by the mask\n");
    EXPECT_EQ(installed({"etc", "lib"}), (Listing{{"m.service", "m.service"}, {"w.service", "From lib"}}));
}

// As on a machine whose /lib is a link to /usr/lib: a link into the folder by its other path is an
// alias all the same, and one out of the folders by a linked path stays a unit of its own.
TEST_F(InstalledServices, LinksThroughALinkedFolderAreTakenWhereTheyLead) {
    file("usr/lib/target.service", "[Unit]\nDescription=Target\n");
    file("usr/elsewhere/own.service", "[Unit]\nDescription=Own\n");
    link("lib", "usr/lib");
    link("etc/alias.service", root / "lib/target.service");
    link("etc/own.service", root / "lib/../elsewhere/own.service");
    EXPECT_EQ(installed({"etc", "usr/lib"}), (Listing{{"own.service", "Own"}, {"target.service", "Target"}}));
}

TEST_F(InstalledServices, ARefusedFileCountsUpToWhereSystemdStopped) {
    const auto description = [](const std::string& text) { return "[Unit]\nDescription=" + text + "\n"; };
    // A refused unit file: its drop-ins are not read.
    file("lib/bad-header.service", "[Unit]\nDescription=Before the bad header\n[Unit\nDescription=After\n");
    file("lib/bad-header.service.d/a.conf", description("Not applied"));
    // A refused drop-in counts up to its bad line; the drop-ins after it still apply.
    file("lib/drop-in.service", description("File"));
    file("lib/drop-in.service.d/a.conf", "[Unit]\nDescription=Before the bad line\n[Bad\nDescription=After\n");
    file("lib/drop-in-last.service", description("File"));
    file("lib/drop-in-last.service.d/a.conf", description("From a.conf"));
    file("lib/drop-in-last.service.d/b.conf", "[Unit]\nDescription=Not UTF-8 \xFF\n");
    // Drop-ins that are no files: a folder, a mask, a device that never ends.
    file("lib/odd-drop-ins.service", description("File"));
    std::filesystem::create_directories(root / "lib/odd-drop-ins.service.d/a.conf");
    link("lib/odd-drop-ins.service.d/b.conf", "/dev/zero");
    link("lib/odd-drop-ins.service.d/c.conf", "/dev/null");
    EXPECT_EQ(installed(), (Listing{
                               {"bad-header.service", "Before the bad header"},
                               {"drop-in-last.service", "From a.conf"},
                               {"drop-in.service", "Before the bad line"},
                               {"odd-drop-ins.service", "File"},
                           }));
}

TEST_F(InstalledServices, WhatOnlyTheManagerKnowsIsLeftToIt) {
    const auto description = [](const std::string& text) { return "[Unit]\nDescription=" + text + "\n"; };
    file("lib/host.service", description("On %H"));
    file("lib/overridden.service", description("On %H"));
    file("lib/overridden.service.d/a.conf", description("Plain"));
    file("lib/kept.service", description("On %H"));
    file("lib/kept.service.d/a.conf", description("Unknown %Z"));  // dropped: %H still counts
    EXPECT_EQ(installed(), (Listing{
                               {"host.service", askTheManager},
                               {"kept.service", askTheManager},
                               {"overridden.service", "Plain"},
                           }));
}

} // namespace
