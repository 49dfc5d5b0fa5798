// What the backend makes of systemd's words, without a manager: errors, unit states, texts and
// names. The unit folders have tests of their own (tests/unit_files).
#include "backends/systemd/bus_error.h"
#include "backends/systemd/display_server.h"
#include "backends/systemd/freeze_guard.h"
#include "backends/systemd/latin1.h"
#include "backends/systemd/unit_names.h"
#include "backends/systemd/unit_state.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <set>
#include <vector>

namespace {

using namespace win32::systemd;

// Each kind of error reply that the manager or the bus sends, with every name it comes under: the
// callers tell the kinds apart by their codes, and every kind carries systemd's own words.
TEST(SystemdMapping, BusErrorsBecomeTheCodesCallersTellApart) {
    const struct {
        const char* kind;
        std::vector<const char*> names;
        DWORD code;
    } kinds[] = {
        {"this user may not, or polkit could not ask",
         {"org.freedesktop.DBus.Error.AccessDenied", "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired"},
         ERROR_ACCESS_DENIED},
        {"no such unit", {"org.freedesktop.systemd1.NoSuchUnit"}, ERROR_SERVICE_DOES_NOT_EXIST},
        {"a masked unit", {"org.freedesktop.systemd1.UnitMasked"}, ERROR_SERVICE_DISABLED},
        {"a unit that is not up", {"org.freedesktop.systemd1.UnitInactive"}, ERROR_SERVICE_NOT_ACTIVE},
        {"a unit busy with a job", {"org.freedesktop.systemd1.UnitBusy"}, ERROR_SERVICE_CANNOT_ACCEPT_CTRL},
        {"a request the unit does not take (no freezer, RefuseManualStart=)",
         {"org.freedesktop.DBus.Error.NotSupported", "org.freedesktop.systemd1.OnlyByDependency"},
         ERROR_INVALID_SERVICE_CONTROL},
        {"the manager's own timeout",
         {"org.freedesktop.DBus.Error.Timeout", "org.freedesktop.DBus.Error.TimedOut"},
         ERROR_SERVICE_REQUEST_TIMEOUT},
        {"no manager there to answer",
         {"org.freedesktop.DBus.Error.ServiceUnknown", "org.freedesktop.DBus.Error.NameHasNoOwner",
          "org.freedesktop.DBus.Error.NoReply", "org.freedesktop.DBus.Error.Disconnected",
          "org.freedesktop.DBus.Error.NoServer"},
         RPC_S_SERVER_UNAVAILABLE},
        {"out of memory", {"org.freedesktop.DBus.Error.NoMemory"}, ERROR_NOT_ENOUGH_MEMORY},
        {"a call the manager cannot take", {"org.freedesktop.DBus.Error.InvalidArgs"}, ERROR_INVALID_PARAMETER},
        {"anything else",
         {"org.freedesktop.systemd1.TransactionIsDestructive", "org.freedesktop.DBus.Error.Failed", "org.example.Odd",
          ""},
         ERROR_GEN_FAILURE},
    };
    std::set<DWORD> codes;
    for (const auto& k : kinds) {
        EXPECT_TRUE(codes.insert(k.code).second) << k.kind << ": a code that another kind has";
        for (const char* name : k.names) {
            const win32::Outcome outcome = fromBusError(name, "Because.");
            EXPECT_EQ(outcome.error, k.code) << k.kind << ": " << name;
            EXPECT_EQ(outcome.reason, "systemd: Because.") << name;
        }
    }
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

// A peer's message that runs on is cut where a box still fits a screen: at 4 KiB or after its
// 24th line, never inside a character, with "..." for the rest.
TEST(SystemdMapping, AReasonThatRunsOnIsCut) {
    const std::string longLine(10 << 20, 'x');
    std::string manyLines;
    for (int i = 0; i < 100; ++i)
        manyLines += "line " + std::to_string(i) + "\n";
    const std::string umlauts = std::string(4095, 'x') + "\xc3\xa4" + "more";  // an ä across the cut
    const struct {
        const char* what;
        std::string message;
        std::string reason;
    } cases[] = {
        {"a line of 10 MB", longLine, "systemd: " + std::string(4096, 'x') + "..."},
        {"a hundred lines", manyLines, "systemd: " + manyLines.substr(0, manyLines.find("\nline 24")) + "..."},
        {"a character across the cut", umlauts, "systemd: " + std::string(4095, 'x') + "..."},
        {"exactly 4 KiB", std::string(4096, 'y'), "systemd: " + std::string(4096, 'y') + "."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fromBusError("org.freedesktop.DBus.Error.Failed", c.message).reason, c.reason) << c.what;
}

// The bus's own refusal says what the policy did not allow; for a member without words of its
// own, which call it was.
TEST(SystemdMapping, ARefusalByTheBusPolicyReadsAsWhatItStopped) {
    const struct {
        const char* member;
        const char* reason;
    } cases[] = {
        {"Freeze", "systemd: The system bus's policy does not let this user pause services (systemd's Freeze), so "
                   "polkit was not asked."},
        {"Thaw", "systemd: The system bus's policy does not let this user continue services (systemd's Thaw), so "
                 "polkit was not asked."},
        {"KillUnit", "systemd: The system bus's policy does not let this user call systemd's KillUnit, so polkit was "
                     "not asked."},
    };
    for (const auto& c : cases) {
        const auto refused = fromBusPolicy(c.member);
        EXPECT_EQ(refused.error, ERROR_ACCESS_DENIED) << c.member;
        EXPECT_EQ(refused.reason, c.reason);
    }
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

// Whether systemd drops a stop or a start of the unit from its transaction, and whether a service
// in that state counts as running when a stop would take it down.
TEST(SystemdMapping, JobsThatSystemdDropsAndServicesAStopWouldTakeDown) {
    const struct {
        UnitState unit;
        bool stopRedundant;
        bool startRedundant;
        bool upOrComingUp;
    } cases[] = {
        {{"active", "", ""}, false, true, true},
        {{"active", "frozen", ""}, false, true, true},
        {{"reloading", "", ""}, false, true, true},
        {{"activating", "", "start"}, false, false, true},
        {{"deactivating", "", "stop"}, false, false, false},
        {{"active", "", "stop"}, false, false, false},  // a stop to cancel
        {{"active", "", "reload"}, false, true, true},
        {{"inactive", "", ""}, true, false, false},
        {{"failed", "", ""}, true, false, false},
        {{"inactive", "", "stop"}, true, false, false},
        {{"inactive", "", "start"}, false, false, true},  // a start to cancel
        {{"maintenance", "", ""}, false, false, false},
        {{"sleepy", "", ""}, false, false, true},  // a state this code does not know: taken to be up
    };
    for (const auto& c : cases) {
        const std::string what = c.unit.activeState + "/" + c.unit.jobType;
        EXPECT_EQ(stopIsRedundant(c.unit), c.stopRedundant) << what;
        EXPECT_EQ(startIsRedundant(c.unit), c.startRedundant) << what;
        EXPECT_EQ(isUpOrComingUp(c.unit), c.upOrComingUp) << what;
    }
}

TEST(SystemdMapping, DisplayNamesBecomeTheirLocalSockets) {
    const std::string x0 = "/tmp/.X11-unix/X0", x12 = "/tmp/.X11-unix/X12";
    const std::string abstract0 = std::string(1, '\0') + x0, abstract12 = std::string(1, '\0') + x12;
    const struct {
        const char* display;
        std::vector<std::string> sockets;
    } x11[] = {
        {":0", {abstract0, x0}},
        {":0.1", {abstract0, x0}},
        {"unix:12", {abstract12, x12}},
        {"unix/:12.0", {abstract12, x12}},
        {"/run/user/1000/x11.sock", {"/run/user/1000/x11.sock"}},
        {"localhost:0", {}},
        {"tcp/localhost:0", {}},
        {"inet6/[::1]:0", {}},
        {"host::0", {}},  // DECnet
        {"", {}},
        {":", {}},
        {":x", {}},
    };
    for (const auto& c : x11)
        EXPECT_EQ(x11Sockets(c.display), c.sockets) << c.display;
    EXPECT_EQ(waylandSocket("wayland-0", "/run/user/1000"), "/run/user/1000/wayland-0");
    EXPECT_EQ(waylandSocket("/tmp/compositor", "/run/user/1000"), "/tmp/compositor");
    EXPECT_EQ(waylandSocket("wayland-0", ""), "");  // where no client could find it
    EXPECT_EQ(waylandSocket("", "/run/user/1000"), "");
}

TEST(SystemdMapping, AFreezeIsRefusedWhenAHolderIsTheUnitOrCannotBeTold) {
    const std::string unit = "/org/freedesktop/systemd1/unit/a_2eservice";
    const std::string other = "/org/freedesktop/systemd1/unit/b_2eservice";
    const struct {
        const char* what;
        std::vector<Holder> holders;
        std::string reason;  // empty: the freeze may go ahead
    } cases[] = {
        {"nothing to check", {}, ""},
        {"held elsewhere or by nothing", {{"this program", other, ""}, {"the system bus", "", ""}}, ""},
        {"holds this program", {{"the system bus", other, ""}, {"this program", unit, ""}},
         "systemd: a.service holds this program; frozen, it would keep the tool from answering and from thawing it."},
        {"holds what lets people in", {{"this program", other, ""}, {"logind", unit, "", true}},
         "systemd: a.service holds logind; frozen, it would keep anyone from logging in to the machine."},
        {"cannot tell", {{"this program", other, ""}, {"polkit", "", "Access denied"}},
         "systemd: Cannot tell whether a.service holds polkit, so it is not frozen: Access denied."},
    };
    for (const auto& c : cases) {
        const win32::Outcome judged = judgeFreeze(c.holders, unit, "a.service");
        EXPECT_EQ(judged.error, c.reason.empty() ? ERROR_SUCCESS : ERROR_INVALID_SERVICE_CONTROL) << c.what;
        EXPECT_EQ(judged.reason, c.reason) << c.what;
    }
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

// What one handle reads, query after query: each case a sequence of unit states and the state and
// checkpoint read from each, with `started` marking where StartUnit was answered.
TEST(SystemdMapping, AHandleReadsItsOwnStartToItsEndAndCountsTheJobsQueries) {
    struct Read {
        UnitState unit;
        DWORD state;
        DWORD checkpoint;
    };
    const UnitState thawingWithoutJob{"active", "thawing", ""};
    const struct {
        const char* what;
        bool started;
        std::vector<Read> reads;
    } cases[] = {
        {"a start, its job queued, then up",
         true,
         {{{"inactive", "running", "start"}, SERVICE_START_PENDING, 1},
          {{"activating", "running", "start"}, SERVICE_START_PENDING, 2},
          {{"active", "running", ""}, SERVICE_RUNNING, 0}}},
        // systemd's thaw of a stop while frozen, not yet seen to its end when the unit came up.
        {"a start after a stop while frozen",
         true,
         {{{"inactive", "thawing", "start"}, SERVICE_START_PENDING, 1},
          {thawingWithoutJob, SERVICE_START_PENDING, 2},
          {thawingWithoutJob, SERVICE_START_PENDING, 3},
          {{"active", "running", ""}, SERVICE_RUNNING, 0}}},
        {"a thaw once the start is over is a continue",
         true,
         {{{"active", "running", ""}, SERVICE_RUNNING, 0}, {thawingWithoutJob, SERVICE_CONTINUE_PENDING, 0}}},
        {"a start that fails ends it",
         true,
         {{{"activating", "running", "start"}, SERVICE_START_PENDING, 1},
          {{"failed", "thawing", ""}, SERVICE_STOPPED, 0},
          {thawingWithoutJob, SERVICE_CONTINUE_PENDING, 0}}},
        {"without a start of its own, thawing is a continue", false, {{thawingWithoutJob, SERVICE_CONTINUE_PENDING, 0}}},
        {"a job's queries count; a pending state without one does not",
         false,
         {{{"deactivating", "running", "stop"}, SERVICE_STOP_PENDING, 1},
          {{"deactivating", "running", "stop"}, SERVICE_STOP_PENDING, 2},
          {{"activating", "running", ""}, SERVICE_START_PENDING, 2},
          {{"inactive", "running", ""}, SERVICE_STOPPED, 0},
          {{"inactive", "running", "start"}, SERVICE_START_PENDING, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StatusReader reader;
        if (c.started)
            reader.started();
        for (std::size_t i = 0; i < c.reads.size(); ++i) {
            const Read& read = c.reads[i];
            const SERVICE_STATUS status = reader.read(read.unit);
            EXPECT_EQ(status.dwCurrentState, read.state) << "read " << i;
            EXPECT_EQ(status.dwCheckPoint, read.checkpoint) << "read " << i;
        }
    }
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

} // namespace
