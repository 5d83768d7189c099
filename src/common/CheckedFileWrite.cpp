#include "CheckedFileWrite.h"

#include "XlsxPackage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

// The absolute path with the links of its last part followed, also to a file not yet there. 0, or the system's
// error number (ELOOP after 40 links, as the system counts).
int followLinks(const QString &path, QString *real)
{
    QString current = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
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
        current = QDir::cleanPath(QDir::isAbsolutePath(next) ? next : QFileInfo(current).absolutePath() + u'/' + next);
    }
    return ELOOP;
}

// A name of our own beside the file: hidden, the file's name (cut to leave room) and a random part.
QString temporaryNameFor(const QString &real)
{
    const QFileInfo info(real);
    QString base = info.fileName();
    while (QFile::encodeName(base).size() > 200) {
        base.chop(1);
        if (!base.isEmpty() && base.back().isHighSurrogate())
            base.chop(1);
    }
    return info.absolutePath() + QStringLiteral("/.") + base
           + QStringLiteral(".%1.tmp").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
}

// A rename is on the disk once its folder is. Nothing is undone when this fails: the file is in place.
void syncFolder(const QString &folder)
{
    const int fd = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

bool syncFailed(int fd)
{
    // EINVAL: a file system that cannot sync (it has nothing to keep).
    return ::fsync(fd) != 0 && errno != EINVAL;
}

} // namespace

CheckedFileWrite::CheckedFileWrite(const QString &path, FileLinks links) : m_path(path), m_links(links)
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
    if (m_links == FileLinks::Follow) {
        if (const int e = followLinks(m_path, &m_real))
            return e;
    } else {
        m_real = QDir::cleanPath(QFileInfo(m_path).absoluteFilePath());
    }
    const QByteArray real = native(m_real);
    struct stat st {};
    const bool exists = ::lstat(real.constData(), &st) == 0;
    if (!exists && errno != ENOENT)
        return errno;
    if (exists) {
        if (S_ISLNK(st.st_mode))
            return ELOOP;
        if (S_ISDIR(st.st_mode))
            return EISDIR;
        if (!S_ISREG(st.st_mode))
            return EINVAL;
        if (m_links == FileLinks::Follow
            && ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(real.constData(), W_OK) != 0))
            return EACCES;
    }
    const QString folder = QFileInfo(m_real).absolutePath();
    struct stat dir {};
    if (::stat(native(folder).constData(), &dir) != 0)
        return errno;
    if (!S_ISDIR(dir.st_mode))
        return ENOTDIR;
    if ((dir.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return EACCES;

    // A new file is made as the system makes it (the umask and the folder's default permissions applied), and its
    // mode read back; a replacement is made for its owner alone and gets the old file's mode when committed.
    for (int attempt = 0; attempt < 64 && m_fd < 0; ++attempt) {
        const QString temp = temporaryNameFor(m_real);
        const int fd =
            ::open(native(temp).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, exists ? 0600 : 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return errno;
        }
        m_fd = fd;
        m_temp = temp;
    }
    if (m_fd < 0)
        return EEXIST;
    if (exists) {
        m_mode = st.st_mode & 07777;
    } else {
        struct stat made {};
        if (::fstat(m_fd, &made) != 0) {
            const int e = errno;
            abandon();
            return e;
        }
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
    if (m_fd >= 0) {
        const int fd = std::exchange(m_fd, -1);
        const bool unsynced = syncFailed(fd);
        const int syncError = errno;
        if (::close(fd) != 0 && errno != EINTR && !unsynced)
            return fail(errno);
        if (unsynced)
            return fail(syncError);
    }
    // Opened again by its name: a writer that writes by name may have put another file there.
    const QByteArray temp = native(m_temp);
    const int fd = ::open(temp.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return fail(errno);
    struct stat st {};
    int failed = 0;
    if (::fstat(fd, &st) != 0)
        failed = errno;
    else if (!S_ISREG(st.st_mode))
        failed = EINVAL;
    else if ((st.st_mode & 07777) != m_mode && ::fchmod(fd, m_mode) != 0)
        failed = errno;
    else if (syncFailed(fd))
        failed = errno;
    ::close(fd);
    if (failed)
        return fail(failed);
    const QByteArray real = native(m_real);
    if (m_links == FileLinks::Refuse) {
        struct stat now {};
        if (::lstat(real.constData(), &now) == 0 && S_ISLNK(now.st_mode))
            return fail(ELOOP); // a link put there meanwhile
    }
    if (::rename(temp.constData(), real.constData()) != 0)
        return fail(errno);
    m_temp.clear();
    syncFolder(QFileInfo(m_real).absolutePath());
    return 0;
}

void CheckedFileWrite::abandon()
{
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
    if (!m_temp.isEmpty())
        ::unlink(native(std::exchange(m_temp, QString())).constData());
}

int SaveWholeFile(const QString &path, const QByteArray &bytes, FileLinks links)
{
    CheckedFileWrite file(path, links);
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
    default: return XlsxSystemReason(errorNumber);
    }
}

bool SaveWholeFile(const QString &path, const QByteArray &bytes, QString *error)
{
    const int failed = SaveWholeFile(path, bytes);
    if (failed && error)
        *error = QStringLiteral("无法写入文件“%1”：%2").arg(path, FileErrorReason(failed));
    return failed == 0;
}
