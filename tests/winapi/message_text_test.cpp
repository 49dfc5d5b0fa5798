/*
 * Asks FormatMessageA for the system texts of error codes and checks which codes have one, how it
 * ends and when the manager's own reason is added to it. The tests of the texts go through textOf,
 * which copies the allocated text and frees it. The reason depends on the last error, so the order
 * of the failing call, the lookups and SetLastError matters. A last test passes a buffer of its
 * own and expects a refusal.
 */
#include "tests/support/sim/simulated_system.h"
#include "winapi/winapi.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM;

// The text FormatMessageA allocates for `code`, or nullopt when it has none.
std::optional<std::string> textOf(DWORD code) {
    LPSTR text = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument is really the address of a pointer,
    // which the call fills in; hence the cast, and a size of 0.
    const DWORD length = FormatMessageA(flags, nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                        reinterpret_cast<LPSTR>(&text), 0, nullptr);
    if (length == 0)
        return std::nullopt;
    // Copied first, because the allocated text belongs to the caller and is released with
    // LocalFree below.
    std::string result(text);
    EXPECT_EQ(length, result.size());
    LocalFree(text);
    return result;
}

TEST(MessageText, EveryCodeTheLayerProducesHasAText) {
    for (DWORD code : {ERROR_SUCCESS, ERROR_ACCESS_DENIED, ERROR_INVALID_HANDLE, ERROR_INVALID_NAME,
                       ERROR_MORE_DATA, ERROR_INSUFFICIENT_BUFFER, ERROR_INVALID_PARAMETER, ERROR_INVALID_ADDRESS,
                       ERROR_NOT_ENOUGH_MEMORY, ERROR_DEPENDENT_SERVICES_RUNNING, ERROR_INVALID_SERVICE_CONTROL,
                       ERROR_SERVICE_REQUEST_TIMEOUT, ERROR_SERVICE_ALREADY_RUNNING, ERROR_SERVICE_DISABLED,
                       ERROR_SERVICE_DOES_NOT_EXIST, ERROR_SERVICE_CANNOT_ACCEPT_CTRL, ERROR_SERVICE_NOT_ACTIVE,
                       ERROR_DATABASE_DOES_NOT_EXIST, ERROR_GEN_FAILURE, RPC_S_INVALID_NET_ADDR,
                       RPC_S_SERVER_UNAVAILABLE}) {
        const auto text = textOf(code);
        // Fatal, since the lines below dereference the text.
        ASSERT_TRUE(text) << code;
        // More than one character, so that a line break alone does not count as a text.
        EXPECT_GT(text->size(), 1u) << code;
        EXPECT_EQ(text->back(), '\n') << code;  // system texts end with a line break
    }
    EXPECT_EQ(textOf(ERROR_SERVICE_DOES_NOT_EXIST), "The service does not exist.\n");
}

TEST(MessageText, UnknownCodesHaveNone) {
    for (DWORD code : {DWORD{0xFFFFFFFF}, DWORD{12345}, DWORD{0x80000000}}) {
        // Cleared so that the error checked below can only come from this lookup.
        SetLastError(0);
        EXPECT_EQ(textOf(code), std::nullopt) << code;
        EXPECT_EQ(GetLastError(), ERROR_MR_MID_NOT_FOUND);
    }
}

TEST(MessageText, TheManagersReasonFollowsOursForTheLastError) {
    // An unreachable manager, which says why.
    sim::SimulatedSystem system;
    system.manager().refuseConnect(RPC_S_SERVER_UNAVAILABLE, "ssh: Connection refused");
    SC_HANDLE manager = OpenSCManagerA("\\\\elsewhere", nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_EQ(manager, nullptr);
    ASSERT_EQ(GetLastError(), RPC_S_SERVER_UNAVAILABLE);
    // The reason follows the text as a line of its own, with a line break added.
    EXPECT_EQ(textOf(RPC_S_SERVER_UNAVAILABLE), "The service manager cannot be reached.\nssh: Connection refused\n");
    SetLastError(RPC_S_SERVER_UNAVAILABLE);  // a plain SetLastError carries no reason
    EXPECT_EQ(textOf(RPC_S_SERVER_UNAVAILABLE), "The service manager cannot be reached.\n");
}

// Only the allocating form is supported: a caller's buffer is left as it was, and the call says so.
TEST(MessageText, RefusesACallersBuffer) {
    char buffer[128] = "untouched";
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_ACCESS_DENIED, 0, buffer, sizeof buffer,
                             nullptr),
              0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_STREQ(buffer, "untouched");
}

} // namespace
