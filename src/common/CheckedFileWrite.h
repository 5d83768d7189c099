#pragma once
// The one way a file is written: whole or not at all, with every step checked.
//
// The new content goes into a temporary file beside the file it replaces (a name of our own, made for this write,
// never an existing file or link), gets the owner, group and mode of the file it replaces (or, for a new file, the
// mode the process's umask gives, learnt from the temporary file as the system created it: the umask is never
// changed), is synced to the disk once, and is renamed over it; then the folder is synced, and only when that
// succeeded is the write reported done. On a failure before the rename the temporary file is removed and the file
// is as it was; when only the folder's sync fails, the new content stands under the name but the rename may not
// survive a power loss, and the failure is reported all the same.
//
// A replaced file is a new file (a new inode) under the old name. Its mode is kept; its owner and group are kept
// where the system allows it (a user may give a file only a group of his own, root any owner); its ACLs and
// extended attributes are not kept, and a hard link to the old file keeps the old content.
//
// Qt's buffered QFileDevice::write() accepts bytes into memory, and the flush that QSaveFile::commit() does while
// closing may then fail (a full disk) without commit() noticing: it renames an empty or cut file into place and
// returns true. So the bytes go straight to the descriptor and every write is checked.
//
// Whose file it is decides how a symbolic link is taken:
// - FileLinks::Follow, the user's own files: the file the link names is written (created, for a link to a file
//   not yet there) and the link stays. A read-only file stays so, even for a user whom the system would let write
//   it; so does a read-only folder. A relative link is taken from the folder it lies in as the system finds that
//   folder, so that ".." after a linked folder leads where the system leads.
// - FileLinks::Refuse, the folders exchanged with another program: a link found under the name is never followed
//   or replaced; the write is refused (ELOOP), also when the link appears while the file is written.

#include <QByteArray>
#include <QString>

#include <sys/types.h>

enum class FileLinks { Follow, Refuse };

// A file checked for writing, before anything is written.
struct FileTarget {
    QString real;          // the file that is replaced: the given one, or the file a followed link names
    bool exists = false;   // a regular file is there
    mode_t mode = 0;       // of the file there
    uid_t owner = 0;       // of the file there
    gid_t group = 0;       // of the file there
    int error = 0;         // 0, or why the file may not be written (see CheckedFileWrite::begin)
    bool inFolder = false; // the error is the folder's (not there, not writable, read-only disk), not the file's
};

// Resolves the file's links as `links` says and checks the file and its folder; nothing is written.
FileTarget CheckFileTarget(const QString &path, FileLinks links = FileLinks::Follow);

class CheckedFileWrite {
public:
    explicit CheckedFileWrite(const QString &path, FileLinks links = FileLinks::Follow);
    // A write to a file checked already with CheckFileTarget (it must have no error): begin() does not check again.
    CheckedFileWrite(const FileTarget &checked, FileLinks links);
    // A write begun and not committed is abandoned: its temporary file is removed.
    ~CheckedFileWrite();
    CheckedFileWrite(const CheckedFileWrite &) = delete;
    CheckedFileWrite &operator=(const CheckedFileWrite &) = delete;

    // A new file gets exactly this mode instead of the one the umask gives (0600 for a file that holds what only
    // its owner may read). An existing file keeps its own mode. Set before begin().
    void setNewFileMode(mode_t mode) { m_newFileMode = int(mode & 07777); }

    // Checks the file and its folder (unless checked already) and creates the temporary file. 0, or the system's
    // error number (ELOOP: a link where links are refused; EISDIR or EINVAL: not a regular file; EACCES: a
    // read-only file or folder; EROFS: a read-only file system).
    int begin();
    // The file that is replaced: the given one, or the file a followed link names. Known after begin().
    QString realPath() const { return m_target.real; }
    // The temporary file, for a writer that opens files by name (it may also replace it by a rename of its own).
    QString tempPath() const { return m_temp; }
    // Appends bytes to the temporary file, every byte checked. 0 or the system's error number.
    int write(const QByteArray &bytes);
    // Gives the temporary file its owner, group and mode, syncs it, renames it over the file and syncs the folder.
    // 0, or the system's error number: then the temporary file is gone and the file as it was, unless only the
    // folder's sync failed (see above).
    int commit();
    // Removes the temporary file; the file stays as it was.
    void abandon();

private:
    QString m_path;
    FileLinks m_links;
    FileTarget m_target;
    bool m_checked = false;
    QString m_temp;
    int m_fd = -1;
    int m_folderFd = -1; // the folder, opened at begin() so that its sync after the rename cannot fail to open it
    mode_t m_mode = 0;
    int m_newFileMode = -1;
    int m_failed = 0; // a write that failed: the commit refuses
};

// Replaces the file `path` with `bytes` through CheckedFileWrite. 0 when the file holds exactly `bytes` on the disk;
// otherwise the system's error number, and the file is as it was (unless only the folder's sync failed, see
// CheckedFileWrite::commit). newFileMode, when not -1, is the mode of a new file (setNewFileMode).
int SaveWholeFile(const QString &path, const QByteArray &bytes, FileLinks links = FileLinks::Follow,
                  int newFileMode = -1);

// A system error number as the user reads it: "磁盘空间不足", "没有权限", "这是一个符号链接", ...
QString FileErrorReason(int errorNumber);

// SaveWholeFile with the message "无法写入文件“<path>”：<reason>" in *error on failure.
bool SaveWholeFile(const QString &path, const QByteArray &bytes, QString *error, int newFileMode = -1);
