// The list of services from a real manager: loaded and installed ones, described, sorted, and
// read with a fixed number of bus calls however many units there are.
#include "tests/fixtures/systemd/layer.h"
#include "tests/fixtures/systemd/manager_view.h"
#include "sandbox_suite.h"
#include "backends/systemd/bus_statistics.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

namespace {

namespace fs = std::filesystem;
using win32::systemd::busCallCount;
using win32::systemd::busRoundTripCount;

struct Listed {
    std::string displayName;
    SERVICE_STATUS status;
};

// EnumServicesStatusA as the window calls it, with a block that is surely large enough.
std::vector<std::pair<std::string, Listed>> enumerate() {
    DWORD error = 0;
    std::vector<std::pair<std::string, Listed>> listed;
    for (auto& record : layer::listServices(error))
        listed.push_back({std::move(record.name), {std::move(record.displayName), record.status}});
    EXPECT_EQ(error, 0u);
    return listed;
}

// The service files of a unit folder, templates left out.
std::vector<std::string> serviceFilesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".service") && !name.ends_with("@.service"))
            names.push_back(name);
    }
    return names;
}

struct SystemdEnumeration : SandboxSuite<SystemdEnumeration> {
    static sandbox::Options options() { return {}; }
};

TEST_F(SystemdEnumeration, ListsLoadedAndInstalledServicesSortedWithoutTemplates) {
    const auto listed = enumerate();
    ASSERT_FALSE(listed.empty());
    const std::map<std::string, Listed> byName(listed.begin(), listed.end());

    // Every test unit, loaded or not, is there; the template is not.
    for (const auto& name : serviceFilesIn(VARNOK_SANDBOX_DIR "/units/test"))
        EXPECT_TRUE(byName.contains(name)) << name;
    EXPECT_TRUE(byName.contains("dbus.service"));
    for (const auto& [name, record] : listed) {
        EXPECT_TRUE(name.ends_with(".service")) << name;
        EXPECT_EQ(name.find("@.service"), std::string::npos) << name;
        EXPECT_EQ(record.status.dwServiceType, SERVICE_WIN32_OWN_PROCESS) << name;
    }
    EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end(),
                               [](const auto& a, const auto& b) { return a.first < b.first; }));
    EXPECT_EQ(byName.size(), listed.size()) << "a service is listed twice";

    // Loaded and running since the sandbox came up.
    const auto& early = byName.at("varnok-test-early.service");
    EXPECT_EQ(early.displayName, "Test service started with the sandbox");
    EXPECT_EQ(early.status.dwCurrentState, SERVICE_RUNNING);
    // Never loaded before: described all the same, in Latin-1.
    const auto& idle = byName.at("varnok-test-idle.service");
    EXPECT_EQ(idle.displayName, "Idle test service: Gr\xFC\xDF" "e ?");
    EXPECT_EQ(idle.status.dwCurrentState, SERVICE_STOPPED);
}

TEST_F(SystemdEnumeration, ListsAFrozenServiceAsActive) {
    layer::bringTo("varnok-test-sleep.service", SERVICE_PAUSED);
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    std::vector<ENUM_SERVICE_STATUSA> block(1 << 16);
    DWORD needed = 0, count = 0, resume = 0;
    ASSERT_TRUE(EnumServicesStatusA(manager, SERVICE_WIN32, SERVICE_INACTIVE, block.data(),
                                    static_cast<DWORD>(block.size() * sizeof block[0]), &needed, &count, &resume));
    CloseServiceHandle(manager);
    for (DWORD i = 0; i < count; ++i)
        EXPECT_STRNE(block[i].lpServiceName, "varnok-test-sleep.service");
    layer::bringTo("varnok-test-sleep.service", SERVICE_STOPPED);
}

TEST_F(SystemdEnumeration, OpeningAndQueryingTakeAtMostThreeRoundTrips) {
    const auto calls = busCallCount();
    const auto trips = busRoundTripCount();
    layer::Service service("varnok-test-early.service");
    ASSERT_TRUE(service) << service.error();
    EXPECT_EQ(service.state(), SERVICE_RUNNING);
    EXPECT_LE(busRoundTripCount() - trips, 3u);
    EXPECT_GT(busCallCount(), calls);
}

// A unit the manager has not loaded is loaded by every call that names it and unloaded between
// two calls, which at 10,000 units costs the manager milliseconds each time: opening reads the
// load state and the state in one call, the freezer's only for a unit that is up, and the query
// right after is answered from that; the next one asks again.
TEST_F(SystemdEnumeration, OpeningReadsTheStateTheQueryRightAfterGives) {
    struct Case {
        const char* unit;
        DWORD state;
        std::uint64_t calls;  // to open and query
    };
    const Case cases[] = {
        {"varnok-test-idle.service", SERVICE_STOPPED, 1},
        {"varnok-test-early.service", SERVICE_RUNNING, 2},
        {"varnok-test-sleep.service", SERVICE_PAUSED, 2},
    };
    for (const Case& c : cases) {
        layer::bringTo(c.unit, c.state);
        const auto calls = busCallCount();
        const auto trips = busRoundTripCount();
        layer::Service service(c.unit);
        ASSERT_TRUE(service) << c.unit << ": " << service.error();
        EXPECT_EQ(service.state(), c.state) << c.unit;
        EXPECT_EQ(busCallCount() - calls, c.calls) << c.unit;
        EXPECT_EQ(busRoundTripCount() - trips, c.calls) << c.unit;
        const auto asked = busCallCount();
        EXPECT_EQ(service.state(), c.state) << c.unit;
        EXPECT_EQ(busCallCount() - asked, c.calls) << c.unit << ": the second query asks the manager";
    }
    layer::bringTo("varnok-test-sleep.service", SERVICE_STOPPED);
}

TEST_F(SystemdEnumeration, AQueryAfterAWhileSeesWhatChangedSinceOpening) {
    const std::string unit = "varnok-test-sleep.service";
    layer::bringTo(unit, SERVICE_STOPPED);
    layer::Service watched(unit);
    ASSERT_TRUE(watched) << watched.error();
    {
        layer::Service starter(unit);
        ASSERT_EQ(starter.start(), 0u);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const DWORD state = watched.state();
    EXPECT_TRUE(state == SERVICE_START_PENDING || state == SERVICE_RUNNING) << state;
    layer::bringTo(unit, SERVICE_STOPPED);
}

// A manager with many more units than the test set: the same calls, in the same round trips.
struct SystemdManyUnits : GeneratedUnitsSuite<SystemdManyUnits> {
    static constexpr int generated = 1000;
    static constexpr const char* unitsName = "varnok-many-units";
    static void writeUnits(const fs::path& folder) {
        for (int i = 0; i < generated; ++i) {
            std::ofstream(folder / ("varnok-many-" + std::to_string(i) + ".service"))
                << "[Unit]\nDescription=Generated " << i << "\n[Service]\nExecStart=/bin/sleep infinity\n";
        }
    }
};

// How many units the manager has loaded.
std::uint32_t loadedUnits() {
    sd_bus* bus = nullptr;
    std::uint32_t count = 0;
    if (sd_bus_open_system(&bus) >= 0)
        sd_bus_get_property_trivial(bus, "org.freedesktop.systemd1", "/org/freedesktop/systemd1",
                                    "org.freedesktop.systemd1.Manager", "NNames", nullptr, 'u', &count);
    sd_bus_close_unref(bus);
    return count;
}

TEST_F(SystemdManyUnits, TakeTheSameCallsAsAFewAndLoadNone) {
    const auto before = loadedUnits();
    const auto calls = busCallCount();
    const auto trips = busRoundTripCount();
    const auto listed = enumerate();
    EXPECT_LE(busCallCount() - calls, 4u);
    EXPECT_LE(busRoundTripCount() - trips, 2u);
    // Units loaded only to be described would be unloaded again one by one, each unload going
    // over its whole slice: seconds of a manager that answers nobody.
    EXPECT_EQ(loadedUnits(), before);
    const auto generatedListed = std::count_if(listed.begin(), listed.end(), [](const auto& record) {
        return record.first.starts_with("varnok-many-");
    });
    EXPECT_EQ(generatedListed, generated);
}

// Descriptions of units not loaded, with drop-ins for one service, for a prefix of its name
// ("app-.service.d"), for its template, and for all services ("service.d"): what the list reads
// from the files is what the manager says once it has loaded them.
struct SystemdDropIns : GeneratedUnitsSuite<SystemdDropIns> {
    static constexpr const char* unitsName = "varnok-drop-ins";
    static void writeUnits(const fs::path& folder) {
        const auto write = [&](const fs::path& path, const std::string& description, bool service = false) {
            fs::create_directories((folder / path).parent_path());
            std::ofstream(folder / path) << "[Unit]\nDescription=" << description << "\n"
                                         << (service ? "[Service]\nExecStart=/bin/sleep infinity\n" : "");
        };
        for (const char* name : {"plain", "solo", "app-web", "app-db", "app-web-front", "apple", "worker@one",
                                 "job-x@a", "masked-dropin"})
            write(std::string(name) + ".service", std::string("File of ") + name, true);
        write("worker@.service", "Template of %i", true);
        write("service.d/10-common.conf", "All services 10");
        write("solo.service.d/10-common.conf", "Solo 10");  // hides the one for all services
        write("app-web.service.d/10-common.conf", "App web 10");
        write("app-db.service.d/15-own.conf", "App db 15");
        write("app-.service.d/20-prefix.conf", "Prefix app- 20");
        write("app-web-.service.d/20-prefix.conf", "Prefix app-web- 20");  // hides the one of app-
        write("worker@.service.d/30-template.conf", "Template 30");
        write("job-.service.d/30-prefix.conf", "Prefix job- 30");  // by way of the template job-x@
        fs::create_directories(folder / "masked-dropin.service.d");
        fs::create_symlink("/dev/null", folder / "masked-dropin.service.d/10-common.conf");
        write("masked-dropin.service.d/.99-hidden.conf", "Hidden");  // a dot: no drop-in
    }
};

// The Description of `name` as the manager has it, loading the unit for it.
std::string managerDescription(const std::string& name) {
    const auto unit = manager_view::Manager().load(name);
    return unit ? unit->description : "(not read)";
}

TEST_F(SystemdDropIns, DescriptionsReadFromTheFilesAreTheManagersOwn) {
    const auto listed = enumerate();
    const std::map<std::string, Listed> byName(listed.begin(), listed.end());
    const std::map<std::string, std::string> expected{
        {"plain.service", "All services 10"},
        {"solo.service", "Solo 10"},
        {"apple.service", "All services 10"},
        {"app-web.service", "Prefix app- 20"},
        {"app-db.service", "Prefix app- 20"},
        {"app-web-front.service", "Prefix app-web- 20"},
        {"worker@one.service", "Template 30"},
        {"job-x@a.service", "Prefix job- 30"},
        {"masked-dropin.service", "File of masked-dropin"},
    };
    for (const auto& [name, description] : expected) {
        ASSERT_TRUE(byName.contains(name)) << name;
        EXPECT_EQ(byName.at(name).displayName, description) << name;
    }
    // Read before the manager loads them; then every service listed, as the manager has it.
    for (const auto& [name, record] : listed)
        EXPECT_EQ(record.displayName, managerDescription(name)) << name;
}

} // namespace
