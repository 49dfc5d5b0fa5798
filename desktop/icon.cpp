#include "desktop/icon.h"

#include <QDir>

namespace desktop {

QIcon icon() {
    const QDir pictures(":/varnok/icons");
    QIcon icon;
    for (const QString& name : pictures.entryList(QDir::Files))
        icon.addFile(pictures.filePath(name));
    return icon;
}

} // namespace desktop
