// The company's data on disk is the user's alone, whatever the umask: the demo database and its journal, the data
// folder, the settings file (it may hold the database server's password) and the folder of the printouts.

#include "Database.h"
#include "DialectEmulation.h"
#include "PrinterSurface.h"
#include "PrivateFiles.h"
#include "Prompter.h"
#include "ScriptedPrompter.h"
#include "Session.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QtTest>

#include <sys/stat.h>

namespace {

int modeOf(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

bool setMode(const QString &path, int mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}

QString octal(int mode)
{
    return QString::number(mode, 8);
}

} // namespace

class TestPrivateFiles : public QObject {
    Q_OBJECT
    // The demo database is the embedded one's alone: its schema and seed are no statements the program sends to a
    // database server.
    const UnrecordedStatements m_embeddedOnly;
private slots:
    void init();
    void cleanup();
    void newDemoDatabaseIsTheUsers();
    void existingDemoDatabaseIsNarrowed_data();
    void existingDemoDatabaseIsNarrowed();
    void databaseTheSettingsNameStaysAsItIs();
    void settingsFileIsNarrowed();
    void missingSettingsFileIsNotMade();
    void printoutFolderIsMadeForTheUser();
    void printoutFolderTheSettingsNameStaysAsItIs();

private:
    QString dataFolder() const { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); }
    QString settingsFile() const
    {
        return QSettings(QStringLiteral("TessoraMIS2011"), QStringLiteral("TessoraMIS2011")).fileName();
    }
    void openEmbedded() { Session::instance().SharedConnection.open(UserSettings::connectionString()); }
    bool printOnePage(const QString &folder, QString *pdf);
};

void TestPrivateFiles::init()
{
    // A home of its own for every test (main() points HOME and the XDG folders there).
    QDir(QDir::homePath()).removeRecursively();
    QVERIFY(QDir().mkpath(QDir::homePath()));
    QCOMPARE(::umask(022), mode_t(022));
}

void TestPrivateFiles::cleanup()
{
    Session::instance().SharedConnection.close();
}

void TestPrivateFiles::newDemoDatabaseIsTheUsers()
{
    openEmbedded();
    const QString db = dataFolder() + QStringLiteral("/demo.db");
    QCOMPARE(octal(modeOf(db)), QStringLiteral("600"));
    QCOMPARE(octal(modeOf(dataFolder())), QStringLiteral("700"));
    // The organisation's folder above it was made by the program too.
    QCOMPARE(octal(modeOf(QFileInfo(dataFolder()).path())), QStringLiteral("700"));
    QVERIFY(!QFile::exists(db + QStringLiteral(".creating")));

    // The journal of a write in progress.
    QSqlDatabase conn = sharedDb();
    QVERIFY(conn.transaction());
    QSqlQuery q(conn);
    QVERIFY(q.exec(QStringLiteral("CREATE TABLE t_mode_probe (x int)")));
    QVERIFY(q.exec(QStringLiteral("INSERT INTO t_mode_probe VALUES (1)")));
    const QStringList journals = QDir(dataFolder()).entryList({QStringLiteral("demo.db-*")}, QDir::Files);
    QVERIFY2(!journals.isEmpty(), "no journal while writing");
    for (const QString &j : journals)
        QCOMPARE(octal(modeOf(dataFolder() + QLatin1Char('/') + j)) + QLatin1Char(' ') + j, QStringLiteral("600 ") + j);
    QVERIFY(conn.rollback());
}

void TestPrivateFiles::existingDemoDatabaseIsNarrowed_data()
{
    QTest::addColumn<int>("fileMode");
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<bool>("leftJournal");
    QTest::newRow("made by an earlier version") << 0644 << 0755 << false;
    QTest::newRow("group may write") << 0664 << 0775 << false;
    QTest::newRow("already private") << 0600 << 0700 << false;
    QTest::newRow("with a journal left by a crash") << 0644 << 0755 << true;
}

void TestPrivateFiles::existingDemoDatabaseIsNarrowed()
{
    QFETCH(int, fileMode);
    QFETCH(int, folderMode);
    QFETCH(bool, leftJournal);
    // A demo database as an earlier version left it.
    openEmbedded();
    Session::instance().SharedConnection.close();
    const QString db = dataFolder() + QStringLiteral("/demo.db");
    const QString journal = db + QStringLiteral("-journal");
    QVERIFY(setMode(db, fileMode));
    QVERIFY(setMode(dataFolder(), folderMode));
    if (leftJournal) {
        QFile j(journal);
        QVERIFY(j.open(QIODevice::WriteOnly)); // empty: SQLite ignores it
        j.close();
        QVERIFY(setMode(journal, 0644));
    }

    openEmbedded();
    QCOMPARE(octal(modeOf(db)), QStringLiteral("600"));
    QCOMPARE(octal(modeOf(dataFolder())), QStringLiteral("700"));
    if (leftJournal && QFile::exists(journal))
        QCOMPARE(octal(modeOf(journal)), QStringLiteral("600"));
    // Still the demo database, whole.
    QSqlQuery q(sharedDb());
    QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM 员工档案")));
    QVERIFY(q.next());
    QVERIFY(q.value(0).toInt() > 0);
}

void TestPrivateFiles::databaseTheSettingsNameStaysAsItIs()
{
    // A file the settings name may be shared with others on purpose: it is made private when the program makes
    // it, and not narrowed when it was there.
    const QString shared = QDir::homePath() + QStringLiteral("/shared/books.db");
    {
        QSettings s(QStringLiteral("TessoraMIS2011"), QStringLiteral("TessoraMIS2011"));
        s.setValue(QStringLiteral("Embedded/DatabaseFile"), shared);
    }
    openEmbedded();
    QCOMPARE(octal(modeOf(shared)), QStringLiteral("600"));
    Session::instance().SharedConnection.close();
    QVERIFY(setMode(shared, 0640));
    openEmbedded();
    QCOMPARE(octal(modeOf(shared)), QStringLiteral("640"));
}

void TestPrivateFiles::settingsFileIsNarrowed()
{
    {
        QSettings s(QStringLiteral("TessoraMIS2011"), QStringLiteral("TessoraMIS2011"));
        s.setValue(QStringLiteral("DBConfig/PWD"), QStringLiteral("p;q"));
    }
    const QString file = settingsFile();
    QVERIFY(QFile::exists(file));
    QVERIFY(setMode(file, 0644));
    QVERIFY(setMode(QFileInfo(file).path(), 0755));
    UserSettings::keepPrivate();
    QCOMPARE(octal(modeOf(file)), QStringLiteral("600"));
    QCOMPARE(octal(modeOf(QFileInfo(file).path())), QStringLiteral("700"));
    QCOMPARE(UserSettings::value(QStringLiteral("DBConfig"), QStringLiteral("PWD")), QStringLiteral("p;q"));
}

void TestPrivateFiles::missingSettingsFileIsNotMade()
{
    UserSettings::keepPrivate();
    QVERIFY(!QFile::exists(settingsFile()));
    QVERIFY(!QFileInfo::exists(QFileInfo(settingsFile()).path()));
}

bool TestPrivateFiles::printOnePage(const QString &folder, QString *pdf)
{
    QSettings settings(QStringLiteral("TessoraMIS2011"), QStringLiteral("TessoraMIS2011"));
    settings.setValue(QStringLiteral("Printing/PdfOnly"), true);
    if (folder.isEmpty())
        settings.remove(QStringLiteral("Printing/PdfFolder"));
    else
        settings.setValue(QStringLiteral("Printing/PdfFolder"), folder);
    settings.sync();
    ScriptedPrompter prompter;
    PrinterSurface printer(QStringLiteral("收款日报表"));
    printer.Print(QStringLiteral("打印日期"));
    const bool ended = printer.EndDoc();
    *pdf = printer.pdfFile();
    return ended && QFile::exists(*pdf);
}

void TestPrivateFiles::printoutFolderIsMadeForTheUser()
{
    // Neither the documents folder nor the printouts' folder is there yet.
    QString pdf;
    QVERIFY(printOnePage(QString(), &pdf));
    const QString folder = QFileInfo(pdf).path();
    QCOMPARE(folder, PrintSettings::pdfFolder());
    QCOMPARE(octal(modeOf(folder)), QStringLiteral("700"));
    QCOMPARE(octal(modeOf(QFileInfo(folder).path())), QStringLiteral("700"));
}

void TestPrivateFiles::printoutFolderTheSettingsNameStaysAsItIs()
{
    const QString folder = QDir::homePath() + QStringLiteral("/office-prints");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(setMode(folder, 0755));
    QString pdf;
    QVERIFY(printOnePage(folder, &pdf));
    QCOMPARE(QFileInfo(pdf).path(), folder);
    QCOMPARE(octal(modeOf(folder)), QStringLiteral("755"));
}

int main(int argc, char *argv[])
{
    // The folders of the user, in a temporary home, before Qt reads them.
    QByteArray tmpl = QDir::tempPath().toLocal8Bit() + "/tst_privatefiles.XXXXXX";
    if (!::mkdtemp(tmpl.data()))
        return 2;
    const QByteArray home = tmpl + "/home";
    qputenv("HOME", home);
    qputenv("XDG_CONFIG_HOME", home + "/.config");
    qputenv("XDG_DATA_HOME", home + "/.local/share");
    qputenv("XDG_CACHE_HOME", home + "/.cache");
    qunsetenv("XDG_DOCUMENTS_DIR");
    ::umask(022);
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("TessoraMIS2011"));
    QCoreApplication::setApplicationName(QStringLiteral("TessoraMIS2011"));
    TestPrivateFiles test;
    const int result = QTest::qExec(&test, argc, argv);
    QDir(QString::fromLocal8Bit(tmpl)).removeRecursively();
    return result;
}

#include "tst_privatefiles.moc"
