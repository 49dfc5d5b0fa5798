// The check of a ServiceTable against the independent listing of the same manager.
#pragma once

#include "test_services.h"

#include "service/service_table.h"

#include <gtest/gtest.h>

// Every service, in the manager's order, with its names, type and state.
inline void expectListing(const ServiceTable& table, const std::vector<ListedService>& expected) {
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
