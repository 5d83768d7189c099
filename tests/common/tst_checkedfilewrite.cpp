// The one routine that commits every written file (CheckedFileWrite): modes, links, failures. The writers' own
// tests check what they write; how it reaches the disk is checked here.

#include "CheckedFileWrite.h"
#include "FileSizeLimit.h"
#include "FlexGrid.h"
#include "GridFill.h"
#include "PrinterSurface.h"
#include "Prompter.h"
#include "ScriptedPrompter.h"
#include "TestDatabase.h"
#include "XlsxExport.h"
#include "XlsxPackage.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <functional>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// Every call of umask() made by the program's code linked into this test is counted here: the process has other
// threads, and a umask flipped to learn it would give their new files the wrong mode meanwhile.
namespace {
std::atomic<int> umaskCalls{0};
}
extern "C" mode_t umask(mode_t mask) noexcept
{
    ++umaskCalls;
    return mode_t(::syscall(SYS_umask, mask));
}

// Every fsync() of the program's code is counted here, files and folders apart; a folder's sync can be made to fail
// with the error number in failFolderSync, as on a disk that gives up after the rename.
namespace {
std::atomic<int> fileSyncs{0};
std::atomic<int> folderSyncs{0};
std::atomic<int> failFolderSync{0};
// The calls of access() that ask whether the file accessWatched may be written.
std::atomic<int> accessCalls{0};
QByteArray accessWatched;
} // namespace
extern "C" int fsync(int fd)
{
    struct stat st {};
    const bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    ++(folder ? folderSyncs : fileSyncs);
    if (folder && failFolderSync) {
        errno = failFolderSync;
        return -1;
    }
    return int(::syscall(SYS_fsync, fd));
}
extern "C" int access(const char *path, int mode) noexcept
{
    if ((mode & W_OK) && !accessWatched.isEmpty() && accessWatched == path)
        ++accessCalls;
    return int(::syscall(SYS_faccessat, AT_FDCWD, path, mode));
}

namespace {

// The test's own setting of the umask, not counted.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : m_old(mode_t(::syscall(SYS_umask, mask))) {}
    ~ScopedUmask() { ::syscall(SYS_umask, m_old); }

private:
    mode_t m_old;
};

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

int modeOf(const QString &path)
{
    struct stat st {};
    return ::stat(native(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

QByteArray contentOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
}

bool writeRaw(const QString &path, const QByteArray &bytes, int mode)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return false;
    f.close();
    return ::chmod(native(path).constData(), mode_t(mode)) == 0;
}

bool isLink(const QString &path)
{
    struct stat st {};
    return ::lstat(native(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

} // namespace

class TstCheckedFileWrite : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { UseIsolatedSettings(); }
    void init();
    void cleanup();

    void newFileTakesTheUmasksMode_data();
    void newFileTakesTheUmasksMode();
    void existingFileKeepsItsMode_data();
    void existingFileKeepsItsMode();
    void links_data();
    void links();
    void linkPutThereWhileWritingIsRefused();
    void failuresLeaveTheFileAsItWas_data();
    void failuresLeaveTheFileAsItWas();
    void aWriterByNameIsCommittedToo();
    void aWriteNotCommittedLeavesNothing();
    void noWriterChangesTheUmask();
    void newFileModeGiven();
    void syncedOnceFolderToo_data();
    void syncedOnceFolderToo();
    void ownerAndGroupKept();
    void readOnlyFileSystemIsSaidSo();
    void workbookTargetCheckedOnce();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString path(const QString &name) const { return m_dir->filePath(name); }
    QStringList entries() const
    {
        return QDir(m_dir->path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }
};

void TstCheckedFileWrite::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    umaskCalls = 0;
}

void TstCheckedFileWrite::cleanup()
{
    // A test that failed half-way may leave a folder without write permission behind.
    ::chmod(native(m_dir->path()).constData(), 0700);
    m_dir.reset();
}

void TstCheckedFileWrite::newFileTakesTheUmasksMode_data()
{
    QTest::addColumn<int>("mask");
    QTest::addColumn<bool>("exchange");
    QTest::addColumn<int>("mode");
    QTest::newRow("022, the user's file") << 022 << false << 0644;
    QTest::newRow("077, the user's file") << 077 << false << 0600;
    QTest::newRow("002, the user's file") << 002 << false << 0664;
    QTest::newRow("000, the user's file") << 0 << false << 0666;
    QTest::newRow("027, an exchange folder's file") << 027 << true << 0640;
}

void TstCheckedFileWrite::newFileTakesTheUmasksMode()
{
    QFETCH(int, mask);
    QFETCH(bool, exchange);
    QFETCH(int, mode);
    const QString file = path(QStringLiteral("新文件.txt"));
    {
        ScopedUmask setMask{mode_t(mask)};
        QCOMPARE(SaveWholeFile(file, "内容\r\n", exchange ? FileLinks::Refuse : FileLinks::Follow), 0);
    }
    QCOMPARE(contentOf(file), QByteArray("内容\r\n"));
    QCOMPARE(modeOf(file), mode);
    QCOMPARE(entries(), QStringList{QStringLiteral("新文件.txt")});
    QCOMPARE(umaskCalls.load(), 0);
}

void TstCheckedFileWrite::existingFileKeepsItsMode_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("exchange");
    QTest::newRow("private") << 0600 << false;
    QTest::newRow("group may read") << 0640 << false;
    QTest::newRow("others may read, not the group") << 0604 << false;
    QTest::newRow("a script") << 0755 << false;
    QTest::newRow("an exchange folder's file") << 0660 << true;
}

void TstCheckedFileWrite::existingFileKeepsItsMode()
{
    QFETCH(int, mode);
    QFETCH(bool, exchange);
    const QString file = path(QStringLiteral("a.txt"));
    QVERIFY(writeRaw(file, "old content, longer than the new", mode));
    ScopedUmask setMask(022);
    QCOMPARE(SaveWholeFile(file, "new", exchange ? FileLinks::Refuse : FileLinks::Follow), 0);
    QCOMPARE(contentOf(file), QByteArray("new"));
    QCOMPARE(modeOf(file), mode);
    QCOMPARE(entries(), QStringList{QStringLiteral("a.txt")});
}

void TstCheckedFileWrite::links_data()
{
    QTest::addColumn<QString>("kind"); // what the link names
    QTest::addColumn<bool>("exchange");
    QTest::addColumn<int>("result");
    QTest::newRow("the user's file: a link to a file") << "file" << false << 0;
    QTest::newRow("the user's file: a relative link") << "relative" << false << 0;
    QTest::newRow("the user's file: two links") << "chain" << false << 0;
    QTest::newRow("the user's file: a link to a file not yet there") << "dangling" << false << 0;
    QTest::newRow("the user's file: a link to itself") << "loop" << false << ELOOP;
    // ".." taken where the system takes it: after the folder a linked folder names, not by cleaning the text.
    QTest::newRow("the user's file: a link with .. in a linked folder") << "up from linked folder" << false << 0;
    QTest::newRow("the user's file: .. after a linked folder in the name given") << "given up" << false << 0;
    QTest::newRow("exchange folder: a link to a file") << "file" << true << ELOOP;
    QTest::newRow("exchange folder: a link to a file not yet there") << "dangling" << true << ELOOP;
}

void TstCheckedFileWrite::links()
{
    QFETCH(QString, kind);
    QFETCH(bool, exchange);
    QFETCH(int, result);
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("elsewhere")));
    const QString target = path(QStringLiteral("elsewhere/目标.txt"));
    if (kind != QLatin1String("dangling"))
        QVERIFY(writeRaw(target, "old", 0640));
    QString link = path(QStringLiteral("链接.txt"));
    if (kind == QLatin1String("relative")) {
        QCOMPARE(::symlink("elsewhere/目标.txt", native(link).constData()), 0);
    } else if (kind == QLatin1String("chain")) {
        QCOMPARE(::symlink(native(target).constData(), native(path(QStringLiteral("中间"))).constData()), 0);
        QCOMPARE(::symlink("中间", native(link).constData()), 0);
    } else if (kind == QLatin1String("loop")) {
        QCOMPARE(::symlink("链接.txt", native(link).constData()), 0);
    } else if (kind == QLatin1String("up from linked folder") || kind == QLatin1String("given up")) {
        // elsewhere/深/ reached as 近路; "近路/.." is elsewhere, not the test's folder.
        QVERIFY(QDir(path(QStringLiteral("elsewhere"))).mkdir(QStringLiteral("深")));
        QCOMPARE(::symlink(native(path(QStringLiteral("elsewhere/深"))).constData(),
                           native(path(QStringLiteral("近路"))).constData()),
                 0);
        if (kind == QLatin1String("given up")) {
            link = path(QStringLiteral("近路/../目标.txt"));
        } else {
            QCOMPARE(::symlink("../目标.txt", native(path(QStringLiteral("近路/链接.txt"))).constData()), 0);
            link = path(QStringLiteral("近路/链接.txt"));
        }
    } else {
        QCOMPARE(::symlink(native(target).constData(), native(link).constData()), 0);
    }
    const QStringList before = entries();

    ScopedUmask setMask(022);
    QCOMPARE(SaveWholeFile(link, "new", exchange ? FileLinks::Refuse : FileLinks::Follow), result);
    // The link stays a link either way, and nothing is left beside it or its target.
    if (kind != QLatin1String("given up"))
        QVERIFY(isLink(link));
    QCOMPARE(entries(), before);
    QCOMPARE(QDir(path(QStringLiteral("elsewhere"))).entryList(QDir::Files | QDir::Hidden).size(),
             result == 0 || kind != QLatin1String("dangling") ? 1 : 0);
    if (kind == QLatin1String("loop"))
        return;
    if (result == 0) {
        QCOMPARE(contentOf(target), QByteArray("new"));
        QCOMPARE(modeOf(target), kind == QLatin1String("dangling") ? 0644 : 0640);
    } else {
        QCOMPARE(contentOf(target), kind == QLatin1String("dangling") ? QByteArray("<none>") : QByteArray("old"));
    }
}

void TstCheckedFileWrite::linkPutThereWhileWritingIsRefused()
{
    // In an exchange folder another program may put a link under the name while the file is written.
    const QString file = path(QStringLiteral("1.XML"));
    const QString other = path(QStringLiteral("other.txt"));
    QVERIFY(writeRaw(other, "someone else's", 0644));
    CheckedFileWrite write(file, FileLinks::Refuse);
    QCOMPARE(write.begin(), 0);
    QCOMPARE(write.write("<Kp/>"), 0);
    QCOMPARE(::symlink(native(other).constData(), native(file).constData()), 0);
    QCOMPARE(write.commit(), ELOOP);
    QVERIFY(isLink(file));
    QCOMPARE(contentOf(other), QByteArray("someone else's"));
    QCOMPARE(entries(), QStringList({QStringLiteral("1.XML"), QStringLiteral("other.txt")}));
}

void TstCheckedFileWrite::failuresLeaveTheFileAsItWas_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<bool>("existing");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("reason");
    // A disk that takes 4 bytes of a file: the write fails as on a full disk (a file-size limit says EFBIG).
    QTest::newRow("full disk, new file") << "full" << false << EFBIG << "文件太大";
    QTest::newRow("full disk, existing file") << "full" << true << EFBIG << "文件太大";
    QTest::newRow("read-only folder, new file") << "read-only folder" << false << EACCES << "没有权限";
    QTest::newRow("read-only folder, existing file") << "read-only folder" << true << EACCES << "没有权限";
    QTest::newRow("read-only file") << "read-only file" << true << EACCES << "没有权限";
    QTest::newRow("a folder under the name") << "folder" << false << EISDIR << "这是一个文件夹";
    QTest::newRow("a pipe under the name") << "pipe" << false << EINVAL << "这不是一个普通文件";
    QTest::newRow("no such folder") << "no folder" << false << ENOENT << "文件或文件夹不存在";
}

void TstCheckedFileWrite::failuresLeaveTheFileAsItWas()
{
    QFETCH(QString, situation);
    QFETCH(bool, existing);
    QFETCH(int, result);
    QFETCH(QString, reason);
    QString file = path(QStringLiteral("账目.txt"));
    if (existing)
        QVERIFY(writeRaw(file, "old", situation == QLatin1String("read-only file") ? 0444 : 0640));
    if (situation == QLatin1String("folder"))
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("账目.txt")));
    else if (situation == QLatin1String("pipe"))
        QCOMPARE(::mkfifo(native(file).constData(), 0644), 0);
    else if (situation == QLatin1String("no folder"))
        file = path(QStringLiteral("没有/账目.txt"));
    const QStringList before = entries();
    if (situation == QLatin1String("read-only folder"))
        QCOMPARE(::chmod(native(m_dir->path()).constData(), 0555), 0);

    QString error;
    bool saved = false;
    int failed = 0;
    {
        std::optional<FileSizeLimit> full;
        if (situation == QLatin1String("full"))
            full.emplace(4);
        failed = SaveWholeFile(file, "new content", FileLinks::Follow);
        saved = SaveWholeFile(file, "new content", &error);
    }
    ::chmod(native(m_dir->path()).constData(), 0700);
    QCOMPARE(failed, result);
    QVERIFY(!saved);
    QCOMPARE(error, QStringLiteral("无法写入文件“%1”：%2").arg(file, reason));
    QCOMPARE(entries(), before);
    if (existing) {
        QCOMPARE(contentOf(file), QByteArray("old"));
        QCOMPARE(modeOf(file), situation == QLatin1String("read-only file") ? 0444 : 0640);
    }
}

void TstCheckedFileWrite::aWriterByNameIsCommittedToo()
{
    // A library writes the temporary file by its name, and may replace it by a file of its own (libzip does):
    // what is committed is what stands under the name, with the old file's mode.
    const QString file = path(QStringLiteral("book.xlsx"));
    QVERIFY(writeRaw(file, "old", 0640));
    CheckedFileWrite write(file);
    QCOMPARE(write.begin(), 0);
    QVERIFY(write.tempPath().startsWith(m_dir->path() + QStringLiteral("/.")));
    const QString own = path(QStringLiteral("library's own"));
    QVERIFY(writeRaw(own, "the library's", 0600));
    QCOMPARE(::rename(native(own).constData(), native(write.tempPath()).constData()), 0);
    QCOMPARE(write.commit(), 0);
    QCOMPARE(contentOf(file), QByteArray("the library's"));
    QCOMPARE(modeOf(file), 0640);
    QCOMPARE(entries(), QStringList{QStringLiteral("book.xlsx")});
}

void TstCheckedFileWrite::aWriteNotCommittedLeavesNothing()
{
    const QString file = path(QStringLiteral("a.txt"));
    QVERIFY(writeRaw(file, "old", 0644));
    {
        CheckedFileWrite write(file);
        QCOMPARE(write.begin(), 0);
        QCOMPARE(write.write("half of it"), 0);
        QVERIFY(QFile::exists(write.tempPath()));
    }
    QCOMPARE(contentOf(file), QByteArray("old"));
    QCOMPARE(entries(), QStringList{QStringLiteral("a.txt")});
    // A commit after a failed write refuses, and drops what was written.
    CheckedFileWrite write(file);
    QCOMPARE(write.begin(), 0);
    {
        FileSizeLimit full(4);
        QCOMPARE(write.write("more than four bytes"), EFBIG);
    }
    QCOMPARE(write.write("x"), EFBIG);
    QCOMPARE(write.commit(), EFBIG);
    QCOMPARE(contentOf(file), QByteArray("old"));
    QCOMPARE(entries(), QStringList{QStringLiteral("a.txt")});
}

void TstCheckedFileWrite::noWriterChangesTheUmask()
{
    // Every writer of the program commits through the routine: a saved text, a printout's PDF, a new workbook.
    // Each new file gets the mode the umask gives, and nothing calls umask() to learn it.
    ScopedUmask setMask(027);
    QSettings settings(QStringLiteral("TessoraMIS2011"), QStringLiteral("TessoraMIS2011"));
    settings.setValue(QStringLiteral("Printing/PdfOnly"), true);
    settings.setValue(QStringLiteral("Printing/PdfFolder"), path(QStringLiteral("打印")));
    settings.sync();
    ScriptedPrompter prompter;

    QCOMPARE(SaveWholeFile(path(QStringLiteral("a.txt")), "text"), 0);
    QString pdf;
    {
        PrinterSurface printer(QStringLiteral("报表"));
        pdf = printer.pdfFile();
        printer.setFont(QStringLiteral("宋体"), 12);
        printer.PrintAt(0, 0, QStringLiteral("报表"));
        QVERIFY(printer.EndDoc());
    }
    settings.remove(QStringLiteral("Printing"));
    FlexGridModel grid;
    FillGrid(grid, {QStringLiteral("甲\t乙"), QStringLiteral("1\t2")}, 1);
    GridExportWorkbookRequest request;
    request.fileName = path(QStringLiteral("book.xlsx"));
    request.sheetName = QStringLiteral("表");
    request.title = QStringLiteral("标题");
    request.printDate = QDate(2024, 5, 1);
    request.columns = {0, 1};
    QString error;
    QVERIFY2(WriteGridExportWorkbook(grid, request, &error), qPrintable(error));

    QCOMPARE(umaskCalls.load(), 0);
    QCOMPARE(modeOf(path(QStringLiteral("a.txt"))), 0640);
    QCOMPARE(modeOf(pdf), 0640);
    QCOMPARE(modeOf(path(QStringLiteral("book.xlsx"))), 0640);
    QCOMPARE(QDir(path(QStringLiteral("打印"))).entryList(QDir::Files | QDir::Hidden),
             QStringList{QFileInfo(pdf).fileName()});
}

void TstCheckedFileWrite::newFileModeGiven()
{
    // A file that holds what only its owner may read is made so whatever the umask; an existing one keeps its mode.
    ScopedUmask setMask(022);
    const QString file = path(QStringLiteral("私有.json"));
    QCOMPARE(SaveWholeFile(file, "{}", FileLinks::Follow, 0600), 0);
    QCOMPARE(modeOf(file), 0600);
    QVERIFY(writeRaw(path(QStringLiteral("old.json")), "old", 0640));
    QString error;
    QVERIFY(SaveWholeFile(path(QStringLiteral("old.json")), "{}", &error, 0600));
    QCOMPARE(modeOf(path(QStringLiteral("old.json"))), 0640);
    QCOMPARE(contentOf(file), QByteArray("{}"));
    QCOMPARE(umaskCalls.load(), 0);
}

void TstCheckedFileWrite::syncedOnceFolderToo_data()
{
    QTest::addColumn<QString>("writer");
    QTest::addColumn<int>("folderError");
    QTest::addColumn<int>("result");
    QTest::newRow("written through the routine") << "direct" << 0 << 0;
    QTest::newRow("written by name by a library") << "by name" << 0 << 0;
    QTest::newRow("a folder that cannot be synced (nothing to keep)") << "direct" << EINVAL << 0;
    QTest::newRow("the folder's sync fails") << "direct" << EIO << EIO;
    QTest::newRow("the folder's sync fails, written by name") << "by name" << EIO << EIO;
}

void TstCheckedFileWrite::syncedOnceFolderToo()
{
    // The file is synced once before its rename, and the rename is done only once its folder is synced: a save
    // whose folder could not be synced is no success.
    QFETCH(QString, writer);
    QFETCH(int, folderError);
    QFETCH(int, result);
    const QString file = path(QStringLiteral("账目.txt"));
    QVERIFY(writeRaw(file, "old", 0640));
    CheckedFileWrite write(file);
    QCOMPARE(write.begin(), 0);
    if (writer == QLatin1String("by name")) {
        QVERIFY(writeRaw(path(QStringLiteral("own")), "new", 0600));
        QCOMPARE(::rename(native(path(QStringLiteral("own"))).constData(), native(write.tempPath()).constData()), 0);
    } else {
        QCOMPARE(write.write("new"), 0);
    }
    fileSyncs = 0;
    folderSyncs = 0;
    failFolderSync = folderError;
    const int committed = write.commit();
    failFolderSync = 0;
    QCOMPARE(committed, result);
    QCOMPARE(fileSyncs.load(), 1);
    QCOMPARE(folderSyncs.load(), 1);
    QCOMPARE(entries(), QStringList{QStringLiteral("账目.txt")});
    QCOMPARE(modeOf(file), 0640);
    if (result) {
        QCOMPARE(FileErrorReason(result), QStringLiteral("磁盘读写出错"));
        // The message a writer gives names the file.
        failFolderSync = EIO;
        QString error;
        const bool saved = SaveWholeFile(file, "newer", &error);
        failFolderSync = 0;
        QVERIFY(!saved);
        QCOMPARE(error, QStringLiteral("无法写入文件“%1”：磁盘读写出错").arg(file));
    }
}

void TstCheckedFileWrite::ownerAndGroupKept()
{
    if (::geteuid() != 0)
        QSKIP("giving a file another owner needs root");
    const QString file = path(QStringLiteral("共享.txt"));
    QVERIFY(writeRaw(file, "old", 0664));
    QCOMPARE(::chown(native(file).constData(), 4321, 5432), 0);
    QCOMPARE(SaveWholeFile(file, "new"), 0);
    struct stat st {};
    QCOMPARE(::stat(native(file).constData(), &st), 0);
    QCOMPARE(int(st.st_uid), 4321);
    QCOMPARE(int(st.st_gid), 5432);
    QCOMPARE(int(st.st_mode & 07777), 0664);
    QCOMPARE(contentOf(file), QByteArray("new"));
}

namespace {

// Runs `check` in a child process that has a folder of its own on a read-only file system (a tmpfs mounted in a
// mount namespace of its own, with one file written before it was made read-only), and returns what it wrote to
// its output; empty when the system gives no such namespace.
QByteArray onReadOnlyFileSystem(const QString &folder, const std::function<QByteArray()> &check)
{
    int out[2];
    if (::pipe(out) != 0)
        return {};
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        const auto put = [](const char *file, const QByteArray &text) {
            const int fd = ::open(file, O_WRONLY);
            const bool ok = fd >= 0 && ::write(fd, text.constData(), size_t(text.size())) == text.size();
            if (fd >= 0)
                ::close(fd);
            return ok;
        };
        const QByteArray dir = QFile::encodeName(folder);
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 || !put("/proc/self/setgroups", "deny")
            || !put("/proc/self/uid_map", "0 " + QByteArray::number(uid) + " 1")
            || !put("/proc/self/gid_map", "0 " + QByteArray::number(gid) + " 1")
            || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("tmpfs", dir.constData(), "tmpfs", 0, "mode=0777") != 0)
            ::_exit(3);
        const int fd = ::open((dir + "/old.txt").constData(), O_WRONLY | O_CREAT, 0666);
        if (fd < 0 || ::write(fd, "old", 3) != 3 || ::close(fd) != 0)
            ::_exit(4);
        if (::mount("tmpfs", dir.constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            ::_exit(5);
        const QByteArray result = check();
        const bool written = ::write(out[1], result.constData(), size_t(result.size())) == result.size();
        ::_exit(written ? 0 : 6);
    }
    ::close(out[1]);
    QByteArray result;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        result.append(buffer, n);
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? result : QByteArray();
}

} // namespace

void TstCheckedFileWrite::readOnlyFileSystemIsSaidSo()
{
    // A disk mounted read-only is said to be so, not taken for a missing permission: the clerk cannot mend it by
    // asking for rights.
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("光盘")));
    const QString folder = path(QStringLiteral("光盘"));
    const QString existing = folder + QStringLiteral("/old.txt");
    const QString fresh = folder + QStringLiteral("/new.txt");
    const QByteArray said = onReadOnlyFileSystem(folder, [&] {
        QStringList lines;
        const FileTarget target = CheckFileTarget(fresh);
        lines << QString::number(SaveWholeFile(existing, "new")) << QString::number(SaveWholeFile(fresh, "new"))
              << QString::number(target.inFolder);
        QString error;
        SaveWholeFile(existing, "new", &error);
        lines << error;
        XlsxTargetFile book;
        book.prepare(folder + QStringLiteral("/账.xlsx"), &error);
        lines << error;
        book.prepare(existing, &error);
        lines << error;
        QFile old(existing);
        lines << QString::fromUtf8(old.open(QIODevice::ReadOnly) ? old.readAll() : QByteArray("<none>"));
        return lines.join(u'\n').toUtf8();
    });
    if (said.isEmpty())
        QSKIP("this system gives a test no mount namespace of its own");
    const QStringList lines = QString::fromUtf8(said).split(u'\n');
    QCOMPARE(lines.value(0).toInt(), EROFS);
    QCOMPARE(lines.value(1).toInt(), EROFS);
    QCOMPARE(lines.value(2), QStringLiteral("1"));
    QCOMPARE(lines.value(3), QStringLiteral("无法写入文件“%1”：磁盘是只读的").arg(existing));
    QCOMPARE(lines.value(4), QStringLiteral("文件夹“%1”所在的磁盘是只读的，无法保存").arg(folder));
    QCOMPARE(lines.value(5), QStringLiteral("文件“%1”所在的磁盘是只读的，无法写入").arg(existing));
    QCOMPARE(lines.value(6), QStringLiteral("old"));
}

void TstCheckedFileWrite::workbookTargetCheckedOnce()
{
    // The export into an existing workbook writes two files of its own before one replaces the workbook; the
    // workbook is checked (followed, asked whether it may be written) once, when the export begins.
    FlexGridModel grid;
    FillGrid(grid, {QStringLiteral("甲\t乙"), QStringLiteral("1\t2")}, 1);
    GridExportWorkbookRequest request;
    request.fileName = path(QStringLiteral("book.xlsx"));
    request.sheetName = QStringLiteral("表");
    request.title = QStringLiteral("标题");
    request.printDate = QDate(2024, 5, 1);
    request.columns = {0, 1};
    QString error;
    QVERIFY2(WriteGridExportWorkbook(grid, request, &error), qPrintable(error));
    request.sheetName = QStringLiteral("表二");
    accessWatched = native(request.fileName);
    accessCalls = 0;
    const bool written = WriteGridExportWorkbook(grid, request, &error);
    accessWatched.clear();
    QVERIFY2(written, qPrintable(error));
    QCOMPARE(accessCalls.load(), 1);
    QCOMPARE(entries(), QStringList{QStringLiteral("book.xlsx")});
}

QTEST_MAIN(TstCheckedFileWrite)
#include "tst_checkedfilewrite.moc"
