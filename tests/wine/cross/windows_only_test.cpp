// What the Windows manager does and Wine's does not: run everywhere, skipped with the reason
// where the manager shows that it lacks the behaviour, never passed with a looser expectation.
#include "listing_checks.h"
#include "test_service_modes.h"
#include "worker_checks.h"

namespace {

// Windows fills at most this much per EnumServicesStatusA call; a larger set is read in pages.
constexpr DWORD largestBlockBytes = 256 * 1024;

// Why the manager does not page EnumServicesStatusA from a resume handle as Windows does (a block
// too small for the set gets the records that fit, written, and a resume handle past them);
// empty when it does.
std::string whyNoPaging() {
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE);
    std::vector<ENUM_SERVICE_STATUSA> block(8);  // a few records and their texts, not the whole set
    const auto bytes = static_cast<DWORD>(block.size() * sizeof block[0]);
    DWORD needed = 0;
    DWORD count = 0;
    DWORD resume = 0;
    const BOOL all = EnumServicesStatusA(manager, SERVICE_WIN32, SERVICE_STATE_ALL, block.data(), bytes, &needed,
                                         &count, &resume);
    const DWORD error = GetLastError();
    CloseServiceHandle(manager);
    if (all || error != ERROR_MORE_DATA)
        return "a small block did not end in ERROR_MORE_DATA (error " + std::to_string(all ? 0 : error) + ")";
    DWORD written = 0;
    for (DWORD i = 0; i < count && i < block.size(); ++i)
        written += block[i].lpServiceName != nullptr;
    if (count == 0 || written != count)
        return "a small block was reported to hold " + std::to_string(count) + " records but " +
               std::to_string(written) + " were written";
    if (resume == 0)
        return "the resume handle did not move past the records returned";
    return {};
}

TEST(WindowsOnly, StoppingAServiceWithARunningDependentIsDependentsRunning) {
    TestService base("DependedOn", testservice::normal);
    ASSERT_TRUE(base.created()) << base.creationError();
    TestService::Options options;
    options.dependencies = {base.name()};
    TestService dependent("Dependent", testservice::normal, options);
    ASSERT_TRUE(dependent.created()) << dependent.creationError();
    ASSERT_TRUE(base.startAndWaitFor(SERVICE_RUNNING));
    ASSERT_TRUE(dependent.startAndWaitFor(SERVICE_RUNNING));

    const WorkerOutcome outcome = runWorker(stopServiceThread, base.name());
    if (outcome.result == ResultDone && base.state() == SERVICE_STOPPED && dependent.state() == SERVICE_RUNNING)
        GTEST_SKIP() << "the manager stopped a service whose dependent runs: Wine has no dependency check on "
                        "stop (no ERROR_DEPENDENT_SERVICES_RUNNING, 1051)";
    EXPECT_EQ(outcome.result, static_cast<DWORD>(ResultDependentsRunning));
    EXPECT_TRUE(outcome.boxes.empty());
    EXPECT_EQ(base.state(), SERVICE_RUNNING);
    EXPECT_TRUE(base.controlsReceived().empty());
}

} // namespace

TEST(WindowsOnly, TheServiceTableReadsOnPastTheLargestBlock) {
    if (const std::string why = whyNoPaging(); !why.empty())
        GTEST_SKIP() << "the manager does not page EnumServicesStatusA (as Wine's does not): " << why;
    BoxLog log;
    const BoxHook hook(log);
    ASSERT_TRUE(hook.installed());
    const auto bulk = createServices("Paged", 1000, 250);
    ASSERT_TRUE(bulk.back()->created()) << bulk.back()->creationError();
    const std::vector<ListedService> expected = listServices();
    std::size_t bytes = 0;  // what the records and their 8-bit texts occupy
    for (const ListedService& service : expected)
        bytes += sizeof(ENUM_SERVICE_STATUSA) + service.name.size() + 1 + service.displayName.size() + 1;
    ASSERT_GT(bytes, largestBlockBytes) << "the premise: more than one block's worth of services";

    const ServiceTable table = ServiceTable::read();
    expectListing(table, expected);
    EXPECT_TRUE(log.boxes().empty());
}
