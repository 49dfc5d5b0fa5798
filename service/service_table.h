// The Win32 services of the local manager, read once: the records at the start of one block,
// their 8-bit texts behind them, as EnumServicesStatusA delivers them.
#pragma once

#include "win32/win32.h"

#include <string_view>
#include <vector>

class ServiceTable {
public:
    ServiceTable() = default;
    // Moves keep the block, so the records' text pointers stay valid; copies would not.
    ServiceTable(ServiceTable&&) noexcept = default;
    ServiceTable& operator=(ServiceTable&&) noexcept = default;
    ServiceTable(const ServiceTable&) = delete;
    ServiceTable& operator=(const ServiceTable&) = delete;

    // Reads every service, in the manager's order, growing the block to what the manager says it
    // needs. A failure is shown with showSystemError; the records reported as written are kept.
    static ServiceTable read();

    DWORD count() const { return m_count; }
    const ENUM_SERVICE_STATUSA* records() const { return m_block.data(); }
    const ENUM_SERVICE_STATUSA& operator[](DWORD index) const { return m_block[index]; }

    // The first record whose key name equals `name` byte for byte, or null.
    const ENUM_SERVICE_STATUSA* find(std::string_view name) const;

private:
    std::vector<ENUM_SERVICE_STATUSA> m_block;  // sized in records so that they are aligned
    DWORD m_count = 0;
};
