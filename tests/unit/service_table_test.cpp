// The start-up enumeration: every record, however many, from one listing of the manager.
#include "service/service_table.h"
#include "tests/support/eventually.h"
#include "tests/support/simulated_system.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include <string>
#include <vector>

namespace {

std::vector<sim::Service> manyServices(int count, std::size_t nameLength) {
    std::vector<sim::Service> services;
    for (int i = 0; i < count; ++i) {
        const std::string number = std::to_string(i);
        services.push_back({.name = number + std::string(nameLength - number.size(), 'n'),
                            .displayName = "display " + number});
    }
    return services;
}

TEST(ServiceTable, ReadsOnPastTheLargestBlockFromOneListing) {
    // About 1.7 MB of records and texts: several of the largest blocks Windows fills per call.
    const auto services = manyServices(10'000, 120);
    sim::SimulatedSystem system(services);
    const ServiceTable table = ServiceTable::read();
    ASSERT_EQ(table.count(), services.size());
    for (DWORD i = 0; i < table.count(); ++i) {
        ASSERT_EQ(std::string(table[i].lpServiceName), services[i].name) << i;
        ASSERT_EQ(std::string(table[i].lpDisplayName), services[i].displayName) << i;
    }
    EXPECT_TRUE(system.boxes().shown().empty());
    EXPECT_EQ(system.manager().count("EnumServicesStatus"), 1);
    EXPECT_EQ(system.manager().openConnections(), 0);  // the manager handle was closed
}

TEST(ServiceTable, ARecordLargerThanTheLargestBlockIsReadWithTheRest) {
    // A display name no Windows manager gives, but a manager could: past 256 KiB in one record.
    const std::string huge(300'000, 'd');
    for (const std::size_t place : {0u, 1u, 2u}) {
        auto services = manyServices(2, 8);
        services.insert(services.begin() + static_cast<std::ptrdiff_t>(place), {.name = "huge", .displayName = huge});
        sim::SimulatedSystem system(services);
        const ServiceTable table = ServiceTable::read();
        ASSERT_EQ(table.count(), services.size()) << "at " << place;
        for (DWORD i = 0; i < table.count(); ++i)
            EXPECT_EQ(table[i].lpDisplayName, services[i].displayName) << "at " << place;
        EXPECT_TRUE(system.boxes().shown().empty()) << "at " << place;
    }
}

TEST(ServiceTable, AFailedListingIsOneBoxAndAnEmptyTable) {
    sim::SimulatedSystem system(manyServices(3, 8));
    system.manager().refuseListing(1067);
    const ServiceTable table = ServiceTable::read();
    EXPECT_EQ(table.count(), 0u);
    ASSERT_EQ(system.boxes().shown().size(), 1u);
    EXPECT_EQ(system.boxes().shown()[0].text, "Unknown Error (ErrorCode 1067)");
    EXPECT_EQ(system.manager().openConnections(), 0);
}

TEST(ServiceTable, ReadAheadIsTakenByTheNextReadOnly) {
    sim::SimulatedSystem system(manyServices(3, 8));
    ServiceTable::readAhead();
    ServiceTable::readAhead();  // one reading at a time: the second asks for nothing more
    ASSERT_TRUE(sim::eventually([&] { return system.manager().count("EnumServicesStatus") > 0; }));
    system.manager().add({.name = "late", .displayName = "Installed after start-up"});
    const ServiceTable ahead = ServiceTable::read();
    // Read before "late" was installed, in one listing, by a thread of its own.
    ASSERT_EQ(ahead.count(), 3u);
    EXPECT_EQ(std::string(ahead[0].lpServiceName), "0nnnnnnn");
    EXPECT_EQ(system.manager().count("EnumServicesStatus"), 1);
    // Taken: the next read asks the manager afresh.
    EXPECT_EQ(ServiceTable::read().count(), 4u);
    EXPECT_EQ(system.manager().count("EnumServicesStatus"), 2);
    EXPECT_EQ(system.manager().openConnections(), 0);
}

TEST(ServiceTable, AReadAheadFailureIsShownFromItsThreadAndHoldsTheRead) {
    sim::SimulatedSystem system(manyServices(3, 8));
    system.manager().refuseListing(ERROR_ACCESS_DENIED);
    system.boxes().holdOpen();
    ServiceTable::readAhead();
    ASSERT_TRUE(system.boxes().waitForShown(1, std::chrono::seconds(10)));
    auto taken = std::async(std::launch::async, [] { return ServiceTable::read().count(); });
    // The box is open: the read that takes the reading waits for the user.
    EXPECT_EQ(taken.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    system.boxes().release();
    ASSERT_EQ(taken.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(taken.get(), 0u);
    ASSERT_EQ(system.boxes().shown().size(), 1u);
    EXPECT_EQ(system.boxes().shown()[0].text, "Access is denied.\n");
}

TEST(ServiceTable, FindsTheFirstExactName) {
    sim::SimulatedSystem system({{.name = "alpha", .displayName = "first"},
                                 {.name = "Alpha", .displayName = "other case"},
                                 {.name = "alpha", .displayName = "second"}});
    const ServiceTable table = ServiceTable::read();
    ASSERT_NE(table.find("alpha"), nullptr);
    EXPECT_STREQ(table.find("alpha")->lpDisplayName, "first");
    EXPECT_STREQ(table.find("Alpha")->lpDisplayName, "other case");
    EXPECT_EQ(table.find("alph"), nullptr);
    EXPECT_EQ(table.find(""), nullptr);
}

} // namespace
