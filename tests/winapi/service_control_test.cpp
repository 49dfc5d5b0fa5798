// The service control functions on the simulated manager: handles, names and the
// enumeration's buffer contract.
#include "tests/support/sim/simulated_system.h"
#include "winapi/winapi.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <string>
#include <vector>

namespace {

// A record copied out of the buffer, with strings in place of pointers, so that whole listings can
// be compared by value and outlive the block they came from.
struct Listed {
    std::string name, displayName;
    DWORD state;
    bool operator==(const Listed&) const = default;
};

// Reads only the first `count` records: the block is usually larger, and what lies behind them is
// text or unused space. The text pointers must still be valid here.
std::vector<Listed> recordsIn(const std::vector<ENUM_SERVICE_STATUSA>& block, DWORD count) {
    std::vector<Listed> listed;
    for (DWORD i = 0; i < count; ++i)
        listed.push_back({block[i].lpServiceName, block[i].lpDisplayName, block[i].ServiceStatus.dwCurrentState});
    return listed;
}

// A vector of records rather than of bytes, so that the buffer is aligned for them. The size is
// rounded up to whole records: were a record 48 bytes, 100 bytes would give (100 + 47) / 48 = 3
// records. The tests still pass the call the byte size they asked for, not the rounded one.
std::vector<ENUM_SERVICE_STATUSA> blockOf(std::size_t bytes) {
    return std::vector<ENUM_SERVICE_STATUSA>((bytes + sizeof(ENUM_SERVICE_STATUSA) - 1) /
                                             sizeof(ENUM_SERVICE_STATUSA));
}

// Bytes a record and its two texts take.
DWORD bytesFor(const std::string& name, const std::string& displayName) {
    // The 2 is for the NULs that end the two texts. Alpha with "Alpha service" thus takes a record
    // and 5 + 13 + 2 = 20 bytes.
    return static_cast<DWORD>(sizeof(ENUM_SERVICE_STATUSA) + name.size() + displayName.size() + 2);
}

// Opens a manager handle on a simulated system with three Win32 services and a driver. The system
// is declared before the handle because opening the handle already connects to it.
class ServiceControl : public testing::Test {
protected:
    // Beta is given no state and is listed as stopped. The driver is there to be left out of the
    // SERVICE_WIN32 listings.
    sim::SimulatedSystem system{{
        {.name = "Alpha", .displayName = "Alpha service", .state = SERVICE_RUNNING},
        {.name = "Beta", .displayName = "Beta service"},
        {.name = "Gamma", .displayName = "Gamma", .state = SERVICE_PAUSED},
        {.name = "Driver", .displayName = "A driver", .type = SERVICE_KERNEL_DRIVER},
    }};
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);

    // Runs before the members are destroyed, so the handle is closed while the system still
    // exists. A test that closes the handle itself has to set it to null.
    void TearDown() override { CloseServiceHandle(manager); }
};

TEST_F(ServiceControl, ABufferThatHoldsAllGetsEveryWin32Record) {
    auto block = blockOf(4096);
    // The two 99s show that the call really writes its results, a 0 included. The resume handle
    // must begin at 0 to start from the first service.
    DWORD needed = 99, count = 99, resume = 0;
    ASSERT_TRUE(EnumServicesStatusA(manager, SERVICE_WIN32, SERVICE_STATE_ALL, block.data(), 4096, &needed, &count,
                                    &resume));
    EXPECT_EQ(recordsIn(block, count), (std::vector<Listed>{{"Alpha", "Alpha service", SERVICE_RUNNING},
                                                            {"Beta", "Beta service", SERVICE_STOPPED},
                                                            {"Gamma", "Gamma", SERVICE_PAUSED}}));
    EXPECT_EQ(needed, 0u);
    EXPECT_EQ(resume, 0u);
    // The texts lie in the caller's buffer, behind the records.
    const auto* begin = reinterpret_cast<const char*>(block.data());
    for (DWORD i = 0; i < count; ++i) {
        // No text may begin before the end of the last record, or it would overlap the array.
        EXPECT_GE(block[i].lpServiceName, begin + count * sizeof(ENUM_SERVICE_STATUSA));
        EXPECT_LT(block[i].lpDisplayName, begin + 4096);
    }
}

TEST_F(ServiceControl, TheStateFilterSelects) {
    auto block = blockOf(4096);
    DWORD needed, count, resume = 0;
    ASSERT_TRUE(EnumServicesStatusA(manager, SERVICE_WIN32, SERVICE_INACTIVE, block.data(), 4096, &needed, &count,
                                    &resume));
    EXPECT_EQ(recordsIn(block, count), (std::vector<Listed>{{"Beta", "Beta service", SERVICE_STOPPED}}));
    // The finished listing left the resume handle at 0, so this call starts a new enumeration.
    // Active means not stopped: Alpha, which runs, and Gamma, which is paused, make 2.
    ASSERT_TRUE(EnumServicesStatusA(manager, SERVICE_WIN32, SERVICE_ACTIVE, block.data(), 4096, &needed, &count,
                                    &resume));
    EXPECT_EQ(count, 2u);
}

TEST_F(ServiceControl, ASmallBufferIsContinuedWithTheResumeHandle) {
    // Room for Alpha and Beta, not Gamma.
    const DWORD size = bytesFor("Alpha", "Alpha service") + bytesFor("Beta", "Beta service") + 4;
    auto block = blockOf(size);
    DWORD needed = 0, count = 0, resume = 0;
    ASSERT_FALSE(EnumServicesStatusA(manager, SERVICE_WIN32, SERVICE_STATE_ALL, block.data(), size, &needed, &count,
                                     &resume));
    EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
    EXPECT_EQ(count, 2u);
    // What is still to come, not the size of the whole listing.
    EXPECT_EQ(needed, bytesFor("Gamma", "Gamma"));
    // The index of the next record: 0 and 1 were delivered, so the next call begins with 2.
    EXPECT_EQ(resume, 2u);
    auto seen = recordsIn(block, count);

    auto rest = blockOf(needed);
    // `needed` is both the size and an output. The size is passed by value, so overwriting the
    // variable during the call does not change it. The resume handle goes in unchanged from the
    // first call.
    ASSERT_TRUE(EnumServicesStatusA(manager, SERVICE_WIN32, SERVICE_STATE_ALL, rest.data(), needed, &needed, &count,
                                    &resume));
    for (const auto& record : recordsIn(rest, count))
        seen.push_back(record);
    EXPECT_EQ(seen, (std::vector<Listed>{{"Alpha", "Alpha service", SERVICE_RUNNING},
                                         {"Beta", "Beta service", SERVICE_STOPPED},
                                         {"Gamma", "Gamma", SERVICE_PAUSED}}));
    EXPECT_EQ(resume, 0u);
}

TEST_F(ServiceControl, ASizeQueryAndTheSizedCallSeeOneListing) {
    DWORD needed = 0, count = 99, resume = 0;
    // A null buffer of size 0 is a pure size query: it fails with ERROR_MORE_DATA, delivers no
    // record and reports the bytes for all three services.
    ASSERT_FALSE(
        EnumServicesStatusA(manager, SERVICE_WIN32, SERVICE_STATE_ALL, nullptr, 0, &needed, &count, &resume));
    EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(needed, bytesFor("Alpha", "Alpha service") + bytesFor("Beta", "Beta service") + bytesFor("Gamma", "Gamma"));
    system.manager().remove("Beta");  // changes nothing for the call that follows the size query
    auto block = blockOf(needed);
    ASSERT_TRUE(EnumServicesStatusA(manager, SERVICE_WIN32, SERVICE_STATE_ALL, block.data(), needed, &needed, &count,
                                    &resume));
    // Beta is still among them: the listing made for the size query is delivered, so a size once
    // reported stays right for the call that uses it.
    EXPECT_EQ(count, 3u);
    // Both calls together asked the manager once.
    EXPECT_EQ(system.manager().count("EnumServicesStatus"), 1);
    // A new enumeration lists afresh.
    auto again = blockOf(4096);
    // The held listing was used up by the call that delivered it in full, so this one asks the
    // manager again and no longer finds Beta.
    ASSERT_TRUE(EnumServicesStatusA(manager, SERVICE_WIN32, SERVICE_STATE_ALL, again.data(), 4096, &needed, &count,
                                    &resume));
    EXPECT_EQ(count, 2u);
}

TEST(ServiceControlListing, AHeldListingServesOnlyTheHandleAndFilterItWasMadeFor) {
    // A size query for the stopped Win32 services is held for the call that follows it; Beta is
    // removed meanwhile, so a listing made afresh no longer has it.
    struct Case {
        // One second call after the size query: its filter, whether it uses the other handle, and
        // the names it must deliver. `what` only labels a failure.
        const char* what;
        DWORD type;
        DWORD state;
        bool otherHandle;
        std::vector<std::string> names;
    };
    // Only the first row repeats handle, type and state, and so still gets Beta from the held
    // listing. Each other row differs in one of them and is listed afresh. The last one gets
    // nothing, since Beta was the only stopped Win32 service.
    const Case cases[] = {
        {"the same call again", SERVICE_WIN32, SERVICE_INACTIVE, false, {"Beta"}},
        {"the running ones", SERVICE_WIN32, SERVICE_ACTIVE, false, {"Alpha"}},
        {"all states", SERVICE_WIN32, SERVICE_STATE_ALL, false, {"Alpha"}},
        {"drivers", SERVICE_KERNEL_DRIVER, SERVICE_INACTIVE, false, {"Driver"}},
        {"another handle", SERVICE_WIN32, SERVICE_INACTIVE, true, {}},
    };
    for (const Case& c : cases) {
        // A system for each case, since every case removes Beta and leaves a listing behind.
        sim::SimulatedSystem system{{
            {.name = "Alpha", .displayName = "Alpha", .state = SERVICE_RUNNING},
            {.name = "Beta", .displayName = "Beta"},
            {.name = "Driver", .displayName = "Driver", .type = SERVICE_KERNEL_DRIVER},
        }};
        SC_HANDLE first = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        SC_HANDLE other = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        DWORD needed = 0, count = 0, resume = 0;
        ASSERT_FALSE(EnumServicesStatusA(first, SERVICE_WIN32, SERVICE_INACTIVE, nullptr, 0, &needed, &count, &resume));
        ASSERT_EQ(GetLastError(), ERROR_MORE_DATA);
        system.manager().remove("Beta");

        auto block = blockOf(4096);
        // A resume handle of 0 makes this the start of an enumeration, as a caller would make it
        // after a size query.
        resume = 0;
        EXPECT_TRUE(EnumServicesStatusA(c.otherHandle ? other : first, c.type, c.state, block.data(), 4096, &needed,
                                        &count, &resume))
            << c.what;
        std::vector<std::string> names;
        for (const auto& record : recordsIn(block, count))
            names.push_back(record.name);
        EXPECT_EQ(names, c.names) << c.what;
        // Both handles are closed before the system they were opened on goes at the end of the
        // round.
        CloseServiceHandle(first);
        CloseServiceHandle(other);
    }
}

TEST_F(ServiceControl, ABufferNotAlignedForTheRecordsGetsThemAll) {
    constexpr DWORD size = 4096;
    // The extra bytes make room for the shift: the buffer begins one byte in and still has its
    // full 4096 bytes within the storage.
    std::vector<char> storage(size + alignof(ENUM_SERVICE_STATUSA));
    char* const start = storage.data() + 1;  // malloc aligns for any record; one byte on, not
    DWORD needed = 0, count = 0, resume = 0;
    ASSERT_TRUE(EnumServicesStatusA(manager, SERVICE_WIN32, SERVICE_STATE_ALL,
                                    reinterpret_cast<LPENUM_SERVICE_STATUSA>(start), size, &needed, &count, &resume));
    std::vector<std::string> names;
    for (DWORD i = 0; i < count; ++i) {
        ENUM_SERVICE_STATUSA record;
        // Copied out, because reading a record through a misaligned pointer is undefined
        // behaviour. The texts need no such care, as chars have no alignment.
        std::memcpy(&record, start + i * sizeof record, sizeof record);
        names.push_back(std::string(record.lpServiceName) + "/" + record.lpDisplayName);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha/Alpha service", "Beta/Beta service", "Gamma/Gamma"}));
}

TEST_F(ServiceControl, Latin1NamesKeepEveryByte) {
    std::string name;
    // The 128 bytes from 0x80 to 0xFF, which are all negative where char is signed. An int counts
    // them, since an unsigned char could never exceed 0xFF and the loop would not end.
    for (int byte = 0x80; byte <= 0xFF; ++byte)
        name += static_cast<char>(byte);
    system.manager().add({.name = name, .displayName = "high " + name});
    auto block = blockOf(8192);
    DWORD needed, count, resume = 0;
    ASSERT_TRUE(EnumServicesStatusA(manager, SERVICE_WIN32, SERVICE_STATE_ALL, block.data(), 8192, &needed, &count,
                                    &resume));
    ASSERT_EQ(count, 4u);
    // Index 3, behind Alpha, Beta and Gamma: the driver is filtered out and takes no place.
    EXPECT_EQ(std::string(block[3].lpServiceName), name);
    EXPECT_EQ(std::string(block[3].lpDisplayName), "high " + name);
    // The name must also find the service on the way in, not only come out whole in the listing.
    SC_HANDLE service = OpenServiceA(manager, name.c_str(), SERVICE_ALL_ACCESS);
    EXPECT_NE(service, nullptr);
    CloseServiceHandle(service);
}

TEST_F(ServiceControl, NamesAreCheckedBeforeTheManagerIsAsked) {
    struct Case {
        const char* name;
        DWORD error;
    };
    // One character over the 256 that Windows allows in a service name.
    const std::string tooLong(257, 'x');
    for (const Case& c : {Case{"", ERROR_INVALID_NAME}, Case{tooLong.c_str(), ERROR_INVALID_NAME},
                          Case{nullptr, ERROR_INVALID_ADDRESS}, Case{"Unknown", ERROR_SERVICE_DOES_NOT_EXIST}}) {
        SetLastError(0);
        EXPECT_EQ(OpenServiceA(manager, c.name, SERVICE_ALL_ACCESS), nullptr);
        EXPECT_EQ(GetLastError(), c.error) << (c.name ? c.name : "(null)");
    }
    // Of the four names only "Unknown" reached the manager; the others were refused before. The
    // first call is the fixture's own.
    EXPECT_EQ(system.manager().calls(), (std::vector<std::string>{"OpenSCManager", "OpenService Unknown"}));
}

TEST_F(ServiceControl, ClosedAndNullHandlesAreInvalid) {
    SC_HANDLE service = OpenServiceA(manager, "Alpha", SERVICE_ALL_ACCESS);
    ASSERT_NE(service, nullptr);
    ASSERT_TRUE(CloseServiceHandle(service));
    SC_HANDLE closedManager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_TRUE(CloseServiceHandle(closedManager));
    SERVICE_STATUS status;
    DWORD needed, count, resume = 0;
    // A handle that was valid once and one that never was must fail alike.
    for (SC_HANDLE handle : {service, SC_HANDLE{}}) {
        SetLastError(0);
        EXPECT_FALSE(QueryServiceStatus(handle, &status));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_FALSE(StartServiceA(handle, 0, nullptr));
        EXPECT_FALSE(ControlService(handle, SERVICE_CONTROL_STOP, &status));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_FALSE(CloseServiceHandle(handle));
    }
    // The closed service handle is tried here too, where a manager handle is expected.
    for (SC_HANDLE handle : {closedManager, SC_HANDLE{}, service}) {
        SetLastError(0);
        EXPECT_EQ(OpenServiceA(handle, "Alpha", SERVICE_ALL_ACCESS), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_FALSE(EnumServicesStatusA(handle, SERVICE_WIN32, SERVICE_STATE_ALL, nullptr, 0, &needed, &count,
                                         &resume));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
    // A handle of another kind is not a service handle, and stays open.
    HANDLE notAThread = reinterpret_cast<HANDLE>(manager);
    EXPECT_FALSE(CloseHandle(notAThread));
    EXPECT_NE(OpenServiceA(manager, "Alpha", SERVICE_ALL_ACCESS), nullptr);
}

TEST_F(ServiceControl, AServiceHandleOutlivesItsManagerHandle) {
    SC_HANDLE service = OpenServiceA(manager, "Alpha", SERVICE_ALL_ACCESS);
    ASSERT_TRUE(CloseServiceHandle(manager));
    // Keeps TearDown from closing the same handle a second time.
    manager = nullptr;
    SERVICE_STATUS status{};
    ASSERT_TRUE(QueryServiceStatus(service, &status));
    EXPECT_EQ(status.dwCurrentState, SERVICE_RUNNING);
    CloseServiceHandle(service);
}

TEST_F(ServiceControl, AnUnreachableManagerGivesNoHandleAndItsReason) {
    system.manager().refuseConnect(RPC_S_SERVER_UNAVAILABLE, "systemd: no bus");
    SetLastError(0);
    // The fixture's handle was opened before the refusal was set, so only this new open meets it.
    EXPECT_EQ(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS), nullptr);
    EXPECT_EQ(GetLastError(), RPC_S_SERVER_UNAVAILABLE);
}

} // namespace

namespace {

// Every handle on another machine shares one connection while any of them is open: a connection
// there costs a handshake (over ssh a third of a second).
TEST_F(ServiceControl, HandlesOnAnotherMachineShareOneConnectionWhileAnyIsOpen) {
    auto& simulated = system.manager();
    // The later counts are relative to this one, so the fixture's connection does not matter to
    // them.
    const int here = simulated.openConnections();  // the fixture's own handle
    SC_HANDLE first = OpenSCManagerA("\\\\admin@server", nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE second = OpenSCManagerA("admin@server", nullptr, SC_MANAGER_ALL_ACCESS);  // the same machine
    SC_HANDLE other = OpenSCManagerA("\\\\other", nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_TRUE(first && second && other);
    // The connection is shared, the handles are not: each can be closed without closing the other.
    EXPECT_NE(first, second);
    EXPECT_EQ(simulated.count("OpenSCManager admin@server"), 1);
    EXPECT_EQ(simulated.count("OpenSCManager other"), 1);
    // One connection for the two handles on admin@server and one for the other machine.
    EXPECT_EQ(simulated.openConnections(), here + 2);

    // A service handle keeps the connection as well.
    SC_HANDLE service = OpenServiceA(second, "Alpha", SERVICE_ALL_ACCESS);
    ASSERT_NE(service, nullptr);
    CloseServiceHandle(first);
    CloseServiceHandle(second);
    CloseServiceHandle(other);
    // The connection to the other machine went with its only handle. The one to admin@server is
    // now held by the service handle alone, though both manager handles are closed.
    EXPECT_EQ(simulated.openConnections(), here + 1);
    SERVICE_STATUS status{};
    EXPECT_TRUE(QueryServiceStatus(service, &status));
    CloseServiceHandle(service);
    EXPECT_EQ(simulated.openConnections(), here);

    // Once none is open, the next handle connects again.
    SC_HANDLE again = OpenSCManagerA("\\\\admin@server", nullptr, SC_MANAGER_ALL_ACCESS);
    // The connect at the start and this one.
    EXPECT_EQ(simulated.count("OpenSCManager admin@server"), 2);
    CloseServiceHandle(again);
    // The calls that name a machine are not counted under the bare name.
    EXPECT_EQ(simulated.count("OpenSCManager"), 1);  // this machine's only by the fixture
}

TEST_F(ServiceControl, AConnectToAnotherMachineThatFailedIsMadeAgainNextTime) {
    auto& simulated = system.manager();
    simulated.refuseConnect(RPC_S_SERVER_UNAVAILABLE, "ssh: Connection refused");
    SetLastError(0);
    EXPECT_EQ(OpenSCManagerA("\\\\server", nullptr, SC_MANAGER_ALL_ACCESS), nullptr);
    EXPECT_EQ(GetLastError(), RPC_S_SERVER_UNAVAILABLE);
    // An error of 0 lets connects succeed again.
    simulated.refuseConnect(0);
    SC_HANDLE reached = OpenSCManagerA("\\\\server", nullptr, SC_MANAGER_ALL_ACCESS);
    EXPECT_NE(reached, nullptr);
    CloseServiceHandle(reached);
    // Both attempts reached the manager: the failure was not kept as the answer for this machine.
    EXPECT_EQ(simulated.count("OpenSCManager server"), 2);
}

// Two threads that open the same machine at once make one connection: the second waits for the
// first's, which takes a while (a handshake), and shares it.
TEST_F(ServiceControl, AConnectUnderWayIsWaitedForNotMadeTwice) {
    auto& simulated = system.manager();
    std::mutex mutex;
    std::condition_variable changed;
    bool connecting = false, released = false;
    // Holds the first connect open until the test releases it. The mutex guards both flags, and
    // one condition variable serves both directions: "connecting" to the test, "released" back to
    // the hook.
    simulated.onConnect([&] {
        std::unique_lock lock(mutex);
        connecting = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
    });
    SC_HANDLE first = nullptr, second = nullptr;
    std::thread opener([&] { first = OpenSCManagerA("\\\\server", nullptr, SC_MANAGER_ALL_ACCESS); });
    {
        // The second thread is started only once the first is known to be inside its connect;
        // otherwise either of them might be the one that connects.
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return connecting; });
    }
    std::thread another([&] { second = OpenSCManagerA("server", nullptr, SC_MANAGER_ALL_ACCESS); });
    // Should the second thread be slower than this, it finds the finished connection, still held
    // by `first`, and the count stays 1. A slow machine therefore cannot make the test fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // well into its wait
    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    opener.join();
    another.join();
    // The hook refers to locals of this test, while the system lives on until the fixture is
    // destroyed.
    simulated.onConnect(nullptr);
    EXPECT_TRUE(first && second);
    EXPECT_EQ(simulated.count("OpenSCManager server"), 1);
    CloseServiceHandle(first);
    CloseServiceHandle(second);
}

// "\\" and an empty name are this machine, as no name is.
TEST_F(ServiceControl, AnEmptyMachineNameIsThisMachine) {
    // The second name is two backslashes with nothing behind them.
    for (LPCSTR name : {"", "\\\\"}) {
        SC_HANDLE here = OpenSCManagerA(name, nullptr, SC_MANAGER_ALL_ACCESS);
        EXPECT_NE(here, nullptr) << name;
        CloseServiceHandle(here);
    }
    // The fixture's call and one for each name: handles on this machine do not share a connection
    // as those on another machine do.
    EXPECT_EQ(system.manager().count("OpenSCManager"), 3);
}

} // namespace
