// A manager whose freezer is not available (cgroup v1 in view): pausing is not supported.
#include "tests/fixtures/systemd/layer.h"
#include "sandbox_suite.h"
#include "service/workers.h"
#include "tests/support/sim/message_boxes.h"

namespace {

struct SystemdNoFreezer : SandboxSuite<SystemdNoFreezer> {
    static sandbox::Options options() {
        sandbox::Options options;
        options.noFreezer = true;
        return options;
    }
};

TEST_F(SystemdNoFreezer, PauseIsNotSupportedAndTheServiceRunsOn) {
    const std::string sleeper = "varnok-test-sleep.service";
    layer::bringTo(sleeper, SERVICE_RUNNING);
    {
        layer::Service service(sleeper);
        EXPECT_EQ(service.control(SERVICE_CONTROL_PAUSE), ERROR_INVALID_SERVICE_CONTROL);
        EXPECT_EQ(service.state(), SERVICE_RUNNING);
    }
    sim::MessageBoxes boxes;
    win32::seams::installMessageBoxHandler([&](const auto& call) { return boxes.show(call); });
    HANDLE worker = CreateThread(nullptr, 0, pauseServiceThread, const_cast<char*>(sleeper.c_str()), 0, nullptr);
    EXPECT_EQ(WaitForSingleObject(worker, 10000), WAIT_OBJECT_0);
    DWORD code = STILL_ACTIVE;
    GetExitCodeThread(worker, &code);
    CloseHandle(worker);
    win32::seams::installMessageBoxHandler(nullptr);
    EXPECT_EQ(code, ResultNotSupported);
    EXPECT_TRUE(boxes.shown().empty());
    layer::bringTo(sleeper, SERVICE_STOPPED);
}

} // namespace
