// The journal of issued invoices kept through several running copies of the program: real processes (this test
// started again as a writer, or as a copy holding the journal's lock) change one journal at the same time, and none
// is lost, revived or shut out.

#include "IssuedInvoiceJournal.h"
#include "JournalTestEntry.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>
#include <numeric>

#include <sys/stat.h>

namespace {

// Two copies adding (or one adding, one removing) at once, each up to PerProcess entries one change at a time.
constexpr int PerProcess = 60;
// Two copies changing back to back, each waiting its turns behind the other: neither may let the other take turn
// after turn while it waits. Each keeps up to Kept entries of its own (a journal of some size: a change takes its
// time while the other waits).
constexpr int BackToBack = 500;
constexpr int Kept = 30;
// The turns one copy may take while the other waits for one: a fair lock lets the waiting copy in after the turn
// under way, or the one after (begun before the waiting copy stood in line), and the other copy may say the end of
// the turn before those late (it waited for a processor itself); an unfair one lets a copy changing back to back
// take turn after turn while the other waits (23 to 93 seen on a quiet machine). Beyond these, the turns
// the other could take while the loaded machine kept the waiting copy from running (it then stands in line late, and
// no lock can refuse those turns): a copy says for each change how long it waited for a processor (up to 15 turns
// seen at load 29 where a bare count was held to 15).
constexpr int TurnsWhileOneWaits = 3;
// How often a change refused after the lock's whole wait is made again before the copy gives up.
constexpr int MostAttempts = 10;

// A folder for a journal that copies change at the same time: in memory (/dev/shm) where the machine has it. These
// tests are about how the copies take turns and keep each other's entries; a disk busy with other writes may take
// longer to sync one file than a change may wait for its turn, which says nothing of the lock.
std::unique_ptr<QTemporaryDir> sharedJournalFolder()
{
    const QFileInfo memory(QStringLiteral("/dev/shm"));
    if (memory.isDir() && memory.isWritable()) {
        auto dir = std::make_unique<QTemporaryDir>(memory.filePath() + QStringLiteral("/journal-test-XXXXXX"));
        if (dir->isValid())
            return dir;
    }
    return std::make_unique<QTemporaryDir>();
}

QString idOf(const QString &prefix, int n)
{
    return QStringLiteral("%1-%2").arg(prefix).arg(n);
}

// The writer: "--journal add|remove <path> <prefix> <count>". Adds (or removes) the entries <prefix>-0 ... one
// change at a time. A change refused because the other copy held the lock all the wait (as a machine starved of
// processor time can make it) is made again, as the clerk told "请稍后再试" would: what these copies test is that no
// entry is lost. 0 when every change was saved; its longest change and the changes made again on the standard
// output.
int journalWriter(const QStringList &args)
{
    if (args.size() != 6)
        return 2;
    IssuedInvoiceJournal journal(args.at(3));
    const QString prefix = args.at(4);
    const int n = args.at(5).toInt();
    qint64 longest = 0;
    int again = 0;
    for (int i = 0; i < n; ++i) {
        for (int attempt = 0;; ++attempt) {
            QString error;
            QElapsedTimer timer;
            timer.start();
            const bool ok = args.at(2) == QLatin1String("add") ? journal.add(JournalTestEntry(idOf(prefix, i)), &error)
                                                               : journal.remove(idOf(prefix, i), &error);
            longest = qMax(longest, timer.elapsed());
            if (ok)
                break;
            if (!error.contains(JournalLock::lockPath(args.at(3))) || attempt == MostAttempts) {
                fprintf(stderr, "change %d: %s\n", i, qPrintable(error));
                return 1;
            }
            ++again;
        }
    }
    printf("%lld ms, %d made again\n", static_cast<long long>(longest), again);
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

// The clock every process of the machine reads alike (CLOCK_MONOTONIC), in nanoseconds.
qint64 machineClockNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// How long this thread has waited, runnable, for a processor, in nanoseconds (the second figure of its schedstat; 0
// where the system does not keep it).
qint64 queuedNs()
{
    QFile stat(QStringLiteral("/proc/thread-self/schedstat"));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    return stat.readAll().simplified().split(' ').value(1).toLongLong();
}

// The copy changing back to back: "--cycle <path> <prefix> <count>", <count> changes as keptAfter makes them, with
// nothing between them. Says each change's start and end on the machine's clock and how long it waited for a
// processor meanwhile, one line each, and last how many changes were made again. A change refused because the other copy held the lock all the wait is made again (as the
// clerk told "请稍后再试" would): on a fair lock that takes the other copy stalled in the middle of its change for the
// whole wait, which a loaded machine may do and no lock can prevent.
int cyclingWriter(const QStringList &args)
{
    if (args.size() != 5)
        return 2;
    IssuedInvoiceJournal journal(args.at(2));
    const QString prefix = args.at(3);
    const int n = args.at(4).toInt();
    int again = 0;
    for (int i = 0; i < n; ++i) {
        const QList<QString> before = keptAfter(prefix, i);
        const QList<QString> after = keptAfter(prefix, i + 1);
        // Read around the start and the end, so that every wait for a processor between them is counted.
        const qint64 queuedBefore = queuedNs();
        const qint64 start = machineClockNs();
        for (int attempt = 0;; ++attempt) {
            QString error;
            if (after.size() > before.size() ? journal.add(JournalTestEntry(after.last()), &error)
                                             : journal.remove(before.first(), &error))
                break;
            if (!error.contains(JournalLock::lockPath(args.at(2))) || attempt == MostAttempts) {
                fprintf(stderr, "change %d after %lld ms: %s\n", i,
                        static_cast<long long>((machineClockNs() - start) / 1000000), qPrintable(error));
                return 1;
            }
            ++again;
        }
        const qint64 end = machineClockNs();
        const qint64 queued = queuedNs() - queuedBefore;
        printf("%lld %lld %lld\n", static_cast<long long>(start), static_cast<long long>(end),
               static_cast<long long>(queued));
    }
    printf("made again: %d\n", again);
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
    // Starts the writers at once and waits for every one of them, whatever the others came to; what each said on
    // its standard output.
    static QList<QByteArray> runWriters(const QList<QStringList> &writers);
    static QSet<QString> ids(const QString &path);
};

QList<QByteArray> TstJournalProcesses::runWriters(const QList<QStringList> &writers)
{
    std::vector<std::unique_ptr<QProcess>> running;
    for (const QStringList &args : writers) {
        running.push_back(std::make_unique<QProcess>());
        running.back()->start(QCoreApplication::applicationFilePath(), args);
    }
    QStringList failures;
    QList<QByteArray> said;
    for (int i = 0; i < int(running.size()); ++i) {
        QProcess &p = *running[i];
        const QString name = writers.at(i).join(QLatin1Char(' '));
        if (!p.waitForStarted() || !p.waitForFinished(240000)) {
            failures << name + QStringLiteral(": did not finish (") + p.errorString() + QLatin1Char(')');
            p.kill();
            p.waitForFinished();
            said << QByteArray();
            continue;
        }
        said << p.readAllStandardOutput();
        const QString error = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            failures << QStringLiteral("%1: exit %2 %3").arg(name).arg(p.exitCode()).arg(error);
        else if (writers.at(i).first() == QLatin1String("--journal"))
            qInfo("%s: longest change %s", qPrintable(name), said.last().trimmed().constData());
    }
    [&] { QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n')))); }();
    return said;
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
    const std::unique_ptr<QTemporaryDir> dir = sharedJournalFolder();
    const QString path = dir->filePath(QStringLiteral("issued-invoices.json"));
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
    QCOMPARE(QDir(dir->path()).entryList({QStringLiteral(".*.tmp")}, QDir::Files | QDir::Hidden), QStringList());
}

void TstJournalProcesses::addsAndRemovesAtOnceLoseNothing()
{
    const std::unique_ptr<QTemporaryDir> dir = sharedJournalFolder();
    const QString path = dir->filePath(QStringLiteral("issued-invoices.json"));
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

namespace {

struct Change {
    qint64 start = 0, end = 0; // on the machine's clock
    qint64 queued = 0;         // waiting for a processor meanwhile
};

QList<Change> changesSaid(const QByteArray &output)
{
    QList<Change> changes;
    for (const QByteArray &line : output.split('\n')) {
        const QList<QByteArray> times = line.simplified().split(' ');
        if (times.size() == 3 && times.at(0) != "made")
            changes.append({times.at(0).toLongLong(), times.at(1).toLongLong(), times.at(2).toLongLong()});
    }
    return changes;
}

// The changes of `waiting` during which `other` took more turns than a fair lock lets it: for each, how many of
// other's changes ended while it waited for its turn (and made its change), against TurnsWhileOneWaits and the turns
// other could take, at its quickest, while this copy waited for a processor.
QStringList turnsBeyondFair(const QList<Change> &waiting, const QList<Change> &other, int *most)
{
    qint64 quickest = std::numeric_limits<qint64>::max();
    for (const Change &c : other)
        quickest = qMin(quickest, qMax<qint64>(1, c.end - c.start));
    QStringList beyond;
    *most = 0;
    qsizetype first = 0; // other's first change that ends after the change looked at starts (both lists in order)
    for (qsizetype i = 0; i < waiting.size(); ++i) {
        const Change &w = waiting.at(i);
        while (first < other.size() && other.at(first).end <= w.start)
            ++first;
        int turns = 0;
        for (qsizetype k = first; k < other.size() && other.at(k).end < w.end; ++k)
            ++turns;
        *most = qMax(*most, turns);
        const qint64 whileNotRunning = (w.queued + quickest - 1) / quickest;
        if (turns > TurnsWhileOneWaits + whileNotRunning)
            beyond << QStringLiteral("change %1: %2 turns, %3 ms waiting for a processor")
                          .arg(i)
                          .arg(turns)
                          .arg(w.queued / 1000000);
    }
    return beyond;
}

// What a copy said last: how many of its changes it made again.
QByteArray madeAgain(const QByteArray &output)
{
    const qsizetype at = output.lastIndexOf("made again: ");
    return at < 0 ? QByteArray("?") : output.mid(at + 12).trimmed();
}

QString figures(const QList<Change> &changes)
{
    QList<qint64> ms;
    for (const Change &c : changes)
        ms << (c.end - c.start) / 1000000;
    std::sort(ms.begin(), ms.end());
    if (ms.isEmpty())
        return QStringLiteral("none");
    const qint64 total = std::accumulate(ms.begin(), ms.end(), qint64(0));
    return QStringLiteral("%1 changes, mean %2 ms, median %3 ms, 99th %4 ms, longest %5 ms")
        .arg(ms.size())
        .arg(double(total) / ms.size(), 0, 'f', 1)
        .arg(ms.at(ms.size() / 2))
        .arg(ms.at(ms.size() * 99 / 100))
        .arg(ms.last());
}

} // namespace

void TstJournalProcesses::twoCopiesChangingBackToBackEachGetTheirTurns()
{
    // Neither copy waits between its changes: the one that lets the lock go is at once after it again. Neither copy
    // may take turn after turn while the other waits, and none may undo another's (an entry of either lost or
    // back).
    const std::unique_ptr<QTemporaryDir> dir = sharedJournalFolder();
    const QString path = dir->filePath(QStringLiteral("issued-invoices.json"));
    const QString n = QString::number(BackToBack);
    const QList<QByteArray> said = runWriters({{QStringLiteral("--cycle"), path, QStringLiteral("a"), n},
                                               {QStringLiteral("--cycle"), path, QStringLiteral("b"), n}});
    if (QTest::currentTestFailed())
        return;
    const QList<Change> a = changesSaid(said.at(0));
    const QList<Change> b = changesSaid(said.at(1));
    QCOMPARE(a.size(), BackToBack);
    QCOMPARE(b.size(), BackToBack);
    int aWhileBWaits = 0, bWhileAWaits = 0;
    const QStringList aBeyond = turnsBeyondFair(b, a, &aWhileBWaits);
    const QStringList bBeyond = turnsBeyondFair(a, b, &bWhileAWaits);
    qInfo("a: %s, %s made again; turns of b while one of a waits: at most %d", qPrintable(figures(a)),
          madeAgain(said.at(0)).constData(), bWhileAWaits);
    qInfo("b: %s, %s made again; turns of a while one of b waits: at most %d", qPrintable(figures(b)),
          madeAgain(said.at(1)).constData(), aWhileBWaits);
    QVERIFY2(bBeyond.isEmpty(), qPrintable(QStringLiteral("b while a waits: ") + bBeyond.join(QStringLiteral("; "))));
    QVERIFY2(aBeyond.isEmpty(), qPrintable(QStringLiteral("a while b waits: ") + aBeyond.join(QStringLiteral("; "))));
    const QList<QString> keptA = keptAfter(QStringLiteral("a"), BackToBack);
    const QList<QString> keptB = keptAfter(QStringLiteral("b"), BackToBack);
    QCOMPARE(ids(path), QSet<QString>(keptA.begin(), keptA.end()) | QSet<QString>(keptB.begin(), keptB.end()));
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

    // A read takes no lock: it reads the journal while the other copy holds the lock all along (a read that waited
    // for the lock would fail, as the change below does).
    QElapsedTimer timer;
    timer.start();
    QList<IssuedInvoice> entries;
    QVERIFY2(journal.load(&entries, &error), qPrintable(error));
    const qint64 read = timer.elapsed();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(holder.state(), QProcess::Running);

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
