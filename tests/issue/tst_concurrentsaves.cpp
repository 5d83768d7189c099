// Two workstations saving side by side on one embedded database: two processes (this executable started again
// with --writer) each stock in books with automatic numbers and issue them, one transaction after the other. A
// writer waits for the other's lock instead of failing, no number is handed out twice, and a save that cannot get
// the lock in time says so in Chinese and writes nothing.

#include "BillIssue.h"
#include "BillIssueFixture.h"
#include "Database.h"
#include "Session.h"
#include "StockIn.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QThread>
#include <QtTest>

#include <cstdio>

using namespace BillIssueFixture;

namespace {

const QDateTime kNow(QDate(2024, 5, 6), QTime(9, 0));

CombinedBillType typeOf(const QList<CombinedBillType> &types, const QString &code)
{
    for (const CombinedBillType &t : types)
        if (t.code == code)
            return t;
    return {};
}

// A book of two bills from `start` with an automatic number; a tax-control one on machine M1.
NewBook twoBills(const QList<CombinedBillType> &types, const QString &start, bool taxControl = false)
{
    NewBook book;
    book.groupId = kGroup;
    book.type = typeOf(types, taxControl ? QStringLiteral("T") : QStringLiteral("A"));
    book.automaticNumber = true;
    book.countText = QStringLiteral("2");
    book.start = start;
    book.end = DigitText::add(start, 1);
    book.stockInDate = kNow.date();
    book.machineCode = taxControl ? QStringLiteral("M1") : QString();
    return book;
}

// One workstation's saves: `rounds` times a stock-in with an automatic number and the issue of that book, by
// turns a plain book issued to a department and a tax-control book issued directly to its machine's department.
// Prints the count of failed saves and each failure; the exit code is 1 when any failed.
int runWriter(const QString &path, int workstation, int rounds, const QString &goFile)
{
    try {
        session().SharedConnection.open(QStringLiteral("Provider=SQLite;Data Source='%1'").arg(path));
    } catch (const DbError &e) {
        std::printf("open failed: %s\n", qPrintable(e.description()));
        return 2;
    }
    const QSqlDatabase db = session().SharedConnection.database();
    // Both start together.
    QElapsedTimer wait;
    wait.start();
    while (!QFile::exists(goFile) && wait.elapsed() < 30000)
        QThread::msleep(2);

    const QList<CombinedBillType> types = LoadCombinedBillTypes(db, kGroup);
    int failures = 0;
    for (int i = 0; i < rounds; ++i) {
        const bool taxControl = i % 2 == 1;
        const NewBook book = twoBills(
            types,
            QStringLiteral("%1").arg(qint64(workstation) * 1000000 + qint64(i) * 10 + 1, 8, 10, QLatin1Char('0')),
            taxControl);
        try {
            const StockInOutcome in = StockInBook(db, book, kNow);
            if (in.refusal) {
                ++failures;
                std::printf("stock-in refused: %s\n", qPrintable(in.refusal->text));
                continue;
            }
            if (taxControl) {
                const DirectIssueOutcome out =
                    DirectIssueBook(db, {in.bookNumber, book.machineCode, 2, book.start, kNow.date()}, kNow);
                if (!out.issued) {
                    ++failures;
                    std::printf("direct issue refused: %s\n", qPrintable(out.message));
                }
                continue;
            }
            IssueBookFilter filter;
            filter.groupId = kGroup;
            filter.typeCode = QStringLiteral("A");
            QList<IssueBook> listed;
            for (const IssueBook &b : LoadIssueBooks(db, filter, types).books())
                if (b.bookNumber == in.bookNumber)
                    listed << b;
            IssueRequest request = BillIssueFixture::request(listed);
            request.departmentCode = workstation == 1 ? QStringLiteral("0101") : QStringLiteral("0102");
            IssueBooks(db, request);
        } catch (const DbError &e) {
            ++failures;
            std::printf("failed: %d %s\n", e.number(), qPrintable(e.description()));
        } catch (const std::exception &e) {
            ++failures;
            std::printf("failed: %s\n", e.what());
        }
    }
    std::printf("failures=%d\n", failures);
    std::fflush(stdout);
    session().SharedConnection.close();
    return failures == 0 ? 0 : 1;
}

} // namespace

class TstConcurrentSaves : public QObject {
    Q_OBJECT
private slots:
    void twoWorkstationsSaveSideBySide();
    void saveThatCannotGetTheLockWritesNothing();
};

void TstConcurrentSaves::twoWorkstationsSaveSideBySide()
{
    constexpr int kRounds = 250; // two saves each: 500 saves per workstation
    TestDatabase t;
    seedCompany(t);
    const QString go = t.path() + QStringLiteral(".go");

    QList<QProcess *> writers;
    const auto stopWriters = qScopeGuard([&writers] {
        for (QProcess *p : writers) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished();
            }
        }
    });
    for (int workstation : {1, 2}) {
        auto *p = new QProcess(this);
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--writer"), t.path(), QString::number(workstation), QString::number(kRounds), go});
        QVERIFY(p->waitForStarted());
        writers << p;
    }
    QThread::msleep(200);
    {
        QFile f(go);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    for (QProcess *p : writers) {
        QVERIFY(p->waitForFinished(300000));
        const QString out = QString::fromUtf8(p->readAll());
        QVERIFY2(p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0, qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("failures=0")), qPrintable(out));
    }

    // Every save is there once: books, bills, issue records and lines, each number once.
    const auto count = [&t](const QString &sql) { return t.scalar(sql).toInt(); };
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM 票据入库单")), 2 * kRounds);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(DISTINCT 入库单编号) FROM 票据入库单")), 2 * kRounds);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM 票据入库单 WHERE 状态 = '领用'")), 2 * kRounds);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM 票据")), 4 * kRounds);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM 票据领用记录")), 2 * kRounds);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(DISTINCT 票据领用记录编号) FROM 票据领用记录")), 2 * kRounds);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM 票据领用清单")), 2 * kRounds);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(DISTINCT 入库单编号) FROM 票据领用清单")), 2 * kRounds);
    // The automatic numbers run without a gap: the serials 1 .. n were each taken once.
    QCOMPARE(count(QStringLiteral("SELECT MAX(流水号) FROM 票据入库单")), 2 * kRounds);
    QCOMPARE(count(QStringLiteral("SELECT MAX(流水号) FROM 票据领用记录")), 2 * kRounds);
}

void TstConcurrentSaves::saveThatCannotGetTheLockWritesNothing()
{
    TestDatabase t;
    seedCompany(t);
    // Another workstation holds the write lock for longer than this one waits.
    QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
    other.setDatabaseName(t.path());
    QVERIFY(other.open());
    QSqlDatabase impatient = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("impatient"));
    impatient.setDatabaseName(t.path());
    impatient.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=300"));
    QVERIFY(impatient.open());
    {
        QSqlQuery lock(other);
        QVERIFY(lock.exec(QStringLiteral("BEGIN IMMEDIATE")));

        const NewBook book = twoBills(LoadCombinedBillTypes(impatient, kGroup), QStringLiteral("00000001"));
        QElapsedTimer clock;
        clock.start();
        try {
            StockInBook(impatient, book, kNow);
            QFAIL("the save went through without the lock");
        } catch (const DbError &e) {
            QVERIFY(e.isBusy());
            QCOMPARE(e.description(), DbText::Busy);
            QVERIFY2(clock.elapsed() >= 250, qPrintable(QString::number(clock.elapsed()))); // it waited first
        }
        QVERIFY(lock.exec(QStringLiteral("ROLLBACK")));
    }
    QCOMPARE(t.scalar(QStringLiteral("SELECT COUNT(*) FROM 票据入库单")).toInt(), 0);
    QCOMPARE(t.scalar(QStringLiteral("SELECT COUNT(*) FROM 票据")).toInt(), 0);

    // Once the lock is free the same save goes through on the same connection.
    const StockInOutcome saved =
        StockInBook(impatient, twoBills(LoadCombinedBillTypes(impatient, kGroup), QStringLiteral("00000001")), kNow);
    QVERIFY(!saved.refusal);
    QCOMPARE(t.scalar(QStringLiteral("SELECT COUNT(*) FROM 票据")).toInt(), 2);

    other.close();
    impatient.close();
    other = QSqlDatabase();
    impatient = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("other"));
    QSqlDatabase::removeDatabase(QStringLiteral("impatient"));
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 6 && args[1] == QLatin1String("--writer"))
        return runWriter(args[2], args[3].toInt(), args[4].toInt(), args[5]);
    TstConcurrentSaves tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_concurrentsaves.moc"
