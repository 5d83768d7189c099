/*
 * Creates private folders and files with owner-only modes from the start, and narrows ones that
 * already exist. makeFolder walks up from the cleaned absolute path to the first ancestor that
 * exists, then creates the missing folders from the outside in. narrowFile and narrowDatabaseFiles
 * only change modes and never create anything. Both change only entries owned by the running user.
 */
#include "PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace {

constexpr QFile::Permissions OwnerFolder =
    QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser;
constexpr QFile::Permissions OwnerFile = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;

} // namespace

bool PrivateFiles::makeFolder(const QString &path, bool narrowExisting)
{
    if (path.isEmpty())
        return false;
    const QString target = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // The missing folders, from the outermost in, each made 0700 as it is created (never wider for a moment).
    QStringList missing;
    // Stops at the first path that exists, or at a root whose parent is itself; for /a/b/c with
    // only /a present, missing ends as /a/b then /a/b/c.
    for (QString p = target; !QFileInfo::exists(p);) {
        missing.prepend(p);
        const QString up = QFileInfo(p).path();
        if (up == p)
            break;
        p = up;
    }
    for (const QString &p : std::as_const(missing)) {
        // A mkdir that fails because the folder appeared meanwhile still counts as success.
        if (!QDir().mkdir(p, OwnerFolder) && !QFileInfo(p).isDir())
            return false;
    }
    // Only when nothing was made, since new folders already carry 0700.
    if (missing.isEmpty() && narrowExisting && QFileInfo(target).isDir()) {
        const QFileInfo info(target);
        if (info.permissions() != OwnerFolder && info.ownerId() == ::getuid())
            QFile::setPermissions(target, OwnerFolder);
    }
    return QFileInfo(target).isDir();
}

bool PrivateFiles::createFile(const QString &path)
{
    QFile f(path);
    // Created with its final mode: the file is never readable by others, not even before a chmod.
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly, OwnerFile))
        return false;
    f.close();
    return true;
}

void PrivateFiles::narrowFile(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile() || info.ownerId() != ::getuid())
        return;
    // Owner bits are ignored, so 0400 stays 0400 while 0644 becomes 0600.
    const QFile::Permissions now = info.permissions() & ~OwnerFile;
    if (now
        & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther
           | QFile::ExeOther))
        QFile::setPermissions(path, OwnerFile);
}

void PrivateFiles::narrowDatabaseFiles(const QString &path)
{
    narrowFile(path);
    // Side files SQLite may keep beside the database; narrowFile skips absent ones.
    for (const char *suffix : {"-journal", "-wal", "-shm"})
        narrowFile(path + QLatin1String(suffix));
}
