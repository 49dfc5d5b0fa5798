#include "winapi/heap.h"

#include <mutex>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace win32::detail {

void returnFreedMemory() {
#ifdef __GLIBC__
    static std::once_flag once;
    std::call_once(once, [] {
        // Its defaults, made fixed: an allocation of 128 KiB or more is a mapping of its own, and
        // a heap keeps no more than that free at its top.
        constexpr int threshold = 128 * 1024;
        mallopt(M_MMAP_THRESHOLD, threshold);
        mallopt(M_TRIM_THRESHOLD, threshold);
    });
#endif
}

void releaseFreeMemory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

} // namespace win32::detail
