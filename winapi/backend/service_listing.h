// The services a backend lists, in its order: each one's key name, display name (8-bit texts) and
// status, the texts of all of them in one block. Tens of thousands of services take two
// allocations, not two a service, and go again as quickly.
#pragma once

#include "winapi/backend/windows_types.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace win32 {

class ServiceListing {
public:
    // Room for `services` more services with `textBytes` of names and display names.
    void reserve(std::size_t services, std::size_t textBytes);
    void add(std::string_view name, std::string_view displayName, const SERVICE_STATUS& status);

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    // Each ends with a NUL in the block.
    std::string_view name(std::size_t index) const;
    std::string_view displayName(std::size_t index) const;
    const SERVICE_STATUS& status(std::size_t index) const { return entries_[index].status; }

    // Leaves out the services whose status `keep` refuses, the others in their order.
    template <class Keep>
    void retain(Keep keep) {
        std::size_t first = 0;  // the first to leave out
        while (first < size() && keep(status(first)))
            ++first;
        if (first == size())
            return;
        ServiceListing kept;
        for (std::size_t i = 0; i < size(); ++i)
            if (i < first || (i > first && keep(status(i))))
                kept.add(name(i), displayName(i), status(i));
        *this = std::move(kept);
    }

private:
    struct Entry {
        std::size_t offset;  // of the name in texts_; its display name follows the name's NUL
        std::uint32_t nameLength;
        std::uint32_t displayNameLength;
        SERVICE_STATUS status;
    };
    std::string texts_;
    std::vector<Entry> entries_;
};

} // namespace win32
