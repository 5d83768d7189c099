#include "CheckedFileWrite.h"

#include "SystemErrorText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

// The folder part of an absolute path ("/" for a file at the root).
QString folderOf(const QString &absolute)
{
    const qsizetype slash = absolute.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : absolute.left(slash);
}

// The absolute path with its folder as the system finds it: the folder's links and ".." resolved in the order the
// system takes them (a ".." after a linked folder leads to the parent of the folder the link names, which cleaning
// the text would not give). The last part stays as given; a folder that is not there stays as written, and the
// write finds out.
QString inRealFolder(const QString &path)
{
    const QString absolute = QDir::isAbsolutePath(path) ? path : QDir::currentPath() + u'/' + path;
    const qsizetype slash = absolute.lastIndexOf(u'/');
    const QString name = absolute.mid(slash + 1);
    char real[PATH_MAX];
    if (!::realpath(native(folderOf(absolute)).constData(), real))
        return QDir::cleanPath(absolute);
    const QString folder = QFile::decodeName(real);
    return (folder == QLatin1String("/") ? QString() : folder) + u'/' + name;
}

// The absolute path with the links of its last part followed, also to a file not yet there. 0, or the system's
// error number (ELOOP after 40 links, as the system counts).
int followLinks(const QString &path, QString *real)
{
    QString current = inRealFolder(path);
    for (int links = 0; links <= 40; ++links) {
        struct stat st {};
        if (::lstat(native(current).constData(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            *real = current; // what cannot be looked at is found out when it is written
            return 0;
        }
        char target[PATH_MAX];
        const ssize_t n = ::readlink(native(current).constData(), target, sizeof target);
        if (n < 0)
            return errno;
        if (size_t(n) >= sizeof target)
            return ENAMETOOLONG;
        const QString next = QFile::decodeName(QByteArray(target, int(n)));
        current = inRealFolder(QDir::isAbsolutePath(next) ? next : folderOf(current) + u'/' + next);
    }
    return ELOOP;
}

// A name of our own beside the file: hidden, the file's name (cut to leave room) and a random part.
QString temporaryNameFor(const QString &real)
{
    QString base = real.mid(real.lastIndexOf(u'/') + 1);
    while (QFile::encodeName(base).size() > 200) {
        base.chop(1);
        if (!base.isEmpty() && base.back().isHighSurrogate())
            base.chop(1);
    }
    return folderOf(real) + QStringLiteral("/.") + base
           + QStringLiteral(".%1.tmp").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
}

// 0, or why the file system would not let this process write `path` (EACCES, EROFS for a read-only file system).
// A file or folder without any write permission counts as read-only even for a user whom the system lets write it.
int writable(const QByteArray &path, mode_t mode, int access)
{
    if (::access(path.constData(), access) != 0)
        return errno;
    if ((mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return EACCES;
    return 0;
}

int syncError(int fd)
{
    // EINVAL: a file system that cannot sync (it has nothing to keep).
    if (::fsync(fd) != 0 && errno != EINVAL)
        return errno;
    return 0;
}

} // namespace

FileTarget CheckFileTarget(const QString &path, FileLinks links)
{
    FileTarget t;
    const auto failed = [&t](int e, bool inFolder) {
        t.error = e;
        t.inFolder = inFolder;
        return t;
    };
    if (links == FileLinks::Follow) {
        if (const int e = followLinks(path, &t.real))
            return failed(e, false);
    } else {
        t.real = inRealFolder(path);
    }
    const QByteArray real = native(t.real);
    struct stat st {};
    t.exists = ::lstat(real.constData(), &st) == 0;
    if (!t.exists && errno != ENOENT)
        return failed(errno, errno == ENOTDIR);
    if (t.exists) {
        if (S_ISLNK(st.st_mode))
            return failed(ELOOP, false);
        if (S_ISDIR(st.st_mode))
            return failed(EISDIR, false);
        if (!S_ISREG(st.st_mode))
            return failed(EINVAL, false);
        if (links == FileLinks::Follow) {
            if (const int e = writable(real, st.st_mode, W_OK))
                return failed(e, false);
        }
        t.mode = st.st_mode & 07777;
        t.owner = st.st_uid;
        t.group = st.st_gid;
    }
    const QByteArray folder = native(folderOf(t.real));
    struct stat dir {};
    if (::stat(folder.constData(), &dir) != 0)
        return failed(errno, true);
    if (!S_ISDIR(dir.st_mode))
        return failed(ENOTDIR, true);
    if (const int e = writable(folder, dir.st_mode, W_OK | X_OK))
        return failed(e, true);
    return t;
}

CheckedFileWrite::CheckedFileWrite(const QString &path, FileLinks links) : m_path(path), m_links(links)
{
}

CheckedFileWrite::CheckedFileWrite(const FileTarget &checked, FileLinks links)
    : m_path(checked.real), m_links(links), m_target(checked), m_checked(true)
{
}

CheckedFileWrite::~CheckedFileWrite()
{
    abandon();
}

int CheckedFileWrite::begin()
{
    abandon();
    m_failed = 0;
    if (!m_checked) {
        m_target = CheckFileTarget(m_path, m_links);
        m_checked = m_target.error == 0;
    }
    if (m_target.error)
        return m_target.error;
    const auto fail = [this](int e) {
        abandon();
        return e;
    };
    m_folderFd = ::open(native(folderOf(m_target.real)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_folderFd < 0)
        return errno;

    // A new file is made as the system makes it (the umask and the folder's default permissions applied), and its
    // mode read back; a replacement, or a new file of a mode given, is made for its owner alone and gets its mode
    // when committed.
    const bool ownMode = m_target.exists || m_newFileMode >= 0;
    for (int attempt = 0; attempt < 64 && m_fd < 0; ++attempt) {
        const QString temp = temporaryNameFor(m_target.real);
        const int fd =
            ::open(native(temp).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, ownMode ? 0600 : 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return fail(errno);
        }
        m_fd = fd;
        m_temp = temp;
    }
    if (m_fd < 0)
        return fail(EEXIST);
    if (m_target.exists) {
        m_mode = m_target.mode;
    } else if (m_newFileMode >= 0) {
        m_mode = mode_t(m_newFileMode);
    } else {
        struct stat made {};
        if (::fstat(m_fd, &made) != 0)
            return fail(errno);
        m_mode = made.st_mode & 07777;
    }
    return 0;
}

int CheckedFileWrite::write(const QByteArray &bytes)
{
    if (m_failed)
        return m_failed;
    if (m_fd < 0)
        return EBADF;
    const char *p = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(m_fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return m_failed = errno;
        }
        if (n == 0)
            return m_failed = ENOSPC; // nothing taken and no reason given: the disk can take no more
        p += n;
        left -= n;
    }
    return 0;
}

int CheckedFileWrite::commit()
{
    if (m_temp.isEmpty())
        return EBADF;
    const auto fail = [this](int e) {
        abandon();
        return e;
    };
    if (m_failed)
        return fail(m_failed);
    const QByteArray temp = native(m_temp);
    // A writer that writes by name may have put another file under the temporary name: then that file is the one
    // committed, opened again by its name. Ours is synced once, through the descriptor it was written with.
    int fd = std::exchange(m_fd, -1);
    struct stat st {};
    struct stat named {};
    if (fd >= 0
        && (::fstat(fd, &st) != 0 || ::lstat(temp.constData(), &named) != 0 || st.st_dev != named.st_dev
            || st.st_ino != named.st_ino)) {
        ::close(fd);
        fd = -1;
    }
    if (fd < 0) {
        fd = ::open(temp.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return fail(errno);
        if (::fstat(fd, &st) != 0) {
            const int e = errno;
            ::close(fd);
            return fail(e);
        }
    }
    int failed = 0;
    if (!S_ISREG(st.st_mode))
        failed = EINVAL;
    // The owner and group of the file replaced, where the system lets us give them (a change of owner clears the
    // set-user-ID bits, so the mode comes after it).
    if (!failed && m_target.exists && (st.st_uid != m_target.owner || st.st_gid != m_target.group)
        && ::fchown(fd, m_target.owner, m_target.group) != 0 && st.st_gid != m_target.group)
        ::fchown(fd, uid_t(-1), m_target.group);
    if (!failed && ::fchmod(fd, m_mode) != 0)
        failed = errno;
    if (!failed)
        failed = syncError(fd);
    if (::close(fd) != 0 && errno != EINTR && !failed)
        failed = errno;
    if (failed)
        return fail(failed);
    const QByteArray real = native(m_target.real);
    if (m_links == FileLinks::Refuse) {
        struct stat now {};
        if (::lstat(real.constData(), &now) == 0 && S_ISLNK(now.st_mode))
            return fail(ELOOP); // a link put there meanwhile
    }
    if (::rename(temp.constData(), real.constData()) != 0)
        return fail(errno);
    m_temp.clear();
    // The rename is on the disk once its folder is; until then the write is not done.
    const int folderFailed = syncError(m_folderFd);
    abandon();
    return folderFailed;
}

void CheckedFileWrite::abandon()
{
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
    if (!m_temp.isEmpty())
        ::unlink(native(std::exchange(m_temp, QString())).constData());
    if (m_folderFd >= 0)
        ::close(std::exchange(m_folderFd, -1));
}

int SaveWholeFile(const QString &path, const QByteArray &bytes, FileLinks links, int newFileMode)
{
    CheckedFileWrite file(path, links);
    if (newFileMode >= 0)
        file.setNewFileMode(mode_t(newFileMode));
    if (const int e = file.begin())
        return e;
    if (const int e = file.write(bytes))
        return e; // the temporary file goes with `file`
    return file.commit();
}

QString FileErrorReason(int errorNumber)
{
    switch (errorNumber) {
    case ELOOP: return QStringLiteral("这是一个符号链接");
    case EINVAL: return QStringLiteral("这不是一个普通文件");
    default: return SystemErrorReason(errorNumber);
    }
}

bool SaveWholeFile(const QString &path, const QByteArray &bytes, QString *error, int newFileMode)
{
    const int failed = SaveWholeFile(path, bytes, FileLinks::Follow, newFileMode);
    if (failed && error)
        *error = QStringLiteral("无法写入文件“%1”：%2").arg(path, FileErrorReason(failed));
    return failed == 0;
}
