// The start-up enumeration: every record, however many, from one listing of the manager.
#include "service/service_table.h"
#include "tests/support/common/eventually.h"
#include "tests/support/sim/simulated_system.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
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

// A manager as Windows has one: every call lists its set afresh, so the set may have changed
// since the call before. It fills the caller's block as EnumServicesStatusA does: records from
// the start, their texts from the end, and the bytes the rest needs when not all fit.
struct ChangingManager {
    std::vector<sim::Service> services;
    std::function<void(ChangingManager&)> beforeEachCall = {};
    DWORD failWith = 0;          // a failure other than a block too small, once the records are written
    DWORD countedNotWritten = 0; // reported on top of the records written, as Wine does
    int calls = 0;
    DWORD lastWritten = 0;
    std::vector<DWORD> blocks = {};  // the size of each call's block, in order

    ServiceTable::Enumerate enumerate() {
        return [this](SC_HANDLE, DWORD, DWORD, LPENUM_SERVICE_STATUSA block, DWORD bytes, LPDWORD needed,
                      LPDWORD returned, LPDWORD resume) -> BOOL {
            ++calls;
            blocks.push_back(bytes);
            if (beforeEachCall)
                beforeEachCall(*this);
            auto* const start = reinterpret_cast<char*>(block);
            std::size_t textsAt = bytes;
            std::size_t next = *resume;
            DWORD written = 0;
            for (; next < services.size(); ++next) {
                const sim::Service& service = services[next];
                const std::size_t texts = service.name.size() + service.displayName.size() + 2;
                if ((written + 1) * sizeof(ENUM_SERVICE_STATUSA) + texts > textsAt)
                    break;
                textsAt -= texts;
                char* name = start + textsAt;
                std::memcpy(name, service.name.c_str(), service.name.size() + 1);
                char* display = name + service.name.size() + 1;
                std::memcpy(display, service.displayName.c_str(), service.displayName.size() + 1);
                block[written++] = {name, display, {}};
            }
            lastWritten = written;
            *returned = written + countedNotWritten;
            *needed = 0;
            if (failWith) {
                SetLastError(failWith);
                return FALSE;
            }
            if (next == services.size()) {
                *resume = 0;
                return TRUE;
            }
            for (std::size_t i = next; i < services.size(); ++i)
                *needed += DWORD(sizeof(ENUM_SERVICE_STATUSA) + services[i].name.size() +
                                 services[i].displayName.size() + 2);
            *resume = DWORD(next);
            SetLastError(ERROR_MORE_DATA);
            return FALSE;
        };
    }
};

std::vector<std::string> namesIn(const ServiceTable& table) {
    std::vector<std::string> names;
    for (DWORD i = 0; i < table.count(); ++i)
        names.emplace_back(table[i].lpServiceName);
    return names;
}

std::vector<std::string> namesOf(const std::vector<sim::Service>& services, std::size_t count) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count && i < services.size(); ++i)
        names.push_back(services[i].name);
    return names;
}

TEST(ServiceTable, ASetThatGrowsBetweenCallsIsReadWholeInALargerBlock) {
    // 1,000 records fill the first block several times over; 50 more come before the second call.
    sim::SimulatedSystem system;
    ChangingManager manager{manyServices(1000, 8)};
    manager.beforeEachCall = [](ChangingManager& m) {
        if (m.calls == 2)
            for (int i = 0; i < 50; ++i)
                m.services.push_back({.name = "late" + std::to_string(i), .displayName = "installed meanwhile"});
    };
    const ServiceTable table = ServiceTable::readWith(manager.enumerate());
    // The second block, sized for the first set, is too small for the grown one: a third call.
    EXPECT_EQ(manager.calls, 3);
    ASSERT_EQ(manager.blocks.size(), 3u);
    EXPECT_EQ(manager.blocks[0], 36000u);  // what the window's one call of Windows' form asks with
    EXPECT_GT(manager.blocks[2], manager.blocks[1]);
    EXPECT_EQ(namesIn(table), namesOf(manager.services, 1050));
    EXPECT_TRUE(system.boxes().shown().empty());
    EXPECT_EQ(system.manager().openConnections(), 0);
}

TEST(ServiceTable, ASetThatOutgrowsEveryBlockIsShownPastTheRetryBoundWithTheRecordsOfTheLastCall) {
    sim::SimulatedSystem system;
    ChangingManager manager{manyServices(1000, 8)};
    manager.beforeEachCall = [](ChangingManager& m) {
        for (int i = 0; i < 50; ++i)
            m.services.push_back({.name = "more" + std::to_string(m.calls) + "-" + std::to_string(i)});
    };
    const ServiceTable table = ServiceTable::readWith(manager.enumerate());
    EXPECT_EQ(manager.calls, 9);  // the first call and eight larger blocks
    ASSERT_GT(manager.lastWritten, 0u);
    EXPECT_EQ(namesIn(table), namesOf(manager.services, manager.lastWritten));
    ASSERT_EQ(system.boxes().shown().size(), 1u);
    EXPECT_EQ(system.boxes().shown()[0].text, "More data is available.\n");
}

TEST(ServiceTable, AFailedCallKeepsTheRecordsItReportsAndShowsTheFailure) {
    const struct {
        const char* what;
        DWORD countedNotWritten;
    } cases[] = {
        {"every record it counts written", 0},
        {"one more counted than written, as Wine does", 1},
    };
    for (const auto& each : cases) {
        sim::SimulatedSystem system;
        ChangingManager manager{manyServices(3, 8)};
        manager.failWith = ERROR_ACCESS_DENIED;
        manager.countedNotWritten = each.countedNotWritten;
        const ServiceTable table = ServiceTable::readWith(manager.enumerate());
        EXPECT_EQ(manager.calls, 1) << each.what;  // no retry for what a larger block does not mend
        EXPECT_EQ(namesIn(table), namesOf(manager.services, 3)) << each.what;
        ASSERT_EQ(system.boxes().shown().size(), 1u) << each.what;
        EXPECT_EQ(system.boxes().shown()[0].text, "Access is denied.\n") << each.what;
    }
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
