// The journal of issued invoices within one process: its lock file left behind by anything blocks no change, a lock
// that cannot be had is named, and a journal open to others is made its owner's alone by a read.

#include "IssuedInvoiceJournal.h"
#include "JournalTestEntry.h"

#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

mode_t modeOf(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 0777;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

} // namespace

class TstIssuedInvoiceJournal : public QObject {
    Q_OBJECT
private slots:
    void aLeftLockFileBlocksNoChange_data();
    void aLeftLockFileBlocksNoChange();
    void aLockFileThatCannotBeMadeIsNamed();
    void aDamagedJournalIsSetAsideOnlyUnderTheLock();
    void aJournalOpenToOthersIsNarrowedWhenRead();

private:
    QTemporaryDir m_dir;
};

void TstIssuedInvoiceJournal::aLeftLockFileBlocksNoChange_data()
{
    QTest::addColumn<QByteArray>("left");
    // Made and not written (a crash or a power cut), written in part, written by a copy on another host sharing the
    // home folder, or naming a process of this host that lives on (its id reused).
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("damaged") << QByteArray("\xff\xfe\x00\x17garbage\n\n\n", 14);
    QTest::newRow("another host") << QByteArray("4242\nTessoraMIS2011\nws-finance-07\n");
    QTest::newRow("a live process id") << QByteArray::number(::getppid()) + "\nTessoraMIS2011\n"
                                              + QSysInfo::machineHostName().toUtf8() + '\n';
}

void TstIssuedInvoiceJournal::aLeftLockFileBlocksNoChange()
{
    QFETCH(QByteArray, left);
    const QString folder = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/issued-invoices.json");
    QVERIFY(writeFile(JournalLock::lockPath(path), left));
    IssuedInvoiceJournal journal(path);
    QString error;
    IssuedInvoice added;
    QVERIFY2(journal.add(JournalTestEntry(QStringLiteral("A1")), &error, &added), qPrintable(error));
    added.lastFailure = QStringLiteral("数据库正忙");
    QVERIFY2(journal.update(added, &error), qPrintable(error));
    QVERIFY2(journal.add(JournalTestEntry(QStringLiteral("A2")), &error), qPrintable(error));
    QVERIFY2(journal.remove(QStringLiteral("A2"), &error), qPrintable(error));
    QList<IssuedInvoice> entries;
    QVERIFY2(journal.load(&entries, &error), qPrintable(error));
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.first().lastFailure, QStringLiteral("数据库正忙"));
}

void TstIssuedInvoiceJournal::aLockFileThatCannotBeMadeIsNamed()
{
    QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("nolock"))));
    const QString path = m_dir.filePath(QStringLiteral("nolock/issued-invoices.json"));
    IssuedInvoiceJournal journal(path);
    QString error;
    QVERIFY(journal.add(JournalTestEntry(QStringLiteral("A1")), &error));
    QVERIFY(QFile::remove(JournalLock::lockPath(path)));
    QVERIFY(QDir().mkpath(JournalLock::lockPath(path)));
    QVERIFY(!journal.add(JournalTestEntry(QStringLiteral("A2")), &error));
    QVERIFY2(error.contains(JournalLock::lockPath(path)), qPrintable(error));
    // What is kept is still read.
    QList<IssuedInvoice> entries;
    QVERIFY2(journal.load(&entries, &error), qPrintable(error));
    QCOMPARE(entries.size(), 1);
}

void TstIssuedInvoiceJournal::aDamagedJournalIsSetAsideOnlyUnderTheLock()
{
    // A change may replace the file between a read and its moving aside: a read that finds it damaged moves it only
    // with the lock had (here held by another thread's change, as another copy's would be).
    QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("damaged"))));
    const QString path = m_dir.filePath(QStringLiteral("damaged/issued-invoices.json"));
    QVERIFY(writeFile(path, "{\"kind\": \"issued-invoices\", \"version\": 1, \"entries\": [{\"id\":"));
    IssuedInvoiceJournal journal(path);
    QList<IssuedInvoice> entries;
    QString error;
    {
        const JournalLock held(path);
        QVERIFY2(held.ok(), qPrintable(held.error()));
        QVERIFY(!journal.load(&entries, &error));
        QVERIFY2(error.contains(JournalLock::lockPath(path)), qPrintable(error));
        QVERIFY(QFile::exists(path));
        QVERIFY(journal.setAside().isEmpty());
    }
    error.clear();
    QVERIFY(!journal.load(&entries, &error));
    QVERIFY2(!error.contains(JournalLock::lockPath(path)), qPrintable(error));
    QVERIFY(!QFile::exists(path));
    QCOMPARE(journal.setAside().size(), 1);
    QVERIFY2(journal.add(JournalTestEntry(QStringLiteral("A1")), &error), qPrintable(error));
    QVERIFY(journal.load(&entries, &error));
    QCOMPARE(entries.size(), 1);
}

void TstIssuedInvoiceJournal::aJournalOpenToOthersIsNarrowedWhenRead()
{
    QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("open"))));
    const QString path = m_dir.filePath(QStringLiteral("open/issued-invoices.json"));
    IssuedInvoiceJournal journal(path);
    QString error;
    QVERIFY(journal.add(JournalTestEntry(QStringLiteral("A1")), &error));
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    QCOMPARE(modeOf(path), mode_t(0644));
    QList<IssuedInvoice> entries;
    QVERIFY2(journal.load(&entries, &error), qPrintable(error));
    QCOMPARE(entries.size(), 1);
    QCOMPARE(modeOf(path), mode_t(0600));
}

QTEST_GUILESS_MAIN(TstIssuedInvoiceJournal)
#include "tst_issuedinvoicejournal.moc"
