// The list over the network holds what the window on that machine itself lists: every installed
// service, loaded or not (polkit.service, systemd-hostnamed.service, the disabled ones), each by
// its unit's own name.
#include "tests/remote/network_suite.h"
#include "tests/fixtures/system/probe_run.h"
#include "tests/fixtures/systemd_window/window_on_systemd.h"

namespace {

using namespace remote;
using namespace systemd_window;
using namespace std::chrono_literals;

class NetworkList : public NetworkTest {};

TEST_F(NetworkList, HoldsWhatTheWindowThereListsLoadedOrNot) {
    QServiceTool tool;
    WindowControls c(tool);
    const QStringList listed = c.names();
    // There while the window's login lasts (its user@0.service among the loaded units).
    system_sandbox::ProbeRun probe(machine().sandbox(), {"list"}, {.asUser = false});
    ASSERT_TRUE(probe.started());
    ASSERT_TRUE(probe.finish(60s)) << probe.diagnosis().toStdString();
    const QStringList there = system_sandbox::strings(probe.end().value("names"));

    for (const char* installed : {"systemd-hostnamed.service", "systemd-timedated.service", "varnok-test-idle.service"})
        EXPECT_TRUE(listed.contains(installed)) << installed;
    EXPECT_FALSE(listed.contains("sshd.service")) << "an alias is its unit";
    EXPECT_EQ(listed, there);
    EXPECT_EQ(boxes(), std::vector<std::string>{});
}

} // namespace
