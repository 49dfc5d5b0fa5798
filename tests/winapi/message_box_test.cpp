// MessageBoxA with the real helper process (offscreen: nobody can dismiss it) and without one.
#include "service/worker_result.h"
#include "tests/support/child_processes.h"
#include "tests/support/common/eventually.h"
#include "winapi/seams.h"
#include "winapi/winapi.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <cstdlib>

#include <sys/types.h>

namespace {

using namespace std::chrono_literals;

// The button becomes the thread's exit code, which lets the test tell a box that was answered from
// a thread that was terminated.
DWORD WINAPI showsBox(LPVOID) {
    return static_cast<DWORD>(MessageBoxA(nullptr, "A box nobody closes", "Caption", MB_OK | MB_ICONEXCLAMATION));
}

class MessageBox : public testing::Test {
protected:
    // The real helper shows its box where nobody can close it, whatever display the run has.
    void SetUp() override { setenv("QT_QPA_PLATFORM", "offscreen", 1); }
    // The helper set by a test is process-wide, so it is cleared here before it can reach the next
    // test.
    void TearDown() override { win32::seams::setMessageBoxHelper({}); }
};

TEST_F(MessageBox, TerminationKillsTheHelperAndEndsTheThread) {
    // With no child at the start, the one counted below can only be the helper.
    ASSERT_TRUE(sim::childProcesses().empty());
    HANDLE thread = CreateThread(nullptr, 0, showsBox, nullptr, 0, nullptr);
    ASSERT_TRUE(sim::eventually([] { return sim::childProcesses().size() == 1; })) << "the helper did not start";
    // Still open after a while: the helper really shows a box and waits.
    std::this_thread::sleep_for(300ms);
    // A timeout of 0 only polls: WAIT_TIMEOUT means that the thread is still inside MessageBoxA.
    ASSERT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(TerminateThread(thread, terminatedExitCode));
    // The long limit keeps a hang from blocking the run, while the stricter bound on the time is
    // checked separately below.
    ASSERT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1000ms);  // meant to be well under 100 ms
    EXPECT_TRUE(sim::childProcesses().empty()) << "the helper was left behind";
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, terminatedExitCode);
    CloseHandle(thread);
}

TEST_F(MessageBox, WithoutAHelperTheTextGoesToStandardError) {
    win32::seams::setMessageBoxHelper("/nonexistent/varnok-message-box");
    testing::internal::CaptureStderr();
    const int button = MessageBoxA(nullptr, "The service does not exist.\n", "Error", MB_OK);
    // The text's own line break is kept and another is added after it, hence the two at the end.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "winapi_tests: cannot show a message box: /nonexistent/varnok-message-box: No such file or directory\n"
              "Error: The service does not exist.\n\n");
    EXPECT_EQ(button, 0);
}

TEST_F(MessageBox, AHelperThatCrashesCountsAsNone) {
    const auto script = std::filesystem::temp_directory_path() / "varnok-crashing-helper";
    {
        std::ofstream file(script);
        // The script reads all its input before it kills itself, so the crash comes after the text
        // was handed over and not in the middle of writing it. SIGSEGV is the signal 11 of the
        // message below.
        file << "#!/bin/sh\ncat >/dev/null\nkill -SEGV $$\n";
    }
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    win32::seams::setMessageBoxHelper(script.string());
    testing::internal::CaptureStderr();
    const int button = MessageBoxA(nullptr, "text", "caption", MB_OK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "winapi_tests: cannot show a message box: " + script.string() + " ended by signal 11\ncaption: text\n");
    // 0 is no button's value; it is how MessageBoxA reports failure.
    EXPECT_EQ(button, 0);
    EXPECT_TRUE(sim::childProcesses().empty());
    std::filesystem::remove(script);
}

TEST_F(MessageBox, TheHelperReceivesCaptionTextAndStyle) {
    // A stand-in helper that writes what it was given and answers with a button other than IDOK.
    const auto dir = std::filesystem::temp_directory_path() / ("varnok-helper-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto script = dir / "helper";
    const auto received = dir / "received";
    {
        std::ofstream file(script);
        // The first argument, the style, is written as a line, and standard input is appended to
        // it unchanged. The exit status 2 is what MessageBoxA must return.
        file << "#!/bin/sh\necho \"$1\" > '" << received.string() << "'\ncat >> '" << received.string()
             << "'\nexit 2\n";
    }
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    win32::seams::setMessageBoxHelper(script.string());
    // Each part would suffer on a careless way to the helper: the leading dash if taken for an
    // option, the quotes and $() in a shell, and the byte E9, which is not valid UTF-8 here, in a
    // conversion.
    const std::string text = "-platform xcb\n\"quoted\" $(not run) \xE9";
    EXPECT_EQ(MessageBoxA(nullptr, text.c_str(), "Error", MB_OK | MB_ICONEXCLAMATION), 2);
    std::ifstream file(received, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    // 48 is MB_OK (0) with MB_ICONEXCLAMATION (0x30). A NUL parts caption and text, so line breaks
    // in the text cannot be mistaken for the border.
    EXPECT_EQ(content.str(), "48\nError" + std::string(1, '\0') + text);
    std::filesystem::remove_all(dir);
}

} // namespace
