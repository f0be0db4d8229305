#include "instance_places.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// Every user of the machine sees the same pipe names: one taken from the folder of the lock,
// which lies in this user's profile, keeps users apart without depending on what an
// environment variable says their name is.
QString pipeName(const QString &folder)
{
    const QByteArray key = QDir::cleanPath(folder).toUtf8();
    return QStringLiteral("net-vantrel-") +
           QString::fromLatin1(
               QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(16));
}

} // namespace

QList<InstancePlace> instancePlaces(QStringList *skipped)
{
    // Folders of the user's own profile: the temporary folder that TMP or TEMP names, which may
    // not be there, else the local application data, else the profile itself.
    QStringList folders{QDir::tempPath(),
                        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation),
                        QDir::homePath()};
    folders.removeAll(QString());
    folders.removeDuplicates();
    QList<InstancePlace> places;
    for (const QString &folder : std::as_const(folders)) {
        if (QFileInfo(folder).isDir())
            places.append({pipeName(folder),
                           QDir(folder).filePath(QStringLiteral("net-vantrel.lock")), nullptr});
        else if (skipped)
            skipped->append(QStringLiteral("%1: not a folder").arg(folder));
    }
    return places;
}

// Nothing here makes a folder.
void removeEmptyPlaceFolders() {}

// Qt makes no runtime folder here.
RuntimeFolderForQt::RuntimeFolderForQt() = default;
RuntimeFolderForQt::~RuntimeFolderForQt() = default;
