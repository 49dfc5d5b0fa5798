// What the backend makes of systemd's words, without a manager: errors, unit states, texts,
// names and unit folders.
#include "win32/systemd/bus_error.h"
#include "win32/systemd/latin1.h"
#include "win32/systemd/unit_description.h"
#include "win32/systemd/unit_files.h"
#include "win32/systemd/unit_names.h"
#include "win32/systemd/unit_state.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

namespace {

using namespace win32::systemd;

TEST(SystemdMapping, BusErrorsBecomeTheCodesCallersTellApart) {
    const struct {
        const char* name;
        DWORD code;
    } cases[] = {
        {"org.freedesktop.DBus.Error.AccessDenied", ERROR_ACCESS_DENIED},
        {"org.freedesktop.DBus.Error.InteractiveAuthorizationRequired", ERROR_ACCESS_DENIED},
        {"org.freedesktop.systemd1.NoSuchUnit", ERROR_SERVICE_DOES_NOT_EXIST},
        {"org.freedesktop.systemd1.UnitMasked", ERROR_SERVICE_DISABLED},
        {"org.freedesktop.systemd1.UnitInactive", ERROR_SERVICE_NOT_ACTIVE},
        {"org.freedesktop.systemd1.UnitBusy", ERROR_SERVICE_CANNOT_ACCEPT_CTRL},
        {"org.freedesktop.DBus.Error.NotSupported", ERROR_INVALID_SERVICE_CONTROL},
        {"org.freedesktop.DBus.Error.Timeout", ERROR_SERVICE_REQUEST_TIMEOUT},
        {"org.freedesktop.DBus.Error.NameHasNoOwner", RPC_S_SERVER_UNAVAILABLE},
        {"org.freedesktop.DBus.Error.ServiceUnknown", RPC_S_SERVER_UNAVAILABLE},
        {"org.freedesktop.DBus.Error.NoReply", RPC_S_SERVER_UNAVAILABLE},
        {"org.freedesktop.DBus.Error.Disconnected", RPC_S_SERVER_UNAVAILABLE},
        {"org.freedesktop.systemd1.OnlyByDependency", ERROR_GEN_FAILURE},
        {"org.freedesktop.systemd1.TransactionIsDestructive", ERROR_GEN_FAILURE},
        {"", ERROR_GEN_FAILURE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fromBusError(c.name, "Because.").error, c.code) << c.name;
}

TEST(SystemdMapping, ReasonsReadAsSystemdsOwnSentence) {
    EXPECT_EQ(fromBusError("org.freedesktop.systemd1.NoSuchUnit", "Unit foo.service not found.").reason,
              "systemd: Unit foo.service not found.");
    EXPECT_EQ(fromBusError("org.example.Odd", "").reason, "systemd: org.example.Odd.");  // no message: the name
    const auto lost = fromErrno(-ECONNRESET, "The connection to the system bus broke");
    EXPECT_EQ(lost.error, RPC_S_SERVER_UNAVAILABLE);
    EXPECT_EQ(lost.reason, "systemd: The connection to the system bus broke: Connection reset by peer.");
    EXPECT_EQ(fromErrno(-ENOENT, "x").error, RPC_S_SERVER_UNAVAILABLE);
    EXPECT_EQ(fromErrno(-EACCES, "x").error, ERROR_ACCESS_DENIED);
    EXPECT_EQ(fromErrno(-ETIMEDOUT, "x").error, ERROR_SERVICE_REQUEST_TIMEOUT);
    EXPECT_EQ(fromErrno(-EINVAL, "x").error, ERROR_GEN_FAILURE);
}

TEST(SystemdMapping, UnitStatesBecomeServiceStates) {
    const struct {
        UnitState unit;
        DWORD state;
    } cases[] = {
        {{"active", "running", ""}, SERVICE_RUNNING},
        {{"reloading", "running", ""}, SERVICE_RUNNING},
        {{"active", "frozen", ""}, SERVICE_PAUSED},
        {{"active", "freezing", ""}, SERVICE_PAUSE_PENDING},
        {{"active", "thawing", ""}, SERVICE_CONTINUE_PENDING},
        {{"active", "", ""}, SERVICE_RUNNING},  // freezer not read (enumeration)
        {{"active", "running", "stop"}, SERVICE_STOP_PENDING},
        {{"active", "frozen", "stop"}, SERVICE_STOP_PENDING},
        {{"active", "running", "start"}, SERVICE_RUNNING},
        {{"activating", "running", "start"}, SERVICE_START_PENDING},
        {{"activating", "running", ""}, SERVICE_START_PENDING},  // e.g. waiting to restart
        {{"deactivating", "running", "stop"}, SERVICE_STOP_PENDING},
        {{"deactivating", "thawing", ""}, SERVICE_STOP_PENDING},
        {{"inactive", "running", ""}, SERVICE_STOPPED},
        {{"failed", "running", ""}, SERVICE_STOPPED},
        // Right after StartUnit, before the job runs.
        {{"inactive", "running", "start"}, SERVICE_START_PENDING},
        {{"failed", "running", "restart"}, SERVICE_START_PENDING},
        {{"inactive", "running", "stop"}, SERVICE_STOP_PENDING},
        {{"maintenance", "running", ""}, SERVICE_STOPPED},
        {{"sleepy", "running", ""}, 0u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(serviceState(c.unit), c.state)
            << c.unit.activeState << "/" << c.unit.freezerState << "/" << c.unit.jobType;
}

TEST(SystemdMapping, PendingStatesCarryTheCheckpointAndAShortHint) {
    const auto starting = serviceStatus({"inactive", "running", "start"}, 7);
    EXPECT_EQ(starting.dwServiceType, SERVICE_WIN32_OWN_PROCESS);
    EXPECT_EQ(starting.dwCheckPoint, 7u);
    EXPECT_EQ(starting.dwWaitHint, pendingWaitHint);
    const auto running = serviceStatus({"active", "running", ""}, 7);
    EXPECT_EQ(running.dwServiceType, SERVICE_WIN32_OWN_PROCESS);
    EXPECT_EQ(running.dwCheckPoint, 0u);
    EXPECT_EQ(running.dwWaitHint, 0u);
}

TEST(SystemdMapping, DescriptionsBecomeLatin1) {
    EXPECT_EQ(latin1FromUtf8("plain"), "plain");
    EXPECT_EQ(latin1FromUtf8("Gr\xC3\xBC\xC3\x9F" "e"), "Gr\xFC\xDF" "e");  // Grüße
    EXPECT_EQ(latin1FromUtf8("5 \xE2\x82\xAC"), "5 ?");                     // the euro sign has no Latin-1
    EXPECT_EQ(latin1FromUtf8("\xF0\x9F\x98\x80!"), "?!");                   // nor has an emoji
    EXPECT_EQ(latin1FromUtf8("bad \xFF\xC3"), "bad ??");                    // not UTF-8 at all, or cut short
    EXPECT_EQ(latin1FromUtf8("\xC0\x80"), "??");                            // an overlong NUL stays no NUL
    // Cut after whole characters, however many bytes each takes.
    EXPECT_EQ(latin1FromUtf8("a\xC3\xBC\xE2\x82\xAC" "b", 3), "a\xFC?");
    EXPECT_EQ(latin1FromUtf8("ab", 0), "");
    EXPECT_EQ(latin1FromUtf8("ab", 5), "ab");
}

TEST(SystemdMapping, ServiceNames) {
    EXPECT_TRUE(isServiceName("ssh.service"));
    EXPECT_TRUE(isServiceName("getty@tty1.service"));
    EXPECT_FALSE(isServiceName("getty@.service"));
    EXPECT_TRUE(isTemplateName("getty@.service"));
    EXPECT_FALSE(isServiceName("dbus.socket"));
    EXPECT_FALSE(isServiceName(".service"));
    EXPECT_FALSE(isServiceName("ssh"));
    EXPECT_TRUE(isValidUnitName("sys-devices-x\\x2dy.service"));
    EXPECT_FALSE(isValidUnitName("two words.service"));
    EXPECT_FALSE(isValidUnitName("caf\xE9.service"));
    EXPECT_FALSE(isValidUnitName(std::string(250, 'a') + ".service"));
    EXPECT_EQ(unitObjectPath("dbus.service"), "/org/freedesktop/systemd1/unit/dbus_2eservice");
    EXPECT_EQ(unitObjectPath("my-app.service"), "/org/freedesktop/systemd1/unit/my_2dapp_2eservice");
}

// Unit folders made for one test, removed after it.
class SystemdUnitFiles : public testing::Test {
protected:
    std::filesystem::path root;
    void SetUp() override {
        char folder[] = "/tmp/varnok-units.XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        root = folder;
    }
    void TearDown() override { std::filesystem::remove_all(root); }
    void file(const std::filesystem::path& path, const std::string& text = "[Unit]\n") {
        std::filesystem::create_directories((root / path).parent_path());
        std::ofstream(root / path) << text;
    }
    void link(const std::filesystem::path& path, const std::filesystem::path& target) {
        std::filesystem::create_directories((root / path).parent_path());
        std::filesystem::create_symlink(target, root / path);
    }
    std::map<std::string, std::string> installed(const std::set<std::string>& loaded = {}) {
        std::map<std::string, std::string> byName;
        for (const auto& service : installedServices({(root / "etc").string(), (root / "missing").string(),
                                                      (root / "lib").string()},
                                                     [&](const std::string& name) { return loaded.contains(name); }))
            byName.emplace(service.name, service.description);
        return byName;
    }
};

TEST_F(SystemdUnitFiles, InstalledServicesAreTheServiceFilesNotLoaded) {
    file("lib/b.service");
    file("lib/a.service");
    file("etc/a.service");
    file("lib/t@.service");
    file("lib/t@x.service");
    file("lib/s.socket");
    file("lib/b.service.d/override.conf");
    file("lib/multi-user.target.wants/w.service");
    file("lib/bad name.service");
    file("lib/running.service");
    std::filesystem::create_directories(root / "etc" / "odd.service");  // a folder, whatever its name
    EXPECT_EQ(installed({"running.service"}),
              (std::map<std::string, std::string>{{"a.service", "a.service"}, {"b.service", "b.service"},
                                                   {"t@x.service", "t@x.service"}}));
}

TEST_F(SystemdUnitFiles, DescriptionsAreReadAsSystemdReadsThem) {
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
    link("etc/alias.service", root / "lib/db.service");    // an alias: the unit is db.service
    link("etc/linked.service", root / "lib/elsewhere/linked.service");
    file("lib/elsewhere/linked.service", "[Unit]\nDescription=Linked in\n");
    const auto byName = installed();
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
TEST_F(SystemdUnitFiles, DropInsOfPrefixesAndOfAllServicesApplyInSystemdsOrder) {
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
    const auto byName = installed();
    EXPECT_EQ(byName.at("foo-bar.service"), "etc foo- 10");
    EXPECT_EQ(byName.at("x-y.service"), "lib x- 10");
    EXPECT_EQ(byName.at("plain.service"), "etc all 10");
    EXPECT_EQ(byName.at("w-x@1.service"), "lib w-x@ 40");
    EXPECT_EQ(byName.at("a-b-c.service"), "lib a- 60");
}

TEST(SystemdMapping, SpecifiersOfTheUnitName) {
    EXPECT_EQ(expandSpecifiers("%n|%N|%p|%P|%i|%I|%j|%J|%f", "getty@tty\\x2d1.service"),
              "getty@tty\\x2d1.service|getty@tty\\x2d1|getty|getty|tty\\x2d1|tty-1|getty|getty|/tty-1");
    EXPECT_EQ(expandSpecifiers("%j of %p, %H stays", "system-web-front.service"),
              "front of system-web-front, %H stays");
    EXPECT_EQ(expandSpecifiers("100%", "a.service"), "100%");
}

} // namespace
