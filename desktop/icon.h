// The tool's icon, for its windows' title bars and task bar entries; the same pictures as the
// icon theme's, built into the program, so that an uninstalled build shows it too.
#pragma once

#include <QIcon>

namespace desktop {

QIcon icon();

} // namespace desktop
