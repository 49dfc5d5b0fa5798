// ServiceTable::read() against everything Wine's manager holds, compared with an independent
// listing (EnumServicesStatusExW at the size it asks for).
#include "message_boxes.h"
#include "test_service_modes.h"
#include "test_services.h"

#include "service/service_table.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace {

// The block the table reads first; a set beyond it needs the table to grow.
constexpr DWORD firstBlockBytes = 36000;

void expectListing(const ServiceTable& table, const std::vector<ListedService>& expected) {
    ASSERT_EQ(table.count(), expected.size());
    for (DWORD i = 0; i < table.count(); ++i) {
        SCOPED_TRACE(expected[i].name);
        const ENUM_SERVICE_STATUSA& record = table[i];
        ASSERT_NE(record.lpServiceName, nullptr);
        ASSERT_NE(record.lpDisplayName, nullptr);
        EXPECT_EQ(record.lpServiceName, expected[i].name);
        EXPECT_EQ(record.lpDisplayName, expected[i].displayName);
        EXPECT_EQ(record.ServiceStatus.dwServiceType, expected[i].type);
        EXPECT_EQ(record.ServiceStatus.dwCurrentState, expected[i].state);
        EXPECT_EQ(table.find(expected[i].name), &record);
    }
}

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
    TestService::Options options;
    options.displayName = std::string(200, 'd');
    std::vector<std::unique_ptr<TestService>> bulk;
    for (int i = 0; i < 200; ++i) {
        options.displayName.replace(0, 4, std::to_string(1000 + i));
        bulk.push_back(std::make_unique<TestService>("Bulk" + std::to_string(1000 + i), testservice::normal, options));
        ASSERT_TRUE(bulk.back()->created()) << bulk.back()->creationError();
    }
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
