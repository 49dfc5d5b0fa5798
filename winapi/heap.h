// A long listing is made by several threads of the backend and leaves much memory free: glibc
// keeps such memory resident unless asked, for the life of the process.
#pragma once

namespace win32::detail {

// Before a long listing is made: the heaps give freed memory back as it is freed. glibc otherwise
// raises its thresholds once the bus's large reply is freed, and then keeps what the listing's
// threads free in their heaps.
void returnFreedMemory();

// After a long listing is gone: what it left free goes back to the system.
void releaseFreeMemory();

} // namespace win32::detail
