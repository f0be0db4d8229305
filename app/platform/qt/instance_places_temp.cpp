#include "instance_places.h"

#include <QDir>

// The temporary folder, as the one place there is.
QList<InstancePlace> instancePlaces(QStringList *)
{
    const QDir temporary(QDir::tempPath());
    return {{temporary.filePath(QStringLiteral("net-vantrel.socket")),
             temporary.filePath(QStringLiteral("net-vantrel.lock")), nullptr}};
}

// Nothing here makes a folder.
void removeEmptyPlaceFolders() {}

// Qt makes no runtime folder here.
RuntimeFolderForQt::RuntimeFolderForQt() = default;
RuntimeFolderForQt::~RuntimeFolderForQt() = default;
