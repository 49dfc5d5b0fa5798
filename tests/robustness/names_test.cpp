// Names of every byte and of the longest lengths, through the layer and the systemd backend to a
// real manager: each is refused with a code the caller can tell (1060, or 123 where the layer
// finds the name invalid), a text for it, and never a crash or a unit that is not a service.
#include "service/workers.h"
#include "tests/robustness/worker_run.h"
#include "tests/support/sim/message_boxes.h"
#include "tests/fixtures/systemd/layer.h"
#include "tests/systemd/sandbox_suite.h"
#include "winapi/seams.h"
#include "backends/systemd/bus_statistics.h"

namespace {

using namespace std::chrono_literals;

struct Name {
    std::string what;
    std::string bytes;
};

std::string printable(const std::string& bytes) {
    std::string text;
    for (const unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F) {
            text += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            text += escaped;
        }
    }
    return text;
}

// None of these is the name of a service in the sandbox.
std::vector<Name> oddNames() {
    std::vector<Name> names;
    std::string everyByte;
    for (int byte = 0x01; byte <= 0xFF; ++byte) {
        const char c = static_cast<char>(byte);
        everyByte += c;
        names.push_back({"byte alone", std::string(1, c)});
        names.push_back({"byte in a service name", "varnok-test-" + std::string(1, c) + ".service"});
        names.push_back({"byte after a service's name", "varnok-test-sleep.service" + std::string(1, c)});
    }
    names.push_back({"every byte", everyByte});
    names.push_back({"every byte as a service", everyByte.substr(0, 255 - 8) + ".service"});
    names.push_back({"256 bytes", std::string(256, 'a')});
    names.push_back({"256 bytes as a service", std::string(248, 'a') + ".service"});
    for (const char* special : {"../varnok-test-sleep.service", "/org/freedesktop/systemd1/unit/dbus_2eservice",
                                "varnok-test-sleep.service/", "*.service", "varnok-test-s?eep.service",
                                "%n.service", "varnok-test-instance@.service", "-.slice", "dbus.socket"})
        names.push_back({"a name systemd could read otherwise", special});
    return names;
}

struct RobustnessNames : SandboxSuite<RobustnessNames> {
    static sandbox::Options options() { return {}; }
};

TEST_F(RobustnessNames, EveryOddNameIsRefusedWithACodeAndAText) {
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(manager, nullptr) << GetLastError();
    for (const auto& name : oddNames()) {
        SetLastError(0);
        SC_HANDLE service = OpenServiceA(manager, name.bytes.c_str(), SERVICE_ALL_ACCESS);
        const DWORD error = GetLastError();
        EXPECT_EQ(service, nullptr) << name.what << ": " << printable(name.bytes);
        EXPECT_EQ(error, ERROR_SERVICE_DOES_NOT_EXIST) << name.what << ": " << printable(name.bytes);
        EXPECT_FALSE(layer::errorText(error).empty());
        if (service)
            CloseServiceHandle(service);
    }
    // Longer than any key name: the layer refuses it without asking the manager.
    const auto calls = win32::systemd::busCallCount();
    EXPECT_EQ(OpenServiceA(manager, std::string(257, 'a').c_str(), SERVICE_ALL_ACCESS), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
    EXPECT_EQ(win32::systemd::busCallCount(), calls);
    // The manager still answers as before.
    SC_HANDLE bus = OpenServiceA(manager, "dbus.service", SERVICE_ALL_ACCESS);
    SERVICE_STATUS status{};
    EXPECT_TRUE(QueryServiceStatus(bus, &status));
    EXPECT_EQ(status.dwCurrentState, SERVICE_RUNNING);
    CloseServiceHandle(bus);
    CloseServiceHandle(manager);
}

TEST_F(RobustnessNames, WorkersOnOddNamesEndWithNoSuchServiceOrTheBoxForAnInvalidName) {
    sim::MessageBoxes boxes;
    win32::seams::installMessageBoxHandler([&](const auto& call) { return boxes.show(call); });
    // The layer's refusals are the same for every byte: a few bytes and every long name suffice.
    const std::string tooLong(257, 'a');
    std::vector<Name> names;
    for (const auto& name : oddNames()) {
        const unsigned char byte = name.bytes.empty() ? 0 : static_cast<unsigned char>(name.bytes[0]);
        const bool singleByte = name.what.starts_with("byte");
        if (!singleByte || (name.what == "byte alone" && (byte == 0x01 || byte == '/' || byte == 0xFF)))
            names.push_back(name);
    }
    names.push_back({"257 bytes", tooLong});
    for (const auto& name : names) {
        for (const auto worker : {startServiceThread, stopServiceThread, pauseServiceThread, continueServiceThread}) {
            const auto run = robustness::runWorker(worker, name.bytes.c_str(), 10s);
            ASSERT_TRUE(run.ended && !run.terminated) << name.what << ": " << printable(name.bytes);
            EXPECT_EQ(run.exitCode, name.bytes == tooLong ? ResultReported : ResultNoSuchService)
                << name.what << ": " << printable(name.bytes);
        }
    }
    win32::seams::installMessageBoxHandler(nullptr);
    const auto shown = boxes.shown();
    ASSERT_EQ(shown.size(), 4u);  // one for each worker given the name that is too long
    for (const auto& box : shown)
        EXPECT_EQ(box.text, "The service name is invalid.\n");
}

} // namespace
