// ServiceTable::read() against everything Wine's manager holds, compared with an independent
// listing (EnumServicesStatusExW at the size it asks for).
#include "listing_checks.h"
#include "message_boxes.h"
#include "test_service_modes.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// The block the table reads first; a set beyond it needs the table to grow.
constexpr DWORD firstBlockBytes = 36000;

class ServiceTableRead : public ::testing::Test {
protected:
    BoxLog log;  // a failure would be shown: answered and recorded rather than left hanging
    BoxHook hook{log};
};

TEST_F(ServiceTableRead, ListsEveryServiceOfTheManagerInItsOrder) {
    ASSERT_TRUE(hook.installed());
    const TestService own("Listed", testservice::normal);
    ASSERT_TRUE(own.created()) << own.creationError();
    const std::vector<ListedService> expected = listServices();
    ASSERT_GT(expected.size(), 1u);

    const ServiceTable table = ServiceTable::read();
    expectListing(table, expected);
    EXPECT_NE(table.find(own.name()), nullptr);
    EXPECT_EQ(table.find("VarnokTest_NotThere"), nullptr);
    EXPECT_TRUE(log.boxes().empty());
}

TEST_F(ServiceTableRead, GrowsBeyondTheFirstBlockToListEveryService) {
    ASSERT_TRUE(hook.installed());
    // Long display names make a set that outgrows the first block with few services.
    const auto bulk = createServices("Bulk", 200, 200);
    ASSERT_TRUE(bulk.back()->created()) << bulk.back()->creationError();
    {
        // The premise: the manager does not fit this set into the first block.
        std::vector<ENUM_SERVICE_STATUSA> block(firstBlockBytes / sizeof(ENUM_SERVICE_STATUSA));
        DWORD needed = 0;
        DWORD count = 0;
        DWORD resume = 0;
        SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        const BOOL fits = EnumServicesStatusA(manager, SERVICE_WIN32, SERVICE_STATE_ALL, block.data(),
                                              firstBlockBytes, &needed, &count, &resume);
        const DWORD error = GetLastError();
        CloseServiceHandle(manager);
        ASSERT_FALSE(fits);
        ASSERT_EQ(error, static_cast<DWORD>(ERROR_MORE_DATA));
    }
    const std::vector<ListedService> expected = listServices();

    const ServiceTable table = ServiceTable::read();
    expectListing(table, expected);
    std::set<std::string> missing;
    for (const auto& service : bulk)
        if (!table.find(service->name()))
            missing.insert(service->name());
    EXPECT_TRUE(missing.empty()) << missing.size() << " of " << bulk.size() << " not listed";
    EXPECT_TRUE(log.boxes().empty());
}

} // namespace
