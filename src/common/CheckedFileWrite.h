#pragma once
// Writing a small file whole or not at all, with every step checked.
//
// Qt's buffered QFileDevice::write() accepts the bytes into memory, and the flush that QSaveFile::commit() does
// while closing may then fail (a full disk) without commit() noticing: it renames an empty or cut file into place
// and returns true. So the bytes go straight to the descriptor, every write is checked, the file is synced to
// the disk and checked, and only then is it committed; on any failure the temporary file is dropped and the old
// file stays as it was.
//
// The functions here are inline so that the demo's small stand-in programs can use them without the library;
// the messages for the user (FileErrorReason, the QString overload) live in the library.

#include <QByteArray>
#include <QSaveFile>
#include <QString>

#include <cerrno>

#include <unistd.h>

// Writes every byte to the descriptor (retrying after an interruption), then syncs it to the disk. 0, or the
// system's error number of the step that failed.
inline int WriteAllAndSync(int fd, const QByteArray &bytes)
{
    const char *p = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return ENOSPC; // nothing taken and no reason given: the disk can take no more
        p += n;
        left -= n;
    }
    if (::fsync(fd) != 0 && errno != EINVAL) // EINVAL: a file that cannot be synced (a pipe, a special file)
        return errno;
    return 0;
}

// Replaces the file `path` with `bytes` through a temporary file beside it (QSaveFile: a symbolic link is
// followed, the file's permissions are kept). 0 when the file holds exactly `bytes`; otherwise the system's error
// number, and the file is as it was.
inline int SaveWholeFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly))
        return errno ? errno : EIO;
    const int fd = file.handle();
    if (fd < 0)
        return EIO; // the temporary file is removed when `file` goes
    if (const int failed = WriteAllAndSync(fd, bytes)) {
        file.cancelWriting();
        return failed;
    }
    errno = 0;
    if (!file.commit())
        return errno ? errno : EIO;
    return 0;
}

// A system error number as the user reads it: "磁盘空间不足", "没有权限", ...
QString FileErrorReason(int errorNumber);

// SaveWholeFile with the message "无法写入文件“<path>”：<reason>" in *error on failure.
bool SaveWholeFile(const QString &path, const QByteArray &bytes, QString *error);
