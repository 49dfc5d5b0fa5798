// Where systemd 252 and 254 differ from 257 as the tool meets them: what the manager itself does on
// the release it reports, and that the tool reaches the same verdict either way. The table in
// docs/systemd-dependencies.md lists these rows.
#include "tests/fixtures/systemd/direct.h"
#include "tests/fixtures/systemd/layer.h"
#include "sandbox_suite.h"

#include "backends/systemd/manager_version.h"

#include <fstream>
#include <map>
#include <optional>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using layer::bringTo;
using win32::systemd::releaseOf;

const std::string sleeper = "varnok-test-sleep.service";
const std::string oneShot = "varnok-test-oneshot.service";  // active with no process left
const std::string masked = "varnok-masked-with-drop-in.service";

// What each release was seen to do where the backend need not know it ahead (it asks the manager,
// or checks first what the manager's answer would turn on).
struct Seen {
    bool freezesAUnitWithNoProcesses;
    bool appliesTheDropInsOfAMaskedUnit;
};
const std::map<unsigned, Seen> seenOn = {
    {252, {.freezesAUnitWithNoProcesses = false, .appliesTheDropInsOfAMaskedUnit = true}},
    {254, {.freezesAUnitWithNoProcesses = false, .appliesTheDropInsOfAMaskedUnit = true}},
    {257, {.freezesAUnitWithNoProcesses = true, .appliesTheDropInsOfAMaskedUnit = false}},
};

struct SystemdVersions : GeneratedUnitsSuite<SystemdVersions> {
    static constexpr const char* unitsName = "varnok-versions";
    static void writeUnits(const fs::path& folder) {
        fs::create_symlink("/dev/null", folder / masked);
        fs::create_directories(folder / (masked + ".d"));
        std::ofstream(folder / (masked + ".d") / "description.conf") << "[Unit]\nDescription=From the drop-in\n";
    }
    static sandbox::Options options() {
        sandbox::Options options = GeneratedUnitsSuite::options();
        options.units.push_back(VARNOK_SANDBOX_DIR "/units/test");
        return options;
    }

    void SetUp() override {
        GeneratedUnitsSuite::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        release = releaseOf(direct::managerVersion());
        ASSERT_TRUE(release) << "the manager's Version: \"" << direct::managerVersion() << "\"";
        if (const auto found = seenOn.find(*release); found != seenOn.end())
            seen = found->second;
    }

    std::optional<unsigned> release;
    std::optional<Seen> seen;
};

// What the backend does not decide by the release is checked against what was seen where it was.
#define SKIP_UNLESS_SEEN() \
    if (!seen)             \
    GTEST_SKIP() << "what systemd " << *release << " does here was not tried"

// The backend thaws a paused service before it stops it where the manager's stop would not.
TEST_F(SystemdVersions, AStopJobThawsAFrozenUnitExactlyWhereTheBackendCountsOnIt) {
    const bool thaws = win32::systemd::stopJobThaws(release);
    bringTo(sleeper, SERVICE_PAUSED);
    ASSERT_TRUE(direct::stop(sleeper));
    // Where it does not thaw, the job fails at once ("frozen"): a second is more than a stop that
    // thaws takes here.
    const bool stopped = direct::waitFor(sleeper, "inactive", thaws ? 5s : 1s);
    const std::string freezer = direct::freezerState(sleeper);
    // Either way the tool stops a paused service.
    bringTo(sleeper, SERVICE_PAUSED);
    layer::Service service(sleeper);
    EXPECT_EQ(service.control(SERVICE_CONTROL_STOP), 0u);
    EXPECT_TRUE(service.waitFor(SERVICE_STOPPED));
    // A release that was not tried is thawed first whatever its job does.
    SKIP_UNLESS_SEEN() << "; its stop job " << (stopped ? "thawed" : "did not thaw") << " the unit";
    EXPECT_EQ(stopped, thaws) << "systemd " << *release << (stopped ? " stopped it" : " did not stop it");
    if (!stopped) {
        EXPECT_EQ(freezer, "frozen");
    }
}

TEST_F(SystemdVersions, AUnitWithNoProcessesIsFrozenOnlyBySomeReleasesAndPausedByTheToolOnNone) {
    bringTo(oneShot, SERVICE_RUNNING);
    {
        layer::Service service(oneShot);
        EXPECT_EQ(service.control(SERVICE_CONTROL_PAUSE), ERROR_INVALID_SERVICE_CONTROL);
        EXPECT_EQ(layer::errorText(ERROR_INVALID_SERVICE_CONTROL),
                  "The service does not accept this control.\nsystemd: " + oneShot +
                      " has no processes to freeze or thaw.\n");
        EXPECT_EQ(service.state(), SERVICE_RUNNING);
    }
    const bool frozen = direct::freeze(oneShot);
    if (frozen) {
        EXPECT_EQ(direct::freezerState(oneShot), "frozen");
    }
    direct::thaw(oneShot);
    bringTo(oneShot, SERVICE_STOPPED);
    SKIP_UNLESS_SEEN();
    EXPECT_EQ(frozen, seen->freezesAUnitWithNoProcesses) << "systemd " << *release;
}

TEST_F(SystemdVersions, AMaskedUnitWithADropInIsListedAsTheManagerDescribesIt) {
    DWORD error = 0;
    std::optional<std::string> listed;
    for (const auto& record : layer::listServices(error))
        if (record.name == masked)
            listed = record.displayName;
    ASSERT_EQ(error, 0u);
    const std::string managers = direct::description(masked);  // loads it
    EXPECT_EQ(listed, managers);
    SKIP_UNLESS_SEEN();
    EXPECT_EQ(managers, seen->appliesTheDropInsOfAMaskedUnit ? "From the drop-in" : masked)
        << "systemd " << *release;
}

} // namespace
