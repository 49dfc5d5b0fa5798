/*
 * Maps handle values to shared objects in one process-wide table, each access under its mutex.
 * Lookups return a shared pointer, so an object that one thread is using survives its removal by
 * another until the first lets go.
 */
#include "winapi/internal.h"

#include <mutex>
#include <unordered_map>

namespace win32::detail {
namespace {

struct HandleTable {
    std::mutex mutex;
    std::unordered_map<std::uintptr_t, std::shared_ptr<Object>> objects;
    std::uintptr_t next = 4;  // multiples of 4, as Windows hands them out; 0 stays "no handle"
};

HandleTable& table() {
    static HandleTable instance;
    return instance;
}

} // namespace

std::uintptr_t addHandle(std::shared_ptr<Object> object) {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    const std::uintptr_t value = t.next;
    t.next += 4;
    t.objects.emplace(value, std::move(object));
    return value;
}

std::shared_ptr<Object> findHandle(std::uintptr_t value) {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    const auto it = t.objects.find(value);
    return it == t.objects.end() ? nullptr : it->second;
}

std::shared_ptr<Object> removeHandle(std::uintptr_t value) {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    const auto it = t.objects.find(value);
    if (it == t.objects.end())
        return nullptr;
    // Moved out so that a destructor, which may wait for a connection's mutex, runs after the
    // table's is released.
    auto object = std::move(it->second);
    t.objects.erase(it);
    return object;
}

} // namespace win32::detail
