#include "winapi/backend/service_listing.h"

namespace win32 {

void ServiceListing::reserve(std::size_t services, std::size_t textBytes) {
    entries_.reserve(entries_.size() + services);
    texts_.reserve(texts_.size() + textBytes);
}

void ServiceListing::add(std::string_view name, std::string_view displayName, const SERVICE_STATUS& status) {
    entries_.push_back({texts_.size(), static_cast<std::uint32_t>(name.size()),
                        static_cast<std::uint32_t>(displayName.size()), status});
    texts_.append(name);
    texts_.push_back('\0');
    texts_.append(displayName);
    texts_.push_back('\0');
}

std::string_view ServiceListing::name(std::size_t index) const {
    const Entry& entry = entries_[index];
    return std::string_view(texts_).substr(entry.offset, entry.nameLength);
}

std::string_view ServiceListing::displayName(std::size_t index) const {
    const Entry& entry = entries_[index];
    return std::string_view(texts_).substr(entry.offset + entry.nameLength + 1, entry.displayNameLength);
}

} // namespace win32
