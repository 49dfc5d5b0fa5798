// Every service the manager knows: the loaded ones merged with the installed unit files, sorted by
// name. Two calls in one round trip, however many units there are, and a third only for the few
// descriptions that the manager alone can give.
#pragma once

#include "win32/manager.h"

namespace win32::systemd {

class Bus;

Outcome listServices(Bus& bus, ServiceListing& services);

} // namespace win32::systemd
