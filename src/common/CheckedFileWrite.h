#pragma once
// The one way a file is written: whole or not at all, with every step checked.
//
// The new content goes into a temporary file beside the file it replaces (a name of our own, made for this write,
// never an existing file or link), is synced to the disk, gets the mode of the file it replaces (or, for a new
// file, the mode the process's umask gives, learnt from the temporary file as the system created it: the umask is
// never changed), and is renamed over it; then the folder is synced. On any failure the temporary file is removed
// and the file is as it was.
//
// Qt's buffered QFileDevice::write() accepts bytes into memory, and the flush that QSaveFile::commit() does while
// closing may then fail (a full disk) without commit() noticing: it renames an empty or cut file into place and
// returns true. So the bytes go straight to the descriptor and every write is checked.
//
// Whose file it is decides how a symbolic link is taken:
// - FileLinks::Follow, the user's own files: the file the link names is written (created, for a link to a file
//   not yet there) and the link stays. A read-only file stays so, even for a user whom the system would let write
//   it; so does a read-only folder.
// - FileLinks::Refuse, the folders exchanged with another program: a link found under the name is never followed
//   or replaced; the write is refused (ELOOP), also when the link appears while the file is written.

#include <QByteArray>
#include <QString>

#include <sys/types.h>

enum class FileLinks { Follow, Refuse };

class CheckedFileWrite {
public:
    explicit CheckedFileWrite(const QString &path, FileLinks links = FileLinks::Follow);
    // A write begun and not committed is abandoned: its temporary file is removed.
    ~CheckedFileWrite();
    CheckedFileWrite(const CheckedFileWrite &) = delete;
    CheckedFileWrite &operator=(const CheckedFileWrite &) = delete;

    // Checks the file and its folder and creates the temporary file. 0, or the system's error number (ELOOP: a
    // link where links are refused; EISDIR or EINVAL: not a regular file; EACCES: a read-only file or folder).
    int begin();
    // The file that is replaced: the given one, or the file a followed link names. Known after begin().
    QString realPath() const { return m_real; }
    // The temporary file, for a writer that opens files by name (it may also replace it by a rename of its own).
    QString tempPath() const { return m_temp; }
    // Appends bytes to the temporary file, every byte checked. 0 or the system's error number.
    int write(const QByteArray &bytes);
    // Syncs the temporary file, gives it its mode, renames it over the file and syncs the folder. 0, or the
    // system's error number, and then the temporary file is gone and the file as it was.
    int commit();
    // Removes the temporary file; the file stays as it was.
    void abandon();

private:
    QString m_path;
    FileLinks m_links;
    QString m_real;
    QString m_temp;
    int m_fd = -1;
    mode_t m_mode = 0;
    int m_failed = 0; // a write that failed: the commit refuses
};

// Replaces the file `path` with `bytes` through CheckedFileWrite. 0 when the file holds exactly `bytes`; otherwise
// the system's error number, and the file is as it was.
int SaveWholeFile(const QString &path, const QByteArray &bytes, FileLinks links = FileLinks::Follow);

// A system error number as the user reads it: "磁盘空间不足", "没有权限", ...
QString FileErrorReason(int errorNumber);

// SaveWholeFile with the message "无法写入文件“<path>”：<reason>" in *error on failure.
bool SaveWholeFile(const QString &path, const QByteArray &bytes, QString *error);
