#include "instance_places.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// The lock beside the socket, named after it as gauges before these named it.
const QLatin1String SocketName("net-vantrel.socket");
const QLatin1String LockName("net-vantrel.socket.lock");

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Why a folder will not do: empty when it is this user's own and closed to everyone else. The
// session's runtime folder may be reached through a link; a folder in the shared temporary
// folder, whose name anyone could have taken first, may not.
QString whyNotPrivate(const QString &folder, bool followLinks)
{
    const QByteArray path = QFile::encodeName(folder);
    struct stat info = {};
    if ((followLinks ? ::stat(path.constData(), &info) : ::lstat(path.constData(), &info)) != 0)
        return errorText(errno);
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("not a folder");
    if (info.st_uid != ::geteuid())
        return QStringLiteral("owned by user %1").arg(info.st_uid);
    const unsigned mode = info.st_mode & 07777;
    if (mode != 0700)
        return QStringLiteral("mode %1, not 0700").arg(mode, 4, 8, QLatin1Char('0'));
    return {};
}

// The folders this process made, to be removed as it ends.
QStringList &madeFolders()
{
    static QStringList folders;
    return folders;
}

// The folder, made private to this user when it is not there yet.
QString whyNotMadePrivate(const QString &folder)
{
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) == 0) {
        if (!madeFolders().contains(folder))
            madeFolders().append(folder);
    } else if (errno != EEXIST) {
        return errorText(errno);
    }
    return whyNotPrivate(folder, false);
}

// The reason for the log, with the folder it is about; empty where there is none.
QString aboutFolder(const QString &folder, const QString &why)
{
    return why.isEmpty() ? why : QStringLiteral("%1: %2").arg(folder, why);
}

bool fitsSocketAddress(const QString &path)
{
    // Qt's local server takes a path two bytes shorter than the address holds, and binds under a
    // temporary name in the same folder that is no longer. The socket of our own on Linux keeps to
    // the same limit, and so finds a running gauge of an earlier version where it listens.
    return QFile::encodeName(path).size() + 2 <= qsizetype(sizeof(sockaddr_un::sun_path));
}

} // namespace

QList<InstancePlace> instancePlaces(QStringList *skipped)
{
    QList<InstancePlace> places;
    const auto consider = [&places, skipped](const QString &folder, QString whyNot,
                                             std::function<QString()> prepare) {
        const QDir dir(folder);
        const QString socket = dir.filePath(SocketName);
        if (!QDir::isAbsolutePath(folder))
            whyNot = QStringLiteral("not an absolute path");
        else if (whyNot.isEmpty() && !fitsSocketAddress(socket))
            whyNot = QStringLiteral("too long a path for a socket");
        if (whyNot.isEmpty())
            places.append({socket, dir.filePath(LockName), std::move(prepare)});
        else if (skipped)
            skipped->append(aboutFolder(folder, whyNot));
    };

    // The session's own folder for sockets and the like, where it is as it should be.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        consider(runtime, whyNotPrivate(runtime, true), nullptr);

    // Else a folder of the user's own in the temporary folder, named by the user's number (a
    // name can be missing or shared), in the one the session names or else the system's.
    QStringList temporaryFolders{QDir::tempPath(), QStringLiteral("/tmp")};
    temporaryFolders.removeDuplicates();
    const QString ownFolder = QStringLiteral("net-vantrel-%1").arg(::geteuid());
    for (const QString &temporary : std::as_const(temporaryFolders)) {
        const QString folder = QDir(temporary).filePath(ownFolder);
        // Made only when it comes to be used, so that none is left where another place served.
        consider(folder, QString(),
                 [folder] { return aboutFolder(folder, whyNotMadePrivate(folder)); });
    }
    return places;
}

void removeEmptyPlaceFolders()
{
    // A folder still in use (another gauge's lock, or one of this process's) is not empty and
    // stays, to be tried again at the next release.
    madeFolders().removeIf([](const QString &folder) {
        return ::rmdir(QFile::encodeName(folder).constData()) == 0 || errno == ENOENT;
    });
}

RuntimeFolderForQt::RuntimeFolderForQt()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && whyNotPrivate(runtime, true).isEmpty())
        return;
    for (const InstancePlace &place : instancePlaces()) {
        if (!place.prepare || !place.prepare().isEmpty())
            continue;
        m_wasSet = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
        m_was = qgetenv("XDG_RUNTIME_DIR");
        m_lent = qputenv("XDG_RUNTIME_DIR", QFile::encodeName(QFileInfo(place.lockPath).path()));
        return;
    }
}

RuntimeFolderForQt::~RuntimeFolderForQt()
{
    if (!m_lent)
        return;
    if (m_wasSet)
        qputenv("XDG_RUNTIME_DIR", m_was);
    else
        qunsetenv("XDG_RUNTIME_DIR");
}
