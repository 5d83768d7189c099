// The one routine that commits every written file (CheckedFileWrite): modes, links, failures. The writers' own
// tests check what they write; how it reaches the disk is checked here.

#include "CheckedFileWrite.h"
#include "FileSizeLimit.h"
#include "FlexGrid.h"
#include "GridFill.h"
#include "PrinterSurface.h"
#include "Prompter.h"
#include "TestDatabase.h"
#include "XlsxExport.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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
    const QString link = path(QStringLiteral("链接.txt"));
    if (kind == QLatin1String("relative")) {
        QCOMPARE(::symlink("elsewhere/目标.txt", native(link).constData()), 0);
    } else if (kind == QLatin1String("chain")) {
        QCOMPARE(::symlink(native(target).constData(), native(path(QStringLiteral("中间"))).constData()), 0);
        QCOMPARE(::symlink("中间", native(link).constData()), 0);
    } else if (kind == QLatin1String("loop")) {
        QCOMPARE(::symlink("链接.txt", native(link).constData()), 0);
    } else {
        QCOMPARE(::symlink(native(target).constData(), native(link).constData()), 0);
    }
    const QStringList before = entries();

    ScopedUmask setMask(022);
    QCOMPARE(SaveWholeFile(link, "new", exchange ? FileLinks::Refuse : FileLinks::Follow), result);
    // The link stays a link either way, and nothing is left beside it or its target.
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

QTEST_MAIN(TstCheckedFileWrite)
#include "tst_checkedfilewrite.moc"
