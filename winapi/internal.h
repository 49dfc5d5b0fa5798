// Shared by the layer's own files; not for window/ or service/.
#pragma once

#include "winapi/declarations.h"

#include <cstdint>
#include <memory>
#include <string>

namespace win32::detail {

// Sets the calling thread's last error together with the manager's own reason for it, which
// FormatMessageA adds to its text for that code. SetLastError clears the reason.
void setLastError(DWORD code, std::string reason);
const std::string& lastErrorReason();

// Sets the last error and returns FALSE, the shape of every failing BOOL call.
inline BOOL fail(DWORD code, std::string reason = {}) {
    setLastError(code, std::move(reason));
    return FALSE;
}

// Everything a HANDLE or SC_HANDLE stands for.
class Object {
public:
    virtual ~Object() = default;
};

// Handle values are never reused, so a closed handle stays invalid for good.
std::uintptr_t addHandle(std::shared_ptr<Object> object);
std::shared_ptr<Object> findHandle(std::uintptr_t value);
std::shared_ptr<Object> removeHandle(std::uintptr_t value);

template <class T>
std::shared_ptr<T> findHandleOf(const void* handle) {
    return std::dynamic_pointer_cast<T>(findHandle(reinterpret_cast<std::uintptr_t>(handle)));
}

// Removes the handle if it stands for a T; a handle of another kind stays open.
template <class T>
std::shared_ptr<T> takeHandleOf(const void* handle) {
    if (!findHandleOf<T>(handle))
        return nullptr;
    return std::dynamic_pointer_cast<T>(removeHandle(reinterpret_cast<std::uintptr_t>(handle)));
}

} // namespace win32::detail
