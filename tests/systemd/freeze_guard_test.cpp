// A pause never freezes what the tool needs to answer and to thaw: the unit holding this very
// process, the display server it may draw on, or polkit when it is not root. Processes are put
// into the sleeper's cgroup, where the manager takes them for the sleeper's own; a freeze that
// should not have happened is thawed by a watchdog, so that it fails the test instead of hanging it.
#include "tests/fixtures/systemd/cgroups.h"
#include "tests/fixtures/systemd/direct.h"
#include "tests/fixtures/systemd/layer.h"
#include "tests/fixtures/systemd/other_user.h"
#include "sandbox_suite.h"
#include "tests/fixtures/systemd/stand_in.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using layer::bringTo;
using layer::Service;

const std::string sleeper = "varnok-test-sleep.service";

std::string refusal(const std::string& holds) {
    return "The service does not accept this control.\nsystemd: " + sleeper + " holds " + holds +
           "; frozen, it would keep the tool from answering and from thawing it.\n";
}

// Pause of the sleeper: its error code (0: paused), and the state it is left in, running again.
struct Paused {
    DWORD error;
    std::string text;
    DWORD state;
};
Paused pauseSleeper() {
    Service service(sleeper);
    Paused paused{service.control(SERVICE_CONTROL_PAUSE), {}, 0};
    if (paused.error)
        paused.text = layer::errorText(paused.error);
    paused.state = service.state();
    if (paused.state == SERVICE_PAUSED)
        service.control(SERVICE_CONTROL_CONTINUE);
    return paused;
}

// The display variables as a test sets them, and as they were again afterwards.
class DisplayEnvironment {
public:
    explicit DisplayEnvironment(const std::map<std::string, std::string>& values) {
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"}) {
            if (const char* value = std::getenv(name))
                saved_[name] = value;
            else
                saved_[name] = std::nullopt;
            const auto set = values.find(name);
            if (set == values.end())
                unsetenv(name);
            else
                setenv(name, set->second.c_str(), 1);
        }
    }
    ~DisplayEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

struct SystemdFreezeGuards : SandboxSuite<SystemdFreezeGuards> {
    static sandbox::Options options() { return {}; }
};

TEST_F(SystemdFreezeGuards, APauseOfTheUnitHoldingThisProgramIsRefusedAndNothingFreezes) {
    bringTo(sleeper, SERVICE_RUNNING);
    {
        const cgroups::Inside inside(static_cast<pid_t>(direct::mainPid(sleeper)), 10s);
        ASSERT_EQ(inside.error(), "");
        const Paused paused = pauseSleeper();
        EXPECT_EQ(paused.error, ERROR_INVALID_SERVICE_CONTROL);
        EXPECT_EQ(paused.text, refusal("this program"));
        EXPECT_EQ(paused.state, SERVICE_RUNNING);
    }
    // Back outside, the same pause goes ahead.
    EXPECT_EQ(pauseSleeper().error, 0u);
    bringTo(sleeper, SERVICE_STOPPED);
}

TEST_F(SystemdFreezeGuards, APauseOfTheUnitHoldingTheDisplayServerIsRefused) {
    bringTo(sleeper, SERVICE_RUNNING);
    const fs::path runtime = fs::temp_directory_path() / ("varnok-display." + std::to_string(getpid()));
    fs::create_directories(runtime);
    // A display number no X server here uses: its abstract socket is free.
    const std::string display = std::to_string(6000 + getpid() % 1000);
    const std::string x11 = std::string(1, '\0') + "/tmp/.X11-unix/X" + display;
    const std::string wayland = (runtime / "wayland-varnok").string();
    const struct {
        const char* kind;
        std::map<std::string, std::string> environment;
        std::string listensOn;
        std::string holds;  // empty: the pause goes ahead
    } rows[] = {
        {"Wayland, named in the runtime folder", {{"WAYLAND_DISPLAY", "wayland-varnok"}, {"XDG_RUNTIME_DIR", runtime}},
         wayland, "the Wayland compositor of wayland-varnok"},
        {"Wayland, by its path", {{"WAYLAND_DISPLAY", wayland}}, wayland, "the Wayland compositor of " + wayland},
        {"X11", {{"DISPLAY", ":" + display}}, x11, "the X server of :" + display},
        {"X11 with a screen", {{"DISPLAY", "unix:" + display + ".0"}}, x11, "the X server of unix:" + display + ".0"},
        {"X11 over TCP: no peer to know", {{"DISPLAY", "localhost:" + display}}, x11, ""},
        {"nothing listening where the display is", {{"WAYLAND_DISPLAY", (runtime / "nobody").string()}}, wayland, ""},
    };
    const std::string unitFolder = cgroups::folderOf(static_cast<pid_t>(direct::mainPid(sleeper)));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kind);
        const auto server = stand_in::listener(row.listensOn);
        ASSERT_TRUE(server->ready());
        ASSERT_EQ(cgroups::move(server->pid(), unitFolder), "");
        const DisplayEnvironment environment(row.environment);
        const Paused paused = pauseSleeper();
        if (row.holds.empty()) {
            EXPECT_EQ(paused.error, 0u) << paused.text;
        } else {
            EXPECT_EQ(paused.error, ERROR_INVALID_SERVICE_CONTROL);
            EXPECT_EQ(paused.text, refusal(row.holds));
            EXPECT_EQ(paused.state, SERVICE_RUNNING);
        }
        fs::remove(wayland);
    }
    fs::remove_all(runtime);
    bringTo(sleeper, SERVICE_STOPPED);
}

TEST_F(SystemdFreezeGuards, APauseOfTheUnitRunningTheBusIsRefused) {
    Service bus("dbus.service");
    EXPECT_EQ(bus.control(SERVICE_CONTROL_PAUSE), ERROR_INVALID_SERVICE_CONTROL);
    EXPECT_EQ(layer::errorText(ERROR_INVALID_SERVICE_CONTROL),
              "The service does not accept this control.\nsystemd: dbus.service holds the system bus; frozen, it "
              "would keep the tool from answering and from thawing it.\n");
    EXPECT_EQ(bus.state(), SERVICE_RUNNING);
}

// Polkit decides for users other than root, on this manager's bus as on a system bus.
struct SystemdFreezeGuardsForOthers : SandboxSuite<SystemdFreezeGuardsForOthers> {
    static sandbox::Options options() {
        sandbox::Options options;
        options.otherUsers = true;
        return options;
    }
};

TEST_F(SystemdFreezeGuardsForOthers, APauseOfTheUnitRunningPolkitIsRefusedUnlessTheToolIsRoot) {
    bringTo(sleeper, SERVICE_RUNNING);
    const auto pauseAsNobody = [] {
        return other_user::asNobody([] { return std::vector<DWORD>{Service(sleeper).control(SERVICE_CONTROL_PAUSE)}; });
    };
    // No polkit on the bus is nothing to guard: the manager itself refuses the other user.
    EXPECT_EQ(pauseAsNobody(), std::vector<DWORD>{ERROR_ACCESS_DENIED});

    const auto polkit = stand_in::busNameOwner("org.freedesktop.PolicyKit1");
    ASSERT_TRUE(polkit->ready());
    ASSERT_EQ(cgroups::move(polkit->pid(), cgroups::folderOf(static_cast<pid_t>(direct::mainPid(sleeper)))), "");
    EXPECT_EQ(pauseAsNobody(), std::vector<DWORD>{ERROR_INVALID_SERVICE_CONTROL});
    EXPECT_EQ(Service(sleeper).state(), SERVICE_RUNNING);
    // Root needs no polkit to thaw.
    EXPECT_EQ(pauseSleeper().error, 0u);
    bringTo(sleeper, SERVICE_STOPPED);
}

} // namespace
