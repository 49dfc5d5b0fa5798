// Every service the manager knows: the loaded ones merged with the installed unit files, sorted by
// name. Two calls in one round trip, however many units there are, and a second exchange only for
// the few descriptions that the manager alone can give (on another machine: the units not loaded).
#pragma once

#include "win32/contract/manager.h"

#include <memory>
#include <optional>

namespace win32::systemd {

class Bus;
class RemoteUnitFolders;
struct UnitReadAhead;

// Where the unit folders lie. On this machine the installed services that the manager has not
// loaded are read from them. Another machine's are listed there, over the ssh connection of the
// bus (systemd's own listing of unit files would hold its manager for minutes at 10,000), and the
// manager says what each name there is: its unit, under the unit's own name, and description.
enum class UnitFolders { here, elsewhere };

// Elsewhere, `begun` is the listing there if it has begun already (see RemoteUnitFolders), and
// `first` receives what was read of the service that heads the list, where it was read with it.
Outcome listServices(Bus& bus, ServiceListing& services, UnitFolders folders = UnitFolders::here,
                     std::shared_ptr<RemoteUnitFolders> begun = nullptr, std::optional<UnitReadAhead>* first = nullptr);

} // namespace win32::systemd
