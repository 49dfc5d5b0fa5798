// The listing a backend hands the layer: every service's texts and status as they were added.
#include "winapi/backend/service_listing.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace {

SERVICE_STATUS status(DWORD state) {
    SERVICE_STATUS s{};
    s.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    s.dwCurrentState = state;
    return s;
}

TEST(ServiceListing, KeepsTextsAndStatusesInOrderEachEndingWithANul) {
    const std::string latin1 = "\xE9t\xE9";
    win32::ServiceListing listing;
    listing.reserve(1, 4);  // too little room: it grows
    listing.add("alpha.service", "Alpha", status(SERVICE_RUNNING));
    listing.add("", "", status(SERVICE_STOPPED));  // empty texts take their NULs
    listing.add(latin1, std::string(300, 'd'), status(SERVICE_PAUSED));
    ASSERT_EQ(listing.size(), 3u);
    EXPECT_EQ(listing.name(0), "alpha.service");
    EXPECT_EQ(listing.displayName(0), "Alpha");
    EXPECT_EQ(listing.name(1), "");
    EXPECT_EQ(listing.displayName(1), "");
    EXPECT_EQ(listing.name(2), latin1);
    EXPECT_EQ(listing.displayName(2), std::string(300, 'd'));
    const DWORD states[] = {SERVICE_RUNNING, SERVICE_STOPPED, SERVICE_PAUSED};
    for (std::size_t i = 0; i < listing.size(); ++i) {
        EXPECT_EQ(listing.status(i).dwCurrentState, states[i]) << i;
        // The layer copies a name and its display name as one run of bytes, NULs included.
        EXPECT_EQ(listing.name(i).data()[listing.name(i).size()], '\0') << i;
        EXPECT_EQ(listing.name(i).data() + listing.name(i).size() + 1, listing.displayName(i).data()) << i;
        EXPECT_EQ(listing.displayName(i).data()[listing.displayName(i).size()], '\0') << i;
    }
}

TEST(ServiceListing, RetainKeepsTheOrderOfWhatItKeeps) {
    struct Case {
        const char* what;
        DWORD left;  // the state that is left out
        std::string names;
    };
    const Case cases[] = {
        {"nothing left out", 0, "a b c d"},
        {"the first", SERVICE_STOPPED, "b d"},
        {"in the middle", SERVICE_RUNNING, "a c"},
    };
    for (const Case& c : cases) {
        win32::ServiceListing listing;
        listing.add("a", "A", status(SERVICE_STOPPED));
        listing.add("b", "B", status(SERVICE_RUNNING));
        listing.add("c", "C", status(SERVICE_STOPPED));
        listing.add("d", "D", status(SERVICE_RUNNING));
        listing.retain([&](const SERVICE_STATUS& s) { return s.dwCurrentState != c.left; });
        std::string names;
        for (std::size_t i = 0; i < listing.size(); ++i) {
            names += (i ? " " : "") + std::string(listing.name(i));
            EXPECT_EQ(listing.displayName(i), std::string(1, char(std::toupper(listing.name(i)[0])))) << c.what;
        }
        EXPECT_EQ(names, c.names) << c.what;
    }
}

} // namespace
