// The Win32 services of the local manager, read once: the records as EnumServicesStatusA
// delivers them, their 8-bit texts in the blocks the manager filled.
#pragma once

#include "service/service_handle.h"
#include "winapi/winapi.h"

#include <functional>
#include <string_view>
#include <vector>

class ServiceTable {
public:
    ServiceTable() = default;
    // Moves keep the blocks, so the records' text pointers stay valid; copies would not.
    ServiceTable(ServiceTable&&) noexcept = default;
    ServiceTable& operator=(ServiceTable&&) noexcept = default;
    ServiceTable(const ServiceTable&) = delete;
    ServiceTable& operator=(const ServiceTable&) = delete;

    // Reads every service of the machine the tool works on, in the manager's order. A failure is
    // shown with showSystemError; the records reported as written are kept. Takes the reading
    // that readAhead() began, if one is waiting, once it is done.
    static ServiceTable read();
    // Begins read() on a thread of its own, for the next read() to take: the manager is asked
    // while the program starts. A failure's box is then shown from that thread, and the read()
    // that takes the reading returns only once the box is closed.
    static void readAhead();

    // EnumServicesStatusA's contract, for a stand-in manager: tests give one whose set changes
    // between calls, as a Windows manager's may.
    using Enumerate =
        std::function<BOOL(SC_HANDLE, DWORD, DWORD, LPENUM_SERVICE_STATUSA, DWORD, LPDWORD, LPDWORD, LPDWORD)>;
    // read(), with `enumerate` in place of EnumServicesStatusA and no reading ahead.
    static ServiceTable readWith(const Enumerate& enumerate);

    DWORD count() const { return static_cast<DWORD>(records_.size()); }
    const ENUM_SERVICE_STATUSA& operator[](DWORD index) const { return *records_[index]; }

    // The first record whose key name equals `name` byte for byte, or null.
    const ENUM_SERVICE_STATUSA* find(std::string_view name) const;

    // False when no manager could be opened to read the services: the list stays empty for good,
    // since it is read only once.
    bool managerOpened() const { return managerOpened_; }

    // What a box adds where no manager was opened at start-up.
    static constexpr std::string_view startAgain =
        "No services are listed until the tool is started again, once the manager can be reached.";

private:
    static ServiceTable readNow(const Enumerate& enumerate);
    // Keeps the records a call wrote into `block`, with the block that holds their texts.
    void keep(std::vector<ENUM_SERVICE_STATUSA> block, DWORD count);

    // The records where the manager wrote them, in its blocks; a copy would cost every service
    // the size of its record once more.
    std::vector<const ENUM_SERVICE_STATUSA*> records_;
    std::vector<std::vector<ENUM_SERVICE_STATUSA>> blocks_;  // sized in records, so aligned
    // On another machine the enumeration's manager handle stays open as long as the table, and
    // with it the window: the reports and workers open theirs on the same connection instead of
    // a new one (an ssh handshake) each.
    ServiceHandle manager_;
    bool managerOpened_ = true;
};
