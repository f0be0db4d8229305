#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Where one user's gauges meet: the local server a running gauge answers on (a socket's path, or
// a pipe's name on Windows) and the lock file that says which gauge that is.
struct InstancePlace
{
    QString serverName;
    QString lockPath;
    // Makes the place ready where it needs to be made (a folder of the user's own), just before it
    // is used, and says why it cannot be; empty when it is ready. None: nothing to make.
    std::function<QString()> prepare;
};

// The places this user's gauges may meet at, best first, all in folders that only this user can
// write to: a file or folder someone else made is never taken for a gauge. Gauges of one user in
// one session find the same list, and meet at the first place where one can listen. Folders
// that will not do are left out, each with the reason in skipped. One implementation per
// platform, chosen at build time.
QList<InstancePlace> instancePlaces(QStringList *skipped = nullptr);

// Removes the folders that this process made for places, those of them that are empty: a gauge
// that ends leaves nothing behind. A folder that was there before it is never removed.
void removeEmptyPlaceFolders();

// Qt looks into the session's runtime folder as the application starts and, where
// XDG_RUNTIME_DIR names none that will do, makes one of its own in the temporary folder, which
// nothing removes. While this lives, XDG_RUNTIME_DIR names the folder of the first place that can
// be made instead; the environment is as it was once it goes.
class RuntimeFolderForQt
{
public:
    RuntimeFolderForQt();
    ~RuntimeFolderForQt();
    RuntimeFolderForQt(const RuntimeFolderForQt &) = delete;
    RuntimeFolderForQt &operator=(const RuntimeFolderForQt &) = delete;

private:
    bool m_lent = false;
    bool m_wasSet = false;
    QByteArray m_was;
};
