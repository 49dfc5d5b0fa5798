// On Linux the platform's service manager is systemd.
#include "win32/contract/manager.h"
#include "win32/systemd/systemd_manager.h"

#include <malloc.h>

namespace {

// The list is read on threads of its own (the table's, and up to 8 reading unit files), and glibc
// gives each thread a heap of its own, whose pages stay resident once the thread is gone: at
// 10,000 services 0.33 MB more than one heap for all, which these few short threads do not need
// for speed. Set before main, and so before any thread.
[[maybe_unused]] const int oneHeap = mallopt(M_ARENA_MAX, 1);

} // namespace

std::shared_ptr<win32::ServiceManager> win32::platformServiceManager() {
    static const auto manager = std::make_shared<win32::systemd::SystemdManager>();
    return manager;
}
