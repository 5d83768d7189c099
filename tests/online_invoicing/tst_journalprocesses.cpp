// The journal of issued invoices kept through several running copies of the program: real processes (this test
// started again as a writer, or as a copy holding the journal's lock) change one journal at the same time, and none
// is lost, revived or shut out.

#include "IssuedInvoiceJournal.h"
#include "JournalTestEntry.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <sys/stat.h>

namespace {

constexpr int PerProcess = 120;
// Two copies changing back to back, each waiting its turns behind the other: none may be shut out for longer than a
// change waits. Each keeps up to Kept entries of its own, so that a change takes its time while the other waits.
constexpr int BackToBack = 500;
constexpr int Kept = 100;

QString idOf(const QString &prefix, int n)
{
    return QStringLiteral("%1-%2").arg(prefix).arg(n);
}

// The writer: "--journal add|remove <path> <prefix> <count>". Adds (or removes) the entries <prefix>-0 ... one
// change at a time. 0 when every change was saved; its longest change on the standard output.
int journalWriter(const QStringList &args)
{
    if (args.size() != 6)
        return 2;
    IssuedInvoiceJournal journal(args.at(3));
    const QString prefix = args.at(4);
    const int n = args.at(5).toInt();
    qint64 longest = 0;
    for (int i = 0; i < n; ++i) {
        QString error;
        QElapsedTimer timer;
        timer.start();
        const bool ok = args.at(2) == QLatin1String("add") ? journal.add(JournalTestEntry(idOf(prefix, i)), &error)
                                                           : journal.remove(idOf(prefix, i), &error);
        longest = qMax(longest, timer.elapsed());
        if (!ok) {
            fprintf(stderr, "change %d: %s\n", i, qPrintable(error));
            return 1;
        }
    }
    printf("%lld\n", static_cast<long long>(longest));
    return 0;
}

// The entries of <prefix> that stand after each change of a copy changing back to back: the first Kept changes add
// <prefix>-0 ..., each later one removes the oldest it holds or adds the next, in turn.
QList<QString> keptAfter(const QString &prefix, int changes)
{
    QList<QString> kept;
    int next = 0;
    for (int i = 0; i < changes; ++i) {
        if (kept.size() < Kept)
            kept << idOf(prefix, next++);
        else
            kept.removeFirst();
    }
    return kept;
}

// The copy changing back to back: "--cycle <path> <prefix> <count>", <count> changes as keptAfter makes them, with
// nothing between them.
int cyclingWriter(const QStringList &args)
{
    if (args.size() != 5)
        return 2;
    IssuedInvoiceJournal journal(args.at(2));
    const QString prefix = args.at(3);
    const int n = args.at(4).toInt();
    qint64 longest = 0;
    for (int i = 0; i < n; ++i) {
        const QList<QString> before = keptAfter(prefix, i);
        const QList<QString> after = keptAfter(prefix, i + 1);
        QString error;
        QElapsedTimer timer;
        timer.start();
        const bool ok = after.size() > before.size() ? journal.add(JournalTestEntry(after.last()), &error)
                                                     : journal.remove(before.first(), &error);
        longest = qMax(longest, timer.elapsed());
        if (!ok) {
            fprintf(stderr, "change %d: %s\n", i, qPrintable(error));
            return 1;
        }
    }
    printf("%lld\n", static_cast<long long>(longest));
    return 0;
}

// Another copy in the middle of a change: "--hold <path>" takes the journal's lock, says "held" and keeps it until
// its standard input ends (or it is killed).
int lockHolder(const QStringList &args)
{
    if (args.size() != 3)
        return 2;
    const JournalLock lock(args.at(2), 60000);
    if (!lock.ok()) {
        fprintf(stderr, "%s\n", qPrintable(lock.error()));
        return 1;
    }
    printf("held\n");
    fflush(stdout);
    char buffer[64];
    while (fread(buffer, 1, sizeof buffer, stdin) > 0) {
    }
    return 0;
}

} // namespace

class TstJournalProcesses : public QObject {
    Q_OBJECT
private slots:
    void twoProcessesAddingKeepEveryEntry();
    void addsAndRemovesAtOnceLoseNothing();
    void twoCopiesChangingBackToBackEachGetTheirTurns();
    void aLockHeldElsewhereFailsAChangeInTimeNamingIt();

private:
    // Starts the writers at once and waits for every one of them, whatever the others came to.
    static void runWriters(const QList<QStringList> &writers);
    static QSet<QString> ids(const QString &path);
};

void TstJournalProcesses::runWriters(const QList<QStringList> &writers)
{
    std::vector<std::unique_ptr<QProcess>> running;
    for (const QStringList &args : writers) {
        running.push_back(std::make_unique<QProcess>());
        running.back()->start(QCoreApplication::applicationFilePath(), args);
    }
    QStringList failures;
    for (int i = 0; i < int(running.size()); ++i) {
        QProcess &p = *running[i];
        const QString name = writers.at(i).join(QLatin1Char(' '));
        if (!p.waitForStarted() || !p.waitForFinished(240000)) {
            failures << name + QStringLiteral(": did not finish (") + p.errorString() + QLatin1Char(')');
            p.kill();
            p.waitForFinished();
            continue;
        }
        const QString said = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            failures << QStringLiteral("%1: exit %2 %3").arg(name).arg(p.exitCode()).arg(said);
        else
            qInfo("%s: longest change %s ms", qPrintable(name), p.readAllStandardOutput().trimmed().constData());
    }
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
}

QSet<QString> TstJournalProcesses::ids(const QString &path)
{
    QList<IssuedInvoice> entries;
    QString error;
    if (!IssuedInvoiceJournal(path).load(&entries, &error))
        qWarning() << error;
    QSet<QString> found;
    for (const IssuedInvoice &e : entries)
        found.insert(e.id);
    if (found.size() != entries.size())
        qWarning() << "duplicate entries:" << entries.size() - found.size();
    return found;
}

void TstJournalProcesses::twoProcessesAddingKeepEveryEntry()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("issued-invoices.json"));
    const QString n = QString::number(PerProcess);
    runWriters({{QStringLiteral("--journal"), QStringLiteral("add"), path, QStringLiteral("a"), n},
                {QStringLiteral("--journal"), QStringLiteral("add"), path, QStringLiteral("b"), n}});
    if (QTest::currentTestFailed())
        return;
    QSet<QString> expected;
    for (int i = 0; i < PerProcess; ++i)
        expected << idOf(QStringLiteral("a"), i) << idOf(QStringLiteral("b"), i);
    QCOMPARE(ids(path), expected);
    // The owner's alone, and no temporary file left behind.
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0600u);
    QCOMPARE(QDir(dir.path()).entryList({QStringLiteral(".*.tmp")}, QDir::Files | QDir::Hidden), QStringList());
}

void TstJournalProcesses::addsAndRemovesAtOnceLoseNothing()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("issued-invoices.json"));
    const QString n = QString::number(PerProcess);
    // Entries recorded meanwhile go while the other copy keeps new ones.
    IssuedInvoiceJournal journal(path);
    for (int i = 0; i < PerProcess; ++i) {
        QString error;
        QVERIFY2(journal.add(JournalTestEntry(idOf(QStringLiteral("old"), i)), &error), qPrintable(error));
    }
    runWriters({{QStringLiteral("--journal"), QStringLiteral("add"), path, QStringLiteral("new"), n},
                {QStringLiteral("--journal"), QStringLiteral("remove"), path, QStringLiteral("old"), n}});
    if (QTest::currentTestFailed())
        return;
    QSet<QString> expected;
    for (int i = 0; i < PerProcess; ++i)
        expected << idOf(QStringLiteral("new"), i);
    QCOMPARE(ids(path), expected);
}

void TstJournalProcesses::twoCopiesChangingBackToBackEachGetTheirTurns()
{
    // Neither copy waits between its changes: the one that lets the lock go is at once after it again. Every change
    // of both must get its turn within the wait, and none may undo another's (an entry of either lost or back).
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("issued-invoices.json"));
    const QString n = QString::number(BackToBack);
    runWriters({{QStringLiteral("--cycle"), path, QStringLiteral("a"), n},
                {QStringLiteral("--cycle"), path, QStringLiteral("b"), n}});
    if (QTest::currentTestFailed())
        return;
    const QList<QString> a = keptAfter(QStringLiteral("a"), BackToBack);
    const QList<QString> b = keptAfter(QStringLiteral("b"), BackToBack);
    QCOMPARE(ids(path), QSet<QString>(a.begin(), a.end()) | QSet<QString>(b.begin(), b.end()));
}

void TstJournalProcesses::aLockHeldElsewhereFailsAChangeInTimeNamingIt()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("issued-invoices.json"));
    IssuedInvoiceJournal journal(path);
    QString error;
    QVERIFY2(journal.add(JournalTestEntry(QStringLiteral("kept")), &error), qPrintable(error));

    QProcess holder;
    holder.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hold"), path});
    QVERIFY(holder.waitForStarted());
    while (!holder.canReadLine() && holder.state() == QProcess::Running)
        holder.waitForReadyRead(100);
    QCOMPARE(holder.readLine().trimmed(), QByteArray("held"));

    // A read takes no lock: it does not wait for the copy in the middle of its change.
    QElapsedTimer timer;
    timer.start();
    QList<IssuedInvoice> entries;
    QVERIFY2(journal.load(&entries, &error), qPrintable(error));
    const qint64 read = timer.elapsed();
    QCOMPARE(entries.size(), 1);
    QVERIFY2(read < IssuedInvoiceJournal::LockWaitMs, qPrintable(QString::number(read)));

    // A change waits its time, then fails, naming the journal and its lock file.
    timer.restart();
    error.clear();
    QVERIFY(!journal.add(JournalTestEntry(QStringLiteral("refused")), &error));
    const qint64 waited = timer.elapsed();
    qInfo("read %lld ms, change refused after %lld ms", static_cast<long long>(read), static_cast<long long>(waited));
    QVERIFY2(error.contains(JournalLock::lockPath(path)) && error.contains(path), qPrintable(error));
    QVERIFY2(waited >= IssuedInvoiceJournal::LockWaitMs - 20, qPrintable(QString::number(waited)));
    QVERIFY2(waited < IssuedInvoiceJournal::LockWaitMs + 10000, qPrintable(QString::number(waited)));

    // Killed in the middle of its change, the copy leaves its lock file and nothing that blocks.
    holder.kill();
    QVERIFY(holder.waitForFinished());
    QVERIFY(QFileInfo::exists(JournalLock::lockPath(path)));
    QVERIFY2(journal.add(JournalTestEntry(QStringLiteral("after")), &error), qPrintable(error));
    QVERIFY(journal.load(&entries, &error));
    QCOMPARE(entries.size(), 2);
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--journal") == 0)
        return journalWriter(app.arguments());
    if (argc > 1 && qstrcmp(argv[1], "--cycle") == 0)
        return cyclingWriter(app.arguments());
    if (argc > 1 && qstrcmp(argv[1], "--hold") == 0)
        return lockHolder(app.arguments());
    TstJournalProcesses test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_journalprocesses.moc"
