// The manager logs to a console that the script copies to console.log; a test that stops and
// continues the manager (SIGSTOP, SIGCONT) must find it logging and answering as before, never
// blocked on a console that nobody reads any more.
#include "tests/fixtures/systemd/sandbox.h"
#include "tests/support/common/eventually.h"

#include <gtest/gtest.h>

#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <signal.h>
#include <unistd.h>

namespace {

// The state letter of process `pid` ('T': stopped).
char stateOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto end = stat.rfind(") ");
    return end == std::string::npos || end + 2 >= stat.size() ? '?' : stat[end + 2];
}

// Asks the manager to reload its units, which it logs at length at debug level; true once it
// has answered, within 5 s.
bool reloads(const std::string& address) {
    sd_bus* bus = nullptr;
    sd_bus_message* call = nullptr;
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const bool answered = sd_bus_new(&bus) >= 0 && sd_bus_set_address(bus, address.c_str()) >= 0 &&
                          sd_bus_set_bus_client(bus, 1) >= 0 && sd_bus_start(bus) >= 0 &&
                          sd_bus_message_new_method_call(bus, &call, "org.freedesktop.systemd1", "/org/freedesktop/systemd1",
                                                         "org.freedesktop.systemd1.Manager", "Reload") >= 0 &&
                          sd_bus_call(bus, call, 5'000'000, &error, &reply) >= 0;
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    sd_bus_message_unref(call);
    sd_bus_flush_close_unref(bus);
    return answered;
}

TEST(SandboxConsole, AManagerStoppedAndContinuedGoesOnLoggingAndAnswering) {
    setenv("VARNOK_SANDBOX_LOG_LEVEL", "debug", 1);
    std::string error;
    bool unsupported = false;
    const auto box = sandbox::Sandbox::up({}, error, unsupported);
    unsetenv("VARNOK_SANDBOX_LOG_LEVEL");
    if (!box && unsupported)
        GTEST_SKIP() << error;
    ASSERT_TRUE(box) << error;
    const pid_t manager = box->managerPid();
    const std::string log = box->state() + "/console.log";

    ASSERT_EQ(kill(manager, SIGSTOP), 0);
    ASSERT_TRUE(sim::eventually([&] { return stateOf(manager) == 'T'; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // for whatever watches it to react
    ASSERT_EQ(kill(manager, SIGCONT), 0);

    // Well past what a terminal holds unread.
    const auto enough = std::filesystem::file_size(log) + 256 * 1024;
    for (int i = 0; i < 200 && std::filesystem::file_size(log) < enough; ++i)
        ASSERT_TRUE(reloads(box->busAddress())) << "reload " << i << " had no answer in 5 s";
    EXPECT_GE(std::filesystem::file_size(log), enough);
}

} // namespace
