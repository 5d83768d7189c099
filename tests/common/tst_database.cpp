/*
 * Exercises the database layer against throwaway embedded databases from TestDatabase. It covers
 * transactions and their nesting, how values are bound and read back (dates, nulls, bits, money),
 * and the SQL text each Dialect writes. It also covers how stored connection strings turn into
 * driver targets, how driver errors are classed as busy or full, and the rule that refuses a
 * statement while another on the same connection still has rows to read. Tests that need a
 * database build their own TestDatabase, so rows from one test never reach another. Tests that
 * change the one-statement check do so through a scoped guard, and tests that open the shared
 * session connection end with ResetSession.
 */
#include "Database.h"
#include "DialectEmulation.h"
#include "KeptWarnings.h"
#include "Money.h"
#include "Prompter.h"
#include "ReadGridRows.h"
#include "RowReader.h"
#include "ScriptedPrompter.h"
#include "Session.h"
#include "TestDatabase.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>
#include <optional>

#include <sqlite3.h>

// QtTest runs each private slot as one test. A slot with a matching _data slot runs once per row
// that the _data slot adds, reading its columns with QFETCH.
class TstDatabase : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the first test, so UseIsolatedSettings takes effect for every test in the
    // class.
    void initTestCase() { UseIsolatedSettings(); }

    void transactionRollsBackWhenSecondStatementFails();
    void transactionCommitKeepsRows();
    void nestedTransactions_data();
    void nestedTransactions();
    void nestedTransactionsThreeDeepAndDepthResets();
    void storedDateTimesReadDirectly_data();
    void storedDateTimesReadDirectly();
    void valuesAreBoundNotSpliced();
    void datesStoredAsComparableText();
    void nullsOfEveryTypeStoredAsNull_data();
    void nullsOfEveryTypeStoredAsNull();
    void dayRangeSelectsOneDay();
    void dialectSqlServerForms_data();
    void dialectSqlServerForms();
    void dialectSqliteFormsRun();
    void bitColumnsReadAsBool_data();
    void bitColumnsReadAsBool();
    void moneyReadExactly();
    void connectionStringTranslation_data();
    void connectionStringTranslation();
    void connectionStringErrorsHideSecrets();
    void connectionStringRefused_data();
    void connectionStringRefused();
    void connectionStringValues_data();
    void connectionStringValues();
    void lockFailuresAreBusy_data();
    void lockFailuresAreBusy();
    void fullDatabaseFailures_data();
    void fullDatabaseFailures();
    void fullEmbeddedDatabaseSavesNothing();
    void sharedConnectionOpensSqliteFileAndRefusesMissingOne();
    void openAndReopenMessages();
    void sqlServerThroughFreeTdsFailsCleanly_data();
    void sqlServerThroughFreeTdsFailsCleanly();
    void statementWithRowsLeftRefusesNext_data();
    void statementWithRowsLeftRefusesNext();
    void refusedCommitWritesNothing();
    void connectionFreedOnceRowsAreDone_data();
    void connectionFreedOnceRowsAreDone();
    void oneStatementCheckLogsAndGoesOn();
    void firstKeepsTheRowsValues();
    void failedReadIsNoEndOfRows_data();
    void failedReadIsNoEndOfRows();
    void connectionLetGoWhileHeld_data();
    void connectionLetGoWhileHeld();
};

// The second insert reuses the book number, so exec throws DbError before commit is reached. The
// Transaction then leaves scope uncommitted, and the count of 0 requires the first insert to be
// undone as well.
void TstDatabase::transactionRollsBackWhenSecondStatementFails()
{
    TestDatabase t;
    bool thrown = false;
    try {
        Transaction tx(t.db());
        SqlQuery q(t.db());
        q.exec(
            QStringLiteral(
                "INSERT INTO 票据入库单 (入库单编号, 票据类型编号, 起始编号, 终止编号, 份数) VALUES (?, ?, ?, ?, ?)"),
            {QStringLiteral("2026-00000001"), QStringLiteral("01"), QStringLiteral("0001"), QStringLiteral("0002"), 2});
        // Same book number again: the UNIQUE key refuses it.
        q.exec(
            QStringLiteral(
                "INSERT INTO 票据入库单 (入库单编号, 票据类型编号, 起始编号, 终止编号, 份数) VALUES (?, ?, ?, ?, ?)"),
            {QStringLiteral("2026-00000001"), QStringLiteral("01"), QStringLiteral("0003"), QStringLiteral("0004"), 2});
        // Only reached if both inserts succeed, which the unique key prevents.
        tx.commit();
    } catch (const DbError &) {
        thrown = true;
    }
    QVERIFY(thrown);
    QCOMPARE(t.scalar(QStringLiteral("SELECT COUNT(*) FROM 票据入库单")).toInt(), 0);
}

// One prepared statement is run three times with fresh binds, and all three rows must survive the
// commit.
void TstDatabase::transactionCommitKeepsRows()
{
    TestDatabase t;
    {
        Transaction tx(t.db());
        SqlQuery q(t.db());
        q.prepare(QStringLiteral("INSERT INTO 票据 (入库单编号, 票据编号) VALUES (?, ?)"));
        for (int i = 1; i <= 3; ++i) {
            // rightJustified pads each number to four digits, giving bill numbers 0001, 0002 and
            // 0003.
            q.bind(QStringLiteral("B1")).bind(QString::number(i).rightJustified(4, QLatin1Char('0')));
            q.exec();
        }
        tx.commit();
    }
    // The lookup binds lower-case b1 while the rows hold B1. Expecting 3 requires the match on
    // this column to ignore letter case.
    QCOMPARE(t.scalar(QStringLiteral("SELECT COUNT(*) FROM 票据 WHERE 入库单编号 = ?"), {QStringLiteral("b1")}).toInt(),
             3);
}

namespace {
// Adds one bill under book B1 through a temporary SqlQuery. A repeated number breaks the key, and
// the nesting tests rely on that DbError to make a transaction fail part way.
void insertBill(const QSqlDatabase &db, const QString &number)
{
    SqlQuery(db).exec(QStringLiteral("INSERT INTO 票据 (入库单编号, 票据编号) VALUES (?, ?)"),
                      {QStringLiteral("B1"), number});
}
// Reads every bill number in ascending order, all the way to the end, so the statement is left
// with no rows pending.
QStringList billNumbers(TestDatabase &t)
{
    QStringList out;
    SqlQuery q(t.db(), QStringLiteral("SELECT 票据编号 FROM 票据 ORDER BY 票据编号"));
    q.exec();
    while (q.next())
        out << q.text(0);
    return out;
}
} // namespace

// An operation that writes in its own transaction (a serial allocation, say) runs inside its caller's one.
void TstDatabase::nestedTransactions_data()
{
    // Each row chooses whether the inner part inserts a duplicate and whether the outer part
    // commits. expected is the list of bill numbers left afterwards.
    QTest::addColumn<bool>("innerFails");
    QTest::addColumn<bool>("outerCommits");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("both commit") << false << true << QStringList{"0001", "0002", "0003"};
    // The inner part hits the unique key: only its own rows go, the outer goes on and commits.
    QTest::newRow("inner fails, outer commits") << true << true << QStringList{"0001", "0003"};
    // The outer part ending uncommitted takes the inner part's committed row with it, so nothing
    // is left.
    QTest::newRow("inner commits, outer rolls back") << false << false << QStringList{};
    QTest::newRow("both roll back") << true << false << QStringList{};
}

// A second Transaction opened while one is live must report nested(). On failure it undoes only
// its own rows: with innerFails, 0002 is lost while 0001 and 0003 survive the outer commit.
void TstDatabase::nestedTransactions()
{
    QFETCH(bool, innerFails);
    QFETCH(bool, outerCommits);
    QFETCH(QStringList, expected);
    TestDatabase t;
    {
        Transaction outer(t.db());
        QVERIFY(!outer.nested());
        insertBill(t.db(), QStringLiteral("0001"));
        try {
            Transaction inner(t.db());
            QVERIFY(inner.nested());
            insertBill(t.db(), QStringLiteral("0002"));
            if (innerFails)
                insertBill(t.db(), QStringLiteral("0001")); // duplicate book + bill number
            inner.commit();
        } catch (const DbError &) {
            // Only the duplicate insert can throw, so reaching here in a row without innerFails
            // fails the test.
            QVERIFY(innerFails);
        }
        insertBill(t.db(), QStringLiteral("0003"));
        // Without this commit the outer Transaction is destroyed at the closing brace, and the
        // empty expected lists show that this rolls everything back.
        if (outerCommits)
            outer.commit();
    }
    QCOMPARE(billNumbers(t), expected);
}

// The innermost part ends uncommitted, so only its 0003 is lost while b and a commit 0001 and
// 0002. Afterwards a fresh Transaction must be a top-level one again.
void TstDatabase::nestedTransactionsThreeDeepAndDepthResets()
{
    TestDatabase t;
    {
        Transaction a(t.db());
        insertBill(t.db(), QStringLiteral("0001"));
        {
            Transaction b(t.db());
            insertBill(t.db(), QStringLiteral("0002"));
            {
                Transaction c(t.db());
                insertBill(t.db(), QStringLiteral("0003"));
                // c ends without commit: only 0003 goes.
            }
            b.commit();
        }
        a.commit();
    }
    QCOMPARE(billNumbers(t), (QStringList{"0001", "0002"}));
    // After the outermost one has ended, the next transaction is a real one again and commits on its own.
    {
        // nested() being false proves the nesting depth returned to zero once a ended.
        Transaction again(t.db());
        QVERIFY(!again.nested());
        insertBill(t.db(), QStringLiteral("0004"));
        again.commit();
    }
    // Closing and reopening the connection shows 0004 was written to the file, not merely visible
    // inside an open transaction.
    t.db().close();
    QVERIFY(t.db().open());
    QCOMPARE(billNumbers(t), (QStringList{"0001", "0002", "0004"}));
}

void TstDatabase::storedDateTimesReadDirectly_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("expected"); // invalid: not the stored form
    QTest::newRow("date and time") << "2026-03-05 14:07:09" << QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9));
    // A day with no time part reads as midnight.
    QTest::newRow("day only") << "2026-03-05" << QDateTime(QDate(2026, 3, 5), QTime(0, 0));
    // Each row with an invalid QDateTime must be refused: impossible days or hours, other
    // separators, non-digits and fractional seconds all fall outside the stored form.
    QTest::newRow("no such day") << "2026-02-30 00:00:00" << QDateTime();
    QTest::newRow("no such hour") << "2026-03-05 24:00:00" << QDateTime();
    QTest::newRow("slashes") << "2026/03/05" << QDateTime();
    QTest::newRow("letters in the digits") << "2026-0a-05" << QDateTime();
    QTest::newRow("milliseconds") << "2026-03-05 14:07:09.500" << QDateTime();
}

// parseStoredDateTime returns whether the text is exactly the stored form and fills date and time
// when it is. For accepted rows, toDateTime must give the same value as the direct parse.
void TstDatabase::storedDateTimesReadDirectly()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, expected);
    QDate date;
    QTime time;
    QCOMPARE(Db::parseStoredDateTime(text, &date, &time), expected.isValid());
    if (expected.isValid())
        QCOMPARE(QDateTime(date, time), expected);
    // Reading a value gives the same as the general parser always did, whichever way it goes.
    const QDateTime read = Db::toDateTime(text);
    if (expected.isValid())
        QCOMPARE(read, expected);
}

// The value contains a quote and a second statement. It must come back unchanged from the column,
// which shows it was bound as a parameter rather than pasted into the SQL.
void TstDatabase::valuesAreBoundNotSpliced()
{
    TestDatabase t;
    const QString hostile = QStringLiteral("x'); DROP TABLE 票据; --");
    SqlQuery q(t.db());
    q.exec(QStringLiteral("INSERT INTO 票据 (入库单编号, 票据编号) VALUES (?, ?)"), {hostile, QStringLiteral("1")});
    QCOMPARE(t.scalar(QStringLiteral("SELECT 入库单编号 FROM 票据")).toString(), hostile);
}

// A bound QDateTime is stored as zero-padded yyyy-MM-dd HH:mm:ss text, so stored times order
// correctly as plain strings. toDateTime must read that text back to the same value.
void TstDatabase::datesStoredAsComparableText()
{
    TestDatabase t;
    SqlQuery q(t.db());
    const QDateTime when(QDate(2026, 3, 5), QTime(8, 9, 10));
    q.exec(QStringLiteral("INSERT INTO 票据 (入库单编号, 票据编号, 开票日期) VALUES (?, ?, ?)"),
           {QStringLiteral("B"), QStringLiteral("1"), when});
    QCOMPARE(t.scalar(QStringLiteral("SELECT 开票日期 FROM 票据")).toString(), QStringLiteral("2026-03-05 08:09:10"));
    QCOMPARE(Db::toDateTime(t.scalar(QStringLiteral("SELECT 开票日期 FROM 票据"))), when);
}

void TstDatabase::nullsOfEveryTypeStoredAsNull_data()
{
    // Typed null QVariants of each kind, plus invalid QDate and QDateTime values, must each be
    // stored as SQL NULL.
    QTest::addColumn<QVariant>("value");
    QTest::newRow("no type") << QVariant();
    QTest::newRow("text") << QVariant(QMetaType::fromType<QString>());
    QTest::newRow("date-time") << QVariant(QMetaType::fromType<QDateTime>());
    QTest::newRow("date") << QVariant(QMetaType::fromType<QDate>());
    QTest::newRow("invalid date") << QVariant(QDate());
    QTest::newRow("invalid date-time") << QVariant(QDateTime());
    QTest::newRow("real") << QVariant(QMetaType::fromType<double>());
    QTest::newRow("whole number") << QVariant(QMetaType::fromType<qint64>());
    QTest::newRow("bit") << QVariant(QMetaType::fromType<bool>());
}

// A Null carries its column's type for SQL Server; the embedded database stores each as Null, through a statement
// and through the list reader alike.
void TstDatabase::nullsOfEveryTypeStoredAsNull()
{
    QFETCH(QVariant, value);
    TestDatabase t;
    SqlQuery q(t.db());
    // The same value fills both the date column and the amount column, so the row is counted only
    // if both end up NULL.
    q.exec(QStringLiteral("INSERT INTO 票据 (入库单编号, 票据编号, 开票日期, 金额) VALUES (?, ?, ?, ?)"),
           {QStringLiteral("B"), QStringLiteral("1"), value, value});
    QCOMPARE(t.scalar(QStringLiteral("SELECT COUNT(*) FROM 票据 WHERE 开票日期 IS NULL AND 金额 IS NULL")).toInt(), 1);
    // `? IS NULL` tests the bound value itself, so a count of 1 needs the RowReader to bind this
    // value as NULL as well.
    RowReader r(t.db(), QStringLiteral("SELECT COUNT(*) FROM 票据 WHERE 入库单编号 = ? AND ? IS NULL"));
    r.bind(QStringLiteral("B")).bind(value);
    r.exec();
    QVERIFY(r.next());
    QCOMPARE(r.integer(0), 1);
}

// Four times straddle 5 March: one second before it, its midnight, its last second, and the next
// midnight. dayRange with the start of the day and the start of the next day selects the half-open
// span, so only the middle two count, giving 2.
void TstDatabase::dayRangeSelectsOneDay()
{
    TestDatabase t;
    SqlQuery q(t.db());
    const QList<QDateTime> times = {
        QDateTime(QDate(2026, 3, 4), QTime(23, 59, 59)), QDateTime(QDate(2026, 3, 5), QTime(0, 0)),
        QDateTime(QDate(2026, 3, 5), QTime(23, 59, 59)), QDateTime(QDate(2026, 3, 6), QTime(0, 0))};
    int n = 0;
    for (const QDateTime &dt : times)
        q.exec(QStringLiteral("INSERT INTO 票据 (入库单编号, 票据编号, 开票日期) VALUES ('B', ?, ?)"),
               {QString::number(++n), dt});
    const Dialect d = dialectOf(t.db());
    SqlQuery sel(t.db());
    sel.exec(QStringLiteral("SELECT COUNT(*) FROM 票据 WHERE ") + d.dayRange(QStringLiteral("开票日期")),
             {Dialect::dayStart(QDate(2026, 3, 5)), Dialect::dayStart(QDate(2026, 3, 6))});
    QVERIFY(sel.next());
    QCOMPARE(sel.value(0).toInt(), 2);
}

// Builds SQL Server texts without any connection and pairs each with the exact text expected. The
// last two rows check SQLite forms that differ.
void TstDatabase::dialectSqlServerForms_data()
{
    QTest::addColumn<QString>("actual");
    QTest::addColumn<QString>("expected");
    const Dialect d(DbKind::SqlServer);
    // For SQL Server, top(1) supplies TOP 1 and limit(1) adds nothing, so writing both calls gives
    // one statement form that suits either dialect.
    QTest::newRow("top") << (QStringLiteral("SELECT ") + d.top(1) + QStringLiteral("a FROM t") + d.limit(1))
                         << QStringLiteral("SELECT TOP 1 a FROM t");
    QTest::newRow("concat") << d.concat({QStringLiteral("a"), QStringLiteral("'-'"), QStringLiteral("b")})
                            << QStringLiteral("a + '-' + b");
    QTest::newRow("length") << d.length(QStringLiteral("票据编号")) << QStringLiteral("LEN(票据编号)");
    QTest::newRow("dayRange") << d.dayRange(QStringLiteral("开票日期"))
                              << QStringLiteral("开票日期 >= ? AND 开票日期 < ?");
    QTest::newRow("savepoint") << d.savepoint(QStringLiteral("sp1")) << QStringLiteral("SAVE TRANSACTION sp1");
    // The expected text for releasing a savepoint on SQL Server is empty.
    QTest::newRow("release savepoint") << d.releaseSavepoint(QStringLiteral("sp1")) << QString();
    // rollbackToSavepoint returns a list of statements. They are joined with ';' for the
    // comparison, and for SQL Server the list holds just the one shown.
    QTest::newRow("rollback to savepoint")
        << d.rollbackToSavepoint(QStringLiteral("sp1")).join(u';') << QStringLiteral("ROLLBACK TRANSACTION sp1");
    QTest::newRow("text") << d.text(QStringLiteral("在库")) << QStringLiteral("N'在库'");
    // A quote inside the text is doubled, and the literal gets the N prefix.
    QTest::newRow("text with a quote") << d.text(QStringLiteral("a'b")) << QStringLiteral("N'a''b'");
    QTest::newRow("allocation lock") << d.lockedForAllocation(QStringLiteral("票据 p"))
                                     << QStringLiteral("票据 p WITH (UPDLOCK, HOLDLOCK)");
    const Dialect s(DbKind::SQLite);
    QTest::newRow("SQLite text") << s.text(QStringLiteral("a'在库")) << QStringLiteral("'a''在库'");
    // On SQLite no lock hint is added, and the table text comes back unchanged.
    QTest::newRow("SQLite allocation lock") << s.lockedForAllocation(QStringLiteral("票据")) << QStringLiteral("票据");
}

void TstDatabase::dialectSqlServerForms()
{
    QFETCH(QString, actual);
    QFETCH(QString, expected);
    QCOMPARE(actual, expected);
}

// kind() follows the emulation switch while driver() stays SQLite. With emulation on, the SQL
// Server forms of top, concat and length must therefore run on the embedded database.
void TstDatabase::dialectSqliteFormsRun()
{
    TestDatabase t;
    const Dialect d = dialectOf(t.db());
    // The tests' run in the SQL Server dialect gives the embedded database that dialect's texts.
    QCOMPARE(d.kind(), DialectEmulationOn() ? DbKind::SqlServer : DbKind::SQLite);
    QCOMPARE(d.driver(), DbKind::SQLite);
    SqlQuery q(t.db());
    q.exec(QStringLiteral("INSERT INTO 票据 (入库单编号, 票据编号) VALUES ('B', '0042')"));
    q.exec(QStringLiteral("INSERT INTO 票据 (入库单编号, 票据编号) VALUES ('B', '0100')"));
    // Numeric descending order puts 0100 (cast 100) first, and top/limit keep that one row. It
    // reads as B-0100, length 4 and number 100.
    q.exec(QStringLiteral("SELECT ") + d.top(1)
           + d.concat({QStringLiteral("入库单编号"), QStringLiteral("'-'"), QStringLiteral("票据编号")})
           + QStringLiteral(", ") + d.length(QStringLiteral("票据编号")) + QStringLiteral(", ")
           + QStringLiteral("CAST(票据编号 AS bigint) FROM 票据 ORDER BY CAST(票据编号 AS bigint) DESC") + d.limit(1));
    QVERIFY(q.next());
    QCOMPARE(q.text(0), QStringLiteral("B-0100"));
    QCOMPARE(q.value(1).toInt(), 4);
    QCOMPARE(q.value(2).toInt(), 100);
    // top/limit must leave exactly one row.
    QVERIFY(!q.next());
}

// Bit values arrive as text, whole numbers or bools. The texts True and 1 and any nonzero number
// read as true, while a typed null and an empty string read as false.
void TstDatabase::bitColumnsReadAsBool_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("expected");
    QTest::newRow("True") << QVariant(QStringLiteral("True")) << true;
    QTest::newRow("false") << QVariant(QStringLiteral("false")) << false;
    QTest::newRow("text 1") << QVariant(QStringLiteral("1")) << true;
    QTest::newRow("text 0") << QVariant(QStringLiteral("0")) << false;
    QTest::newRow("int 1") << QVariant(1) << true;
    QTest::newRow("int -1") << QVariant(-1) << true;
    QTest::newRow("int 0") << QVariant(0) << false;
    QTest::newRow("bool") << QVariant(true) << true;
    QTest::newRow("null") << QVariant(QMetaType(QMetaType::Int)) << false;
    QTest::newRow("empty") << QVariant(QString()) << false;
}

void TstDatabase::bitColumnsReadAsBool()
{
    QFETCH(QVariant, value);
    QFETCH(bool, expected);
    QCOMPARE(Db::toBool(value), expected);
}

// 0.10 + 0.20 + 1234567.89 + 0.01 is 1234568.20, a sum that binary doubles do not give exactly.
// Both the row-by-row Money total and SQL SUM must format to exactly that.
void TstDatabase::moneyReadExactly()
{
    TestDatabase t;
    SqlQuery q(t.db());
    // 0.1 + 0.2 style sums must come back as the exact decimal amounts.
    for (const char *a : {"0.10", "0.20", "1234567.89", "0.01"})
        q.exec(QStringLiteral("INSERT INTO 票据 (入库单编号, 票据编号, 金额) VALUES ('B', ?, ?)"),
               {QString::fromLatin1(a), Money::parse(QString::fromLatin1(a))->toDb()});
    Money total;
    q.exec(QStringLiteral("SELECT 金额 FROM 票据"));
    while (q.next())
        total += Money::fromVariant(q.value(0));
    QCOMPARE(total.format(2), QStringLiteral("1234568.20"));
    QCOMPARE(Money::fromVariant(t.scalar(QStringLiteral("SELECT SUM(金额) FROM 票据"))).format(2),
             QStringLiteral("1234568.20"));
}

// Each row gives a stored connection string, the TDS version to use, and the Qt driver and
// databaseName expected. SQL Server strings become a FreeTDS ODBC string with SERVER, PORT,
// DATABASE, UID, PWD, TDS_Version and a UTF-8 ClientCharset; SQLite strings become the bare file
// path.
void TstDatabase::connectionStringTranslation_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("tdsVersion");
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("databaseName");
    // The expected strings in the rows that use this value show it as 7.3.
    const QString v73 = DefaultTdsVersion;
    QTest::newRow("settings form") << QStringLiteral(
        "Provider=SQLOLEDB.1;Password=secret;Persist Security Info=False;User ID=sa;Initial "
        "Catalog='WY';Data Source='db01'")
                                   << v73 << QStringLiteral("QODBC")
                                   << QStringLiteral("DRIVER={FreeTDS};SERVER=db01;PORT=1433;DATABASE=WY;UID=sa;PWD="
                                                     "secret;TDS_Version=7.3;ClientCharset=UTF-8;");
    // A Data Source of the form host,port splits into SERVER and PORT. A password containing } is
    // written inside braces.
    QTest::newRow("port and braces") << QStringLiteral(
        "Provider=SQLOLEDB.1;Password=a}b;User ID=u;Initial Catalog='物业';Data Source='10.0.0.5,1433'")
                                     << v73 << QStringLiteral("QODBC")
                                     << QStringLiteral("DRIVER={FreeTDS};SERVER=10.0.0.5;PORT=1433;DATABASE=物业;UID=u;"
                                                       "PWD={a}b};TDS_Version=7.3;ClientCharset=UTF-8;");
    // Single quotes keep the ; inside the password, and the output wraps that value in braces.
    QTest::newRow("quoted password with semicolon")
        << QStringLiteral("Provider=SQLOLEDB.1;Password='a;b}c';User ID=u;Initial Catalog='x';Data Source='s'") << v73
        << QStringLiteral("QODBC")
        << QStringLiteral(
               "DRIVER={FreeTDS};SERVER=s;PORT=1433;DATABASE=x;UID=u;PWD={a;b}c};TDS_Version=7.3;ClientCharset=UTF-8;");
    // Inside double quotes, a doubled quote stands for one quote. A string without Initial Catalog
    // gets no DATABASE entry.
    QTest::newRow("double quotes, doubled inside")
        << QStringLiteral("Provider=SQLOLEDB.1;Password=\"p\"\";q \";User ID=u;Data Source='s'") << v73
        << QStringLiteral("QODBC")
        << QStringLiteral(
               "DRIVER={FreeTDS};SERVER=s;PORT=1433;UID=u;PWD={p\";q };TDS_Version=7.3;ClientCharset=UTF-8;");
    // ODBC-style keys are read as well, and inside braces }} stands for a single }.
    QTest::newRow("odbc braces from the host")
        << QStringLiteral("Server=db01;Database=WY;UID=sa;PWD={p;q}}r}") << v73 << QStringLiteral("QODBC")
        << QStringLiteral("DRIVER={FreeTDS};SERVER=db01;PORT=1433;DATABASE=WY;UID=sa;PWD={p;q}r};TDS_Version=7.3;"
                          "ClientCharset=UTF-8;");
    // (local), . and (LOCAL) all name this machine and become localhost.
    QTest::newRow("(local)")
        << QStringLiteral("Provider=SQLOLEDB.1;Password=x;User ID=u;Data Source='(local)'") << v73
        << QStringLiteral("QODBC")
        << QStringLiteral(
               "DRIVER={FreeTDS};SERVER=localhost;PORT=1433;UID=u;PWD=x;TDS_Version=7.3;ClientCharset=UTF-8;");
    QTest::newRow("dot")
        << QStringLiteral("Provider=SQLOLEDB.1;Password=x;User ID=u;Data Source=.") << v73 << QStringLiteral("QODBC")
        << QStringLiteral(
               "DRIVER={FreeTDS};SERVER=localhost;PORT=1433;UID=u;PWD=x;TDS_Version=7.3;ClientCharset=UTF-8;");
    // A named instance keeps host\instance in SERVER and drops the PORT entry.
    QTest::newRow("local instance")
        << QStringLiteral("Provider=SQLOLEDB.1;Password=x;User ID=u;Data Source='(LOCAL)\\SQLEXPRESS'") << v73
        << QStringLiteral("QODBC")
        << QStringLiteral(
               "DRIVER={FreeTDS};SERVER=localhost\\SQLEXPRESS;UID=u;PWD=x;TDS_Version=7.3;ClientCharset=UTF-8;");
    // When both an instance and a port are given, the port is used and the instance dropped.
    QTest::newRow("instance and port: the port")
        << QStringLiteral("Provider=SQLOLEDB.1;Password=x;User ID=u;Data Source='.\\SQLEXPRESS,1450'") << v73
        << QStringLiteral("QODBC")
        << QStringLiteral(
               "DRIVER={FreeTDS};SERVER=localhost;PORT=1450;UID=u;PWD=x;TDS_Version=7.3;ClientCharset=UTF-8;");
    // A tcp: prefix is removed whether it is written in lower or upper case.
    QTest::newRow("tcp: prefix with port")
        << QStringLiteral("Provider=SQLOLEDB.1;Password=x;User ID=u;Data Source=tcp:db01,1450") << v73
        << QStringLiteral("QODBC")
        << QStringLiteral("DRIVER={FreeTDS};SERVER=db01;PORT=1450;UID=u;PWD=x;TDS_Version=7.3;ClientCharset=UTF-8;");
    QTest::newRow("TCP: prefix without port")
        << QStringLiteral("Provider=SQLOLEDB.1;Password=x;User ID=u;Data Source='TCP:10.0.0.5'") << v73
        << QStringLiteral("QODBC")
        << QStringLiteral(
               "DRIVER={FreeTDS};SERVER=10.0.0.5;PORT=1433;UID=u;PWD=x;TDS_Version=7.3;ClientCharset=UTF-8;");
    QTest::newRow("braces at both ends of a password")
        << QStringLiteral("Provider=SQLOLEDB.1;Password={{b}}};User ID=u;Data Source='db01'") << v73
        << QStringLiteral("QODBC")
        << QStringLiteral(
               "DRIVER={FreeTDS};SERVER=db01;PORT=1433;UID=u;PWD={{b}};TDS_Version=7.3;ClientCharset=UTF-8;");
    QTest::newRow("remote instance")
        << QStringLiteral("Provider=SQLOLEDB.1;Password=x;User ID=u;Data Source='db01\\WY2008'") << v73
        << QStringLiteral("QODBC")
        << QStringLiteral("DRIVER={FreeTDS};SERVER=db01\\WY2008;UID=u;PWD=x;TDS_Version=7.3;ClientCharset=UTF-8;");
    QTest::newRow("tds version setting")
        << QStringLiteral("Provider=SQLOLEDB.1;Password=x;User ID=u;Data Source='db01'") << QStringLiteral("7.4")
        << QStringLiteral("QODBC")
        << QStringLiteral("DRIVER={FreeTDS};SERVER=db01;PORT=1433;UID=u;PWD=x;TDS_Version=7.4;ClientCharset=UTF-8;");
    // Integrated Security=False still signs in with the login, and the TDS version passes through
    // as given, here auto.
    QTest::newRow("integrated security off")
        << QStringLiteral("Provider=SQLOLEDB.1;Integrated Security=False;Password=x;User ID=u;Data Source='db01'")
        << QStringLiteral("auto") << QStringLiteral("QODBC")
        << QStringLiteral("DRIVER={FreeTDS};SERVER=db01;PORT=1433;UID=u;PWD=x;TDS_Version=auto;ClientCharset=UTF-8;");
    // SQLite strings select QSQLITE, with the Data Source path as databaseName. In a quoted path,
    // a doubled quote becomes one quote.
    QTest::newRow("sqlite") << QStringLiteral("Provider=SQLite;Data Source=/tmp/x.db") << v73
                            << QStringLiteral("QSQLITE") << QStringLiteral("/tmp/x.db");
    QTest::newRow("sqlite quoted") << QStringLiteral("Provider=SQLite;Data Source='/tmp/a b.db'") << v73
                                   << QStringLiteral("QSQLITE") << QStringLiteral("/tmp/a b.db");
    QTest::newRow("sqlite quote in path") << QStringLiteral("Provider=SQLite;Data Source='/tmp/o''neil.db'") << v73
                                          << QStringLiteral("QSQLITE") << QStringLiteral("/tmp/o'neil.db");
}

// Only driver and databaseName are compared. For ODBC rows the whole FreeTDS string is held in
// databaseName.
void TstDatabase::connectionStringTranslation()
{
    QFETCH(QString, input);
    QFETCH(QString, tdsVersion);
    QFETCH(QString, driver);
    QFETCH(QString, databaseName);
    FreeTdsOptions freeTds;
    freeTds.tdsVersion = tdsVersion;
    const ConnectionTarget t = translateConnectionString(input, freeTds);
    QCOMPARE(t.driver, driver);
    QCOMPARE(t.databaseName, databaseName);
}

// None of these strings gives a usable target, so each must throw DbError, and its text must not
// contain the password.
void TstDatabase::connectionStringErrorsHideSecrets()
{
    for (const QString &s : {QStringLiteral("Provider=Oracle;Password=topsecret"),
                             QStringLiteral("Provider=SQLOLEDB.1;Password=topsecret"), QStringLiteral("garbage")}) {
        try {
            translateConnectionString(s);
            QFAIL("accepted a string that names no usable database");
        } catch (const DbError &e) {
            QVERIFY2(!e.description().contains(QLatin1String("topsecret")), qPrintable(e.description()));
        }
    }
}

// Each row must be refused with a message containing said and not containing the password. Windows
// sign-on and a missing User ID both give the Windows text; a TDS version that is empty, unknown
// or carries extra keys names TDSVersion; a login or password containing }; names its setting.
void TstDatabase::connectionStringRefused_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("tdsVersion");
    QTest::addColumn<QString>("said");
    const QString windows = QStringLiteral("Windows 身份验证");
    const QString base = QStringLiteral("Provider=SQLOLEDB.1;Initial Catalog='WY';Data Source='db01';");
    QTest::newRow("integrated security") << base + QStringLiteral("Integrated Security=SSPI") << DefaultTdsVersion
                                         << windows;
    QTest::newRow("integrated security with a login")
        << base + QStringLiteral("Integrated Security=true;User ID=sa;Password=topsecret") << DefaultTdsVersion
        << windows;
    QTest::newRow("trusted connection") << QStringLiteral("Server=db01;Trusted_Connection=Yes;PWD=topsecret")
                                        << DefaultTdsVersion << windows;
    QTest::newRow("no login") << base + QStringLiteral("Password=topsecret") << DefaultTdsVersion << windows;
    // Extra keys appended to the TDS version setting must make the version invalid rather than
    // reach the ODBC string.
    QTest::newRow("tds version no version")
        << base + QStringLiteral("User ID=sa;Password=topsecret") << QStringLiteral("7.3;Trusted_Connection=yes")
        << QStringLiteral("TDSVersion");
    QTest::newRow("tds version FreeTDS does not speak to SQL Server")
        << base + QStringLiteral("User ID=sa;Password=topsecret") << QStringLiteral("8.0")
        << QStringLiteral("TDSVersion 的值“8.0”无效");
    QTest::newRow("tds version that does not exist")
        << base + QStringLiteral("User ID=sa;Password=topsecret") << QStringLiteral("9.9")
        << QStringLiteral("TDSVersion 的值“9.9”无效");
    QTest::newRow("password holding }; (no form reaches FreeTDS whole)")
        << QStringLiteral("Provider=SQLOLEDB.1;Password='top};secret';User ID=sa;Data Source='db01'")
        << DefaultTdsVersion << QStringLiteral("数据库设置 PWD");
    QTest::newRow("login holding };") << QStringLiteral(
        "Provider=SQLOLEDB.1;Password=topsecret;User ID='a};b';Data Source='db01'")
                                      << DefaultTdsVersion << QStringLiteral("数据库设置 UID");
    QTest::newRow("tds version empty") << base + QStringLiteral("User ID=sa;Password=topsecret") << QString()
                                       << QStringLiteral("TDSVersion");
}

// The password check runs on every refusal, including the TDS version rows.
void TstDatabase::connectionStringRefused()
{
    QFETCH(QString, input);
    QFETCH(QString, tdsVersion);
    QFETCH(QString, said);
    FreeTdsOptions freeTds;
    freeTds.tdsVersion = tdsVersion;
    try {
        translateConnectionString(input, freeTds);
        QFAIL("accepted");
    } catch (const DbError &e) {
        QVERIFY2(e.description().contains(said), qPrintable(e.description()));
        QVERIFY(!e.description().contains(QLatin1String("topsecret")));
    }
}

// Value rules: plain values are trimmed; quotes keep ; and blanks, and a doubled quote is one;
// quotes inside a plain value stay; braces keep ; with }} as one }; a brace left unclosed or
// followed by more text is kept as literal text.
void TstDatabase::connectionStringValues_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::newRow("plain, trimmed") << QStringLiteral("Password= p q ;User ID=u") << QStringLiteral("Password")
                                    << QStringLiteral("p q");
    QTest::newRow("single quotes keep ; and blanks")
        << QStringLiteral("Password=' p;q ';User ID=u") << QStringLiteral("Password") << QStringLiteral(" p;q ");
    QTest::newRow("double quote doubled")
        << QStringLiteral("Password=\"a\"\"b\";User ID=u") << QStringLiteral("Password") << QStringLiteral("a\"b");
    QTest::newRow("quote inside a plain value")
        << QStringLiteral("Password=a'b\"c;User ID=u") << QStringLiteral("Password") << QStringLiteral("a'b\"c");
    QTest::newRow("braces") << QStringLiteral("PWD={p;q}}};UID=u") << QStringLiteral("PWD") << QStringLiteral("p;q}");
    QTest::newRow("braces at the end") << QStringLiteral("UID=u;PWD={p;q} ") << QStringLiteral("PWD")
                                       << QStringLiteral("p;q");
    QTest::newRow("brace that closes nothing")
        << QStringLiteral("Password={ab;User ID=u") << QStringLiteral("Password") << QStringLiteral("{ab");
    QTest::newRow("brace with text after it")
        << QStringLiteral("Password={a}b;User ID=u") << QStringLiteral("Password") << QStringLiteral("{a}b");
    // A braced value must end cleanly, so the next key is still found.
    QTest::newRow("value after a braced one")
        << QStringLiteral("PWD={p;q};UID=u") << QStringLiteral("UID") << QStringLiteral("u");
}

// If a key occurs more than once, the loop keeps the last value, and that is the one compared.
void TstDatabase::connectionStringValues()
{
    QFETCH(QString, input);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QString found;
    bool seen = false;
    for (const auto &[k, v] : parseConnectionString(input))
        if (k == key) {
            found = v;
            seen = true;
        }
    QVERIFY(seen);
    QCOMPARE(found, value);
}

// Each row gives the driver text, its ';'-separated native error numbers, whether it counts as
// busy, and the number DbError must report. The rows show that busy is recognised from the text
// even when the only number belongs to a later message, and that the matched number is reported
// rather than the first one listed.
void TstDatabase::lockFailuresAreBusy_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("numbers");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<int>("number");
    QTest::newRow("sqlite locked") << QStringLiteral("database is locked") << QStringLiteral("5") << true << 5;
    QTest::newRow("lock time-out") << QStringLiteral("[FreeTDS][SQL Server]Lock request time out period exceeded.")
                                   << QStringLiteral("1222") << true << 1222;
    QTest::newRow("deadlock victim") << QStringLiteral(
        "[FreeTDS][SQL Server]Transaction (Process ID 53) was deadlocked on lock resources with "
        "another process and has been chosen as the deadlock victim. Rerun the transaction.")
                                     << QStringLiteral("1205") << true << 1205;
    QTest::newRow("lock time-out among other messages")
        << QStringLiteral("[FreeTDS][SQL Server]已超过了锁请求超时时段。 [FreeTDS][SQL Server]语句已终止。")
        << QStringLiteral("1222;3621") << true << 1222;
    QTest::newRow("lock time-out, number of the last message")
        << QStringLiteral("[FreeTDS][SQL Server]Lock request time out period exceeded. [FreeTDS][SQL Server]The "
                          "statement has been terminated.")
        << QStringLiteral("3621") << true << 1222;
    QTest::newRow("unique key") << QStringLiteral("Violation of UNIQUE KEY constraint 'uq'.")
                                << QStringLiteral("2627;3621") << false << 2627;
    // With no numbers at all, number() is 0.
    QTest::newRow("no number") << QStringLiteral("Invalid cursor state") << QString() << false << 0;
}

// Db::error turns a QSqlError into a DbError. A busy failure replaces the description with
// DbText::Busy, and any other keeps the driver text.
void TstDatabase::lockFailuresAreBusy()
{
    QFETCH(QString, text);
    QFETCH(QString, numbers);
    QFETCH(bool, busy);
    QFETCH(int, number);
    const DbError e = Db::error(
        QSqlError(QStringLiteral("QODBC: Unable to execute statement"), text, QSqlError::StatementError, numbers));
    QCOMPARE(e.isBusy(), busy);
    QCOMPARE(e.description(), busy ? DbText::Busy : text);
    QCOMPARE(e.number(), number);
}

// Same layout for a full database: in "3621;9002" the full number 9002 is reported, not the first
// one, and text alone gives 1105 when only 3621 is listed.
void TstDatabase::fullDatabaseFailures_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("numbers");
    QTest::addColumn<bool>("full");
    QTest::addColumn<int>("number");
    QTest::newRow("sqlite full") << QStringLiteral("database or disk is full") << QStringLiteral("13") << true << 13;
    QTest::newRow("filegroup full") << QStringLiteral(
        "[FreeTDS][SQL Server]Could not allocate space for object 'dbo.票据'.'PK_票据' in database "
        "'物业' because the 'PRIMARY' filegroup is full.")
                                    << QStringLiteral("1105;3621") << true << 1105;
    QTest::newRow("log full") << QStringLiteral(
        "[FreeTDS][SQL Server]The transaction log for database '物业' is full due to 'LOG_BACKUP'.")
                              << QStringLiteral("9002") << true << 9002;
    QTest::newRow("log full, Chinese server, number of a later message")
        << QStringLiteral("[FreeTDS][SQL Server]数据库 '物业' 的事务日志已满。 [FreeTDS][SQL Server]语句已终止。")
        << QStringLiteral("3621;9002") << true << 9002;
    QTest::newRow("filegroup full, number of the last message")
        << QStringLiteral("[FreeTDS][SQL Server]Could not allocate space for object 'dbo.票据' in database '物业'. "
                          "[FreeTDS][SQL Server]The statement has been terminated.")
        << QStringLiteral("3621") << true << 1105;
    QTest::newRow("other failure") << QStringLiteral("disk I/O error") << QStringLiteral("10") << false << 10;
}

// A full database is never also reported as busy, and its description becomes DbText::Full.
void TstDatabase::fullDatabaseFailures()
{
    QFETCH(QString, text);
    QFETCH(QString, numbers);
    QFETCH(bool, full);
    QFETCH(int, number);
    const DbError e = Db::error(
        QSqlError(QStringLiteral("QODBC: Unable to execute statement"), text, QSqlError::StatementError, numbers));
    QCOMPARE(e.isFull(), full);
    QCOMPARE(e.isBusy(), false);
    QCOMPARE(e.description(), full ? DbText::Full : text);
    QCOMPARE(e.number(), number);
    // Shown to the clerk with the error icon; other failures keep the icon of their place.
    QCOMPARE(DbErrorIcon(e, PromptIcon::Information), full ? PromptIcon::Critical : PromptIcon::Information);
}

void TstDatabase::fullEmbeddedDatabaseSavesNothing()
{
    TestDatabase t;
    // The database may not grow by a single page: the next rows make SQLite report SQLITE_FULL.
    const int pages = t.scalar(QStringLiteral("PRAGMA page_count")).toInt();
    t.scalar(QStringLiteral("PRAGMA max_page_count = %1").arg(pages));
    // Overwritten by the caught error when an insert fails.
    DbError failure(QString{});
    bool thrown = false;
    try {
        Transaction tx(t.db());
        SqlQuery q(t.db());
        q.prepare(QStringLiteral("INSERT INTO 票据 (入库单编号, 票据编号, 备注) VALUES (?, ?, ?)"));
        // 2000 rows with 200-character remarks cannot fit in a file capped at its present page
        // count, so one insert must fail.
        for (int i = 1; i <= 2000; ++i) {
            q.bind(QStringLiteral("B1")).bind(QString::number(i)).bind(QString(200, QChar(u'满')));
            q.exec();
        }
        tx.commit();
    } catch (const DbError &e) {
        failure = e;
        thrown = true;
    }
    QVERIFY(thrown);
    QVERIFY2(failure.isFull(), qPrintable(failure.description()));
    QCOMPARE(failure.description(), DbText::Full);
    QCOMPARE(failure.number(), 13);
    // Rows inserted before the failure are gone as well, because the Transaction was left
    // uncommitted.
    QCOMPARE(t.scalar(QStringLiteral("SELECT COUNT(*) FROM 票据")).toInt(), 0);
}

// Opening a file in a folder that does not exist must throw, must leave c closed even though it
// was open before, and must create no file.
void TstDatabase::sharedConnectionOpensSqliteFileAndRefusesMissingOne()
{
    TestDatabase t;
    SharedDbConnection c;
    c.open(t.connectionString());
    QVERIFY(c.isOpen());
    QCOMPARE(c.kind(), DbKind::SQLite);
    bool thrown = false;
    try {
        c.open(QStringLiteral("Provider=SQLite;Data Source=/nonexistent/dir/none.db"));
    } catch (const DbError &) {
        thrown = true;
    }
    QVERIFY(thrown);
    QVERIFY(!c.isOpen());
    QVERIFY(!QFile::exists(QStringLiteral("/nonexistent/dir/none.db")));
}

// ScriptedPrompter collects every prompt in records. A successful open and reopen record none, and
// each open gets a new connection name.
void TstDatabase::openAndReopenMessages()
{
    TestDatabase t;
    ScriptedPrompter prompter;
    session().ConnectionString = t.connectionString();
    QVERIFY(OpenDatabaseConnection());
    QVERIFY(session().SharedConnection.isOpen());
    const QString before = session().SharedConnection.database().connectionName();
    ReopenDatabaseConnection();
    QVERIFY(session().SharedConnection.isOpen());
    // Every open makes a new connection object.
    QVERIFY(session().SharedConnection.database().connectionName() != before);
    QVERIFY(prompter.records.isEmpty());

    // A missing folder makes the open fail: OpenDatabaseConnection returns false and records one
    // prompt with the 错误信息： prefix, the Information icon and its title. A reopen that fails the
    // same way records a second prompt with no prefix, no icon and no title.
    session().ConnectionString = QStringLiteral("Provider=SQLite;Password=hidden;Data Source=/no/such/folder/x.db");
    QVERIFY(!OpenDatabaseConnection());
    QCOMPARE(prompter.records.size(), 1);
    QVERIFY(prompter.records.at(0).text.startsWith(QStringLiteral("错误信息：")));
    QCOMPARE(prompter.records.at(0).icon, PromptIcon::Information);
    QCOMPARE(prompter.records.at(0).title, QStringLiteral("信息文本"));
    ReopenDatabaseConnection();
    QCOMPARE(prompter.records.size(), 2);
    QVERIFY(!prompter.records.at(1).text.startsWith(QStringLiteral("错误信息：")));
    QCOMPARE(prompter.records.at(1).icon, PromptIcon::None);
    QCOMPARE(prompter.records.at(1).title, QString());
    // Neither prompt may show the password from the connection string.
    for (const PromptRecord &r : prompter.records)
        QVERIFY(!r.text.contains(QLatin1String("hidden")));
    QVERIFY(!session().SharedConnection.isOpen());
    ResetSession();
}

void TstDatabase::sqlServerThroughFreeTdsFailsCleanly_data()
{
    QTest::addColumn<QString>("server");
    // Each row puts port 1 on a different server form, so both the address and the (local)
    // translation are tried.
    QTest::newRow("address") << QStringLiteral("127.0.0.1,1");
    QTest::newRow("(local)") << QStringLiteral("(local),1");
}

void TstDatabase::sqlServerThroughFreeTdsFailsCleanly()
{
    // Nothing listens on port 1: the FreeTDS driver is found and loaded, and it is its failure to connect that is
    // reported (not a driver the driver manager does not know), without the password.
    QFETCH(QString, server);
    SharedDbConnection c;
    QElapsedTimer timer;
    timer.start();
    try {
        c.open(QStringLiteral("Provider=SQLOLEDB.1;Password=\"pw;secret\";Persist Security Info=False;User ID=sa;"
                              "Initial Catalog='WY';Data Source='%1'")
                   .arg(server));
        QFAIL("opened a server that does not exist");
    } catch (const DbError &e) {
        QVERIFY2(!e.description().contains(QLatin1String("secret")), qPrintable(e.description()));
        QVERIFY2(e.description().contains(QLatin1String("[FreeTDS]")), qPrintable(e.description()));
        QVERIFY2(!e.description().contains(QLatin1String("Driver Manager")), qPrintable(e.description()));
    }
    // kind() reports SqlServer even though the open failed.
    QCOMPARE(c.kind(), DbKind::SqlServer);
    QVERIFY(!c.isOpen());
    QVERIFY(timer.elapsed() < 60000);
    c.close();
}

// ---------------------------------------------------------------- one statement at a time

namespace {
// The check in the given mode for one test, whatever the environment chose.
class OneStatementCheckMode {
public:
    // Saves the current global mode and sets the given one. The destructor restores the saved
    // mode, so it does not leak into later tests even when a QVERIFY returns early.
    explicit OneStatementCheckMode(Db::OneStatementCheck mode) : m_before(Db::oneStatementCheck())
    {
        Db::setOneStatementCheck(mode);
    }
    ~OneStatementCheckMode() { Db::setOneStatementCheck(m_before); }

private:
    Db::OneStatementCheck m_before;
};

// With two bills in the table this query returns two rows, so reading one leaves a row pending.
const QString kHeldSql = QStringLiteral("SELECT 票据编号 FROM 票据 ORDER BY 票据编号");

void insertTwoBills(const QSqlDatabase &db)
{
    insertBill(db, QStringLiteral("0001"));
    insertBill(db, QStringLiteral("0002"));
}

// What is started while another statement still has rows to read.
enum class Started { Select, Insert, Transaction, Savepoint, Commit, ListReader };
} // namespace

// Each row pairs what holds rows (a SqlQuery, or a RowReader when heldByListReader) with what is
// started next. startedSql is the text the refusal must name.
void TstDatabase::statementWithRowsLeftRefusesNext_data()
{
    QTest::addColumn<bool>("heldByListReader");
    QTest::addColumn<int>("started");
    QTest::addColumn<QString>("startedSql");
    const QString select = QStringLiteral("SELECT COUNT(*) FROM 票据");
    const QString insert = QStringLiteral("INSERT INTO 票据 (入库单编号, 票据编号) VALUES ('B2', '0009')");
    QTest::newRow("query, then a query") << false << int(Started::Select) << select;
    QTest::newRow("query, then a write") << false << int(Started::Insert) << insert;
    // Opening a Transaction is named by its BEGIN IMMEDIATE statement.
    QTest::newRow("query, then a transaction")
        << false << int(Started::Transaction) << QStringLiteral("BEGIN IMMEDIATE");
    // A nested Transaction starts with savepoint bills_sp1, which is compared in the connection's
    // dialect.
    QTest::newRow("query, then a savepoint")
        << false << int(Started::Savepoint) << QStringLiteral("SAVEPOINT bills_sp1");
    QTest::newRow("query, then commit") << false << int(Started::Commit) << QStringLiteral("COMMIT");
    QTest::newRow("query, then a list") << false << int(Started::ListReader) << select;
    QTest::newRow("list, then a query") << true << int(Started::Select) << select;
    QTest::newRow("list, then a write") << true << int(Started::Insert) << insert;
    QTest::newRow("list, then a list") << true << int(Started::ListReader) << select;
}

// A statement started while another of its connection still has rows to read is refused, naming both: on SQL Server
// without MARS it would fail with "Invalid cursor state".
void TstDatabase::statementWithRowsLeftRefusesNext()
{
    QFETCH(bool, heldByListReader);
    QFETCH(int, started);
    QFETCH(QString, startedSql);
    OneStatementCheckMode mode(Db::OneStatementCheck::Throw);
    TestDatabase t;
    insertTwoBills(t.db());
    {
        // The savepoint and commit cases need an outer transaction live before rows are held, so
        // that the inner one nests or the commit has a transaction to end.
        std::optional<Transaction> outer;
        if (started == int(Started::Savepoint) || started == int(Started::Commit))
            outer.emplace(t.db());
        SqlQuery heldQuery(t.db(), kHeldSql);
        RowReader heldList(t.db(), kHeldSql);
        if (heldByListReader) {
            QVERIFY(heldList.native());
            heldList.exec();
            QVERIFY(heldList.next());
        } else {
            heldQuery.exec();
            QVERIFY(heldQuery.next()); // one of two rows read
        }

        try {
            switch (Started(started)) {
            case Started::Select:
            // Every case must throw before its statement runs. Reaching QFAIL means the check let
            // it through.
            case Started::Insert: SqlQuery(t.db()).exec(startedSql); break;
            case Started::Transaction: {
                Transaction tx(t.db());
                break;
            }
            case Started::Savepoint: {
                Transaction inner(t.db());
                break;
            }
            case Started::Commit: outer->commit(); break;
            case Started::ListReader: {
                RowReader r(t.db(), startedSql);
                r.exec();
                break;
            }
            }
            QFAIL("the statement ran while another had rows left");
        } catch (const DbError &e) {
            // A savepoint is named as the connection's dialect writes it.
            const QString expected = Started(started) == Started::Savepoint
                                         ? dialectOf(t.db()).savepoint(QStringLiteral("bills_sp1"))
                                         : startedSql;
            QVERIFY2(e.description().contains(QStringLiteral("Started: ") + expected), qPrintable(e.description()));
            QVERIFY2(e.description().contains(QStringLiteral("With rows left: ") + kHeldSql),
                     qPrintable(e.description()));
        }
    }
    // No B2 row and still two rows in total: the refused statement wrote nothing.
    QCOMPARE(t.scalar(QStringLiteral("SELECT COUNT(*) FROM 票据 WHERE 入库单编号 = 'B2'")).toInt(), 0);
    QCOMPARE(t.scalar(QStringLiteral("SELECT COUNT(*) FROM 票据")).toInt(), 2);
}

// A commit refused while a query has rows left keeps nothing of the transaction.
void TstDatabase::refusedCommitWritesNothing()
{
    // The query still has one of two rows pending when commit is called. The commit is refused,
    // the Transaction is destroyed uncommitted, and both inserts are lost.
    OneStatementCheckMode mode(Db::OneStatementCheck::Throw);
    TestDatabase t;
    bool refused = false;
    try {
        Transaction tx(t.db());
        insertTwoBills(t.db());
        SqlQuery q(t.db(), kHeldSql);
        q.exec();
        QVERIFY(q.next());
        tx.commit();
    } catch (const DbError &) {
        refused = true;
    }
    QVERIFY(refused);
    QCOMPARE(t.scalar(QStringLiteral("SELECT COUNT(*) FROM 票据")).toInt(), 0);
}

namespace {
// The ways a query can stop holding the connection, one per data row.
enum class Left { ReadToEnd, First, Finished, NoRows, Gone, RunAgain, ListReadToEnd };
} // namespace

void TstDatabase::connectionFreedOnceRowsAreDone_data()
{
    QTest::addColumn<int>("left");
    QTest::newRow("read to the end") << int(Left::ReadToEnd);
    QTest::newRow("first()") << int(Left::First);
    QTest::newRow("finish() after a row") << int(Left::Finished);
    QTest::newRow("no rows at all") << int(Left::NoRows);
    QTest::newRow("query gone") << int(Left::Gone);
    QTest::newRow("the same query run again") << int(Left::RunAgain);
    QTest::newRow("list read to the end") << int(Left::ListReadToEnd);
}

// Reading to the end, first(), finish() or letting the query go frees the connection for the next statement, a
// transaction and its commit.
void TstDatabase::connectionFreedOnceRowsAreDone()
{
    QFETCH(int, left);
    OneStatementCheckMode mode(Db::OneStatementCheck::Throw);
    TestDatabase t;
    insertTwoBills(t.db());
    // q and list are built for every row, but only the cases that run them hold rows.
    SqlQuery q(t.db(), kHeldSql);
    RowReader list(t.db(), kHeldSql);
    switch (Left(left)) {
    case Left::ReadToEnd:
        q.exec();
        while (q.next()) {
        }
        break;
    case Left::First:
        q.exec();
        QVERIFY(q.first());
        break;
    case Left::Finished:
        q.exec();
        QVERIFY(q.next());
        q.finish();
        break;
    // A query with no rows holds nothing after exec.
    case Left::NoRows: q.exec(QStringLiteral("SELECT 票据编号 FROM 票据 WHERE 1 = 0")); break;
    // gone is destroyed at the closing brace while a row is still unread.
    case Left::Gone: {
        SqlQuery gone(t.db(), kHeldSql);
        gone.exec();
        QVERIFY(gone.next());
        break;
    }
    case Left::RunAgain:
        q.exec();
        QVERIFY(q.next());
        q.exec(); // its own statement starts over
        QVERIFY(q.first());
        break;
    case Left::ListReadToEnd:
        list.exec();
        while (list.next()) {
        }
        break;
    }
    // Any DbError here means the connection was still held, and the test fails with its text.
    try {
        Transaction tx(t.db());
        insertBill(t.db(), QStringLiteral("0003"));
        // The count runs inside the transaction on the same connection, so it must see the
        // uncommitted 0003.
        QCOMPARE(t.scalar(QStringLiteral("SELECT COUNT(*) FROM 票据")).toInt(), 3);
        tx.commit();
    } catch (const DbError &e) {
        QFAIL(qPrintable(e.description()));
    }
    QCOMPARE(billNumbers(t), (QStringList{"0001", "0002", "0003"}));
}

// "log" lists each breach as a warning and lets the statement run.
void TstDatabase::oneStatementCheckLogsAndGoesOn()
{
    OneStatementCheckMode mode(Db::OneStatementCheck::Log);
    TestDatabase t;
    insertTwoBills(t.db());
    SqlQuery q(t.db(), kHeldSql);
    q.exec();
    QVERIFY(q.next());
    // ignoreMessage fails the test unless a warning matching this pattern is printed, and keeps it
    // from the output. The warning carries the same Started and With rows left pair, separated by
    // a newline.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Started: SELECT COUNT\\(\\*\\) FROM 票据\\n"
                                                                         "With rows left: ")
                                                          + QRegularExpression::escape(kHeldSql)));
    // In Log mode the count still runs while q holds a row.
    QCOMPARE(t.scalar(QStringLiteral("SELECT COUNT(*) FROM 票据")).toInt(), 2);
}

// first() reads the one row, keeps its values readable after the statement is finished and others ran, and runs the
// query again with fresh values.
void TstDatabase::firstKeepsTheRowsValues()
{
    OneStatementCheckMode mode(Db::OneStatementCheck::Throw);
    TestDatabase t;
    // Two rows: bound values in the first, literals in the second. first() must take only the
    // first row.
    SqlQuery q(t.db(), QStringLiteral("SELECT ? AS 编号, ? AS 金额, NULL AS 备注, 1 AS 税控"
                                      " UNION ALL SELECT 'second', 0, 'x', 0"));
    q.bind(QStringLiteral("0001")).bind(12.5);
    q.exec();
    QVERIFY(q.first());
    insertBill(t.db(), QStringLiteral("0009")); // the connection is free while the values stay
    QCOMPARE(q.text(0), QStringLiteral("0001"));
    QCOMPARE(q.value(1).toDouble(), 12.5);
    // A NULL reads as a null value, and text() gives an empty string for it.
    QVERIFY(q.value(2).isNull());
    QCOMPARE(q.text(2), QString());
    QVERIFY(Db::toBool(q.value(3)));

    // Rebinding replaces both values, with 3 in place of 12.5, and exec runs the statement afresh.
    q.bind(QStringLiteral("0002")).bind(3);
    q.exec();
    QVERIFY(q.next()); // after a new run, next() reads the statement's own rows again
    QCOMPARE(q.text(0), QStringLiteral("0002"));
    QVERIFY(q.next());
    QCOMPARE(q.text(0), QStringLiteral("second"));
    QVERIFY(!q.next());

    q.exec(QStringLiteral("SELECT 票据编号 FROM 票据 WHERE 票据编号 = 'none'"));
    // With no rows, first() returns false.
    QVERIFY(!q.first());
}

namespace {
// fail_at(value, at, message): 0, but fails the statement's step with that message when value equals at (a message
// "database is locked" as the busy failure SQLite gives). A read that reaches that row fails midway, as a scan of
// SQL Server's that reaches a locked row does.
void failAt(sqlite3_context *context, int, sqlite3_value **args)
{
    // Only a text first argument is compared, byte for byte, with the second. A match makes the
    // current step fail.
    if (sqlite3_value_type(args[0]) == SQLITE_TEXT
        && QByteArray(reinterpret_cast<const char *>(sqlite3_value_text(args[0])))
               == QByteArray(reinterpret_cast<const char *>(sqlite3_value_text(args[1])))) {
        const char *message = reinterpret_cast<const char *>(sqlite3_value_text(args[2]));
        // A length of -1 makes SQLite take the message up to its terminating zero.
        sqlite3_result_error(context, message, -1);
        // The locked message also sets SQLITE_BUSY, so the error carries SQLite's busy code.
        // Otherwise it keeps the default error code.
        if (QByteArray(message) == "database is locked")
            sqlite3_result_error_code(context, SQLITE_BUSY);
        return;
    }
    sqlite3_result_int(context, 0);
}

// The four ways of reading rows that are driven into the failing row.
enum class Reader { Next, First, ListNext, ListTexts };
} // namespace

void TstDatabase::failedReadIsNoEndOfRows_data()
{
    QTest::addColumn<int>("reader");
    QTest::addColumn<int>("failingRow"); // from 1
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("expected");
    const QString locked = QStringLiteral("database is locked");
    const QString io = QStringLiteral("disk I/O error");
    QTest::newRow("next, busy at the first row") << int(Reader::Next) << 1 << locked << DbText::Busy;
    QTest::newRow("next, busy after rows") << int(Reader::Next) << 3 << locked << DbText::Busy;
    QTest::newRow("next, other error after rows") << int(Reader::Next) << 3 << io << io;
    QTest::newRow("first, busy at the first row") << int(Reader::First) << 1 << locked << DbText::Busy;
    QTest::newRow("first, other error") << int(Reader::First) << 1 << io << io;
    QTest::newRow("list, busy after rows") << int(Reader::ListNext) << 3 << locked << DbText::Busy;
    QTest::newRow("list, other error after rows") << int(Reader::ListNext) << 3 << io << io;
    // Failing at row 250 lets ReadGridRows read whole batches before the failure.
    QTest::newRow("list texts, busy after batches") << int(Reader::ListTexts) << 250 << locked << DbText::Busy;
    QTest::newRow("list texts, other error after batches") << int(Reader::ListTexts) << 250 << io << io;
}

// A read that fails after some rows (or at the first) throws, with the busy message for a lock not had and the
// database's own otherwise; it is never taken for the end of the rows. An operation that wrote, then read, then
// would have written from what it read, writes nothing.
void TstDatabase::failedReadIsNoEndOfRows()
{
    QFETCH(int, reader);
    QFETCH(int, failingRow);
    QFETCH(QString, message);
    QFETCH(QString, expected);
    OneStatementCheckMode mode(Db::OneStatementCheck::Throw);
    TestDatabase t;
    {
        Transaction tx(t.db());
        SqlQuery q(t.db(), QStringLiteral("INSERT INTO 票据 (入库单编号, 票据编号) VALUES ('B1', ?)"));
        // 300 bills, 0001 to 0300, in book B1, committed before fail_at exists.
        for (int i = 1; i <= 300; ++i)
            q.bind(QString::number(i).rightJustified(4, QLatin1Char('0'))).exec();
        tx.commit();
    }
    // Registers fail_at with three UTF-8 arguments on the raw SQLite handle of this connection
    // only.
    QCOMPARE(sqlite3_create_function_v2(static_cast<sqlite3 *>(Db::sqliteHandle(t.db())), "fail_at", 3, SQLITE_UTF8,
                                        nullptr, failAt, nullptr, nullptr, nullptr),
             SQLITE_OK);
    // A failingRow of 3 becomes 0003, the bill number at which the scan fails.
    const QString failing = QString::number(failingRow).rightJustified(4, QLatin1Char('0'));
    UnrecordedStatements own; // the test's own function is no statement of the program's
    const QString sql =
        QStringLiteral("SELECT 票据编号 FROM 票据 WHERE 入库单编号 = 'B1' AND fail_at(票据编号, ?, ?) = 0");

    QStringList read;
    try {
        Transaction tx(t.db());
        insertBill(t.db(), QStringLiteral("9999")); // written before the read
        switch (Reader(reader)) {
        case Reader::Next:
        case Reader::First: {
            SqlQuery q(t.db(), sql);
            // The bill number to fail at and the message are the two bound parameters.
            q.bindAll({failing, message});
            q.exec();
            if (Reader(reader) == Reader::First) {
                if (q.first())
                    read << q.text(0);
            } else {
                while (q.next())
                    read << q.text(0);
            }
            break;
        }
        case Reader::ListNext: {
            RowReader r(t.db(), sql);
            r.bindAll({failing, message});
            r.exec();
            while (r.next())
                read << r.text(0);
            break;
        }
        case Reader::ListTexts: {
            RowReader r(t.db(), sql);
            r.bindAll({failing, message});
            r.exec();
            const GridRows rows = ReadGridRows<int>(
                r, 1, [](const ListRow &row, QString *texts, int &) { texts[0] = row.text(0); }, 0);
            for (int i = 0; i < rows.rows(); ++i)
                read << rows.text(i, 0);
            break;
        }
        }
        // What a partial read would have gone on to write.
        SqlQuery w(t.db(), QStringLiteral("INSERT INTO 票据 (入库单编号, 票据编号) VALUES ('B2', ?)"));
        for (const QString &number : read)
            w.bind(number).exec();
        tx.commit();
        // Reaching this means the reader stopped at the failing row without throwing, as if the
        // rows had ended.
        QFAIL(qPrintable(QStringLiteral("the read ended after %1 rows as if at the end").arg(read.size())));
    } catch (const DbError &e) {
        // A busy failure gives DbText::Busy, and any other gives SQLite's text unchanged.
        QCOMPARE(e.description(), expected);
    }
    // Neither the 9999 written before the read nor any B2 copy survives, because the exception
    // left tx uncommitted.
    QCOMPARE(
        t.scalar(QStringLiteral("SELECT COUNT(*) FROM 票据 WHERE 入库单编号 <> 'B1' OR 票据编号 = '9999'")).toInt(), 0);
    // The connection is free and whole afterwards.
    QCOMPARE(t.scalar(QStringLiteral("SELECT COUNT(*) FROM 票据")).toInt(), 300);
}

void TstDatabase::connectionLetGoWhileHeld_data()
{
    QTest::addColumn<bool>("userSwitch"); // the next login opens another database; else the session ends
    QTest::newRow("user switch") << true;
    QTest::newRow("session end") << false;
}

// The shared connection let go (a new login, the end of the session) while a statement, a list reader and a
// transaction still hold it: they go on with it, and it is closed and removed when the last of them ends, so that Qt
// never deletes its driver under them ("connection ... is still in use").
void TstDatabase::connectionLetGoWhileHeld()
{
    QFETCH(bool, userSwitch);
    TestDatabase first;
    TestDatabase second;
    // Two settings rows, so the counts start at 2.
    first.exec(QStringLiteral("INSERT INTO 系统设置表 (名称, 值) VALUES ('甲', '1'), ('乙', '2')"));
    session().ConnectionString = first.connectionString();
    QVERIFY(OpenDatabaseConnection());
    const QString name = sharedDb().connectionName();
    // Kept in an optional so it can be ended by reset() after containing() has collected the
    // warnings.
    std::optional<KeptWarnings> warnings(std::in_place);
    try {
        SqlQuery held(sharedDb());
        held.exec(QStringLiteral("SELECT COUNT(*) FROM 系统设置表"));
        QVERIFY(held.first());
        RowReader reader(sharedDb(), QStringLiteral("SELECT 名称 FROM 系统设置表 ORDER BY 值"));
        // Opened after held and reader, and ended by reset() before them.
        std::optional<Transaction> tx(std::in_place, sharedDb());
        SqlQuery(sharedDb())
            .exec(QStringLiteral("INSERT INTO 系统设置表 (名称, 值) VALUES (?, ?)"),
                  {QStringLiteral("丙"), QStringLiteral("3")});
        // A user switch opens the second database as the shared connection, and a session end
        // closes it instead.
        if (userSwitch) {
            session().ConnectionString = second.connectionString();
            QVERIFY(OpenDatabaseConnection());
            QCOMPARE(sharedDb().databaseName(), second.path());
        } else {
            session().SharedConnection.close();
        }
        // The old connection name still exists because held, reader and tx still use it.
        QVERIFY(QSqlDatabase::connectionNames().contains(name));
        held.exec(QStringLiteral("SELECT COUNT(*) FROM 系统设置表"));
        QVERIFY(held.first());
        // 3 includes the row inserted inside the still-open transaction.
        QCOMPARE(held.value(0).toInt(), 3);
        reader.exec();
        QStringList read;
        while (reader.next())
            read << reader.text(0);
        QCOMPARE(read, (QStringList{QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙")}));
        tx.reset(); // rolled back on the connection it began on
        // Still present, because held and reader stay in scope until the try block ends.
        QVERIFY(QSqlDatabase::connectionNames().contains(name));
    } catch (const DbError &e) {
        QFAIL(qPrintable(e.description()));
    }
    const QStringList inUse = KeptWarnings::containing(QStringLiteral("still in use"));
    warnings.reset();
    // Once the try block's objects are gone, the old connection has been removed.
    QVERIFY(!QSqlDatabase::connectionNames().contains(name));
    QVERIFY2(inUse.isEmpty(), qPrintable(inUse.join(QLatin1Char('\n'))));
    // The first database keeps its 2 rows, because the 丙 row was rolled back.
    QCOMPARE(first.scalar(QStringLiteral("SELECT COUNT(*) FROM 系统设置表")).toInt(), 2);
    // Clears the shared session connection so later tests start without it.
    ResetSession();
}

// Creates the application object and runs every test slot. The moc include supplies the Q_OBJECT
// code for a class defined in this .cpp file.
QTEST_MAIN(TstDatabase)
#include "tst_database.moc"
