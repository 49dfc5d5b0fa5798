// Every service the manager knows: the loaded ones merged with the installed unit files, sorted by
// name. Two calls in one round trip, however many units there are, and a second exchange only for
// the few descriptions that the manager alone can give (on another machine, also the state of the
// first service, while its folders come).
#pragma once

#include "win32/contract/manager.h"

#include <memory>
#include <optional>

namespace win32::systemd {

class Bus;
class RemoteUnitFolders;
struct UnitReadAhead;

// Where the unit folders lie. On this machine the installed services that the manager has not
// loaded are read from them. Another machine's are sent from there, over the ssh connection of the
// bus (systemd's own listing of unit files would hold its manager for minutes at 10,000, and its
// loading of each for seconds), and read by the same reader.
enum class UnitFolders { here, elsewhere };

// Elsewhere, `begun` is the listing there if it has begun already (see RemoteUnitFolders), and
// `first` receives the state of the service that heads the list, read while the folders come.
Outcome listServices(Bus& bus, ServiceListing& services, UnitFolders folders = UnitFolders::here,
                     std::shared_ptr<RemoteUnitFolders> begun = nullptr, std::optional<UnitReadAhead>* first = nullptr);

} // namespace win32::systemd
