// Every service the manager knows: the loaded ones merged with the installed unit files, sorted by
// name. Three calls in two round trips, however many units there are.
#pragma once

#include "win32/manager.h"

#include <vector>

namespace win32::systemd {

class Bus;

Outcome listServices(Bus& bus, std::vector<ServiceRecord>& services);

} // namespace win32::systemd
