#include "Database.h"
#include "Money.h"
#include "Prompter.h"
#include "Session.h"
#include "TestDatabase.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

class TstDatabase : public QObject {
    Q_OBJECT
private slots:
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
    void sharedConnectionOpensSqliteFileAndRefusesMissingOne();
    void openAndReopenMessages();
    void sqlServerThroughFreeTdsFailsCleanly_data();
    void sqlServerThroughFreeTdsFailsCleanly();
};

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
        tx.commit();
    } catch (const DbError &) {
        thrown = true;
    }
    QVERIFY(thrown);
    QCOMPARE(t.scalar(QStringLiteral("SELECT COUNT(*) FROM 票据入库单")).toInt(), 0);
}

void TstDatabase::transactionCommitKeepsRows()
{
    TestDatabase t;
    {
        Transaction tx(t.db());
        SqlQuery q(t.db());
        q.prepare(QStringLiteral("INSERT INTO 票据 (入库单编号, 票据编号) VALUES (?, ?)"));
        for (int i = 1; i <= 3; ++i) {
            q.bind(QStringLiteral("B1")).bind(QString::number(i).rightJustified(4, QLatin1Char('0')));
            q.exec();
        }
        tx.commit();
    }
    QCOMPARE(t.scalar(QStringLiteral("SELECT COUNT(*) FROM 票据 WHERE 入库单编号 = ?"), {QStringLiteral("b1")}).toInt(),
             3);
}

namespace {
void insertBill(const QSqlDatabase &db, const QString &number)
{
    SqlQuery(db).exec(QStringLiteral("INSERT INTO 票据 (入库单编号, 票据编号) VALUES (?, ?)"),
                      {QStringLiteral("B1"), number});
}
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
    QTest::addColumn<bool>("innerFails");
    QTest::addColumn<bool>("outerCommits");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("both commit") << false << true << QStringList{"0001", "0002", "0003"};
    // The inner part hits the unique key: only its own rows go, the outer goes on and commits.
    QTest::newRow("inner fails, outer commits") << true << true << QStringList{"0001", "0003"};
    QTest::newRow("inner commits, outer rolls back") << false << false << QStringList{};
    QTest::newRow("both roll back") << true << false << QStringList{};
}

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
            QVERIFY(innerFails);
        }
        insertBill(t.db(), QStringLiteral("0003"));
        if (outerCommits)
            outer.commit();
    }
    QCOMPARE(billNumbers(t), expected);
}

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
        Transaction again(t.db());
        QVERIFY(!again.nested());
        insertBill(t.db(), QStringLiteral("0004"));
        again.commit();
    }
    t.db().close();
    QVERIFY(t.db().open());
    QCOMPARE(billNumbers(t), (QStringList{"0001", "0002", "0004"}));
}

void TstDatabase::storedDateTimesReadDirectly_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("expected"); // invalid: not the stored form
    QTest::newRow("date and time") << "2026-03-05 14:07:09" << QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9));
    QTest::newRow("day only") << "2026-03-05" << QDateTime(QDate(2026, 3, 5), QTime(0, 0));
    QTest::newRow("no such day") << "2026-02-30 00:00:00" << QDateTime();
    QTest::newRow("no such hour") << "2026-03-05 24:00:00" << QDateTime();
    QTest::newRow("slashes") << "2026/03/05" << QDateTime();
    QTest::newRow("letters in the digits") << "2026-0a-05" << QDateTime();
    QTest::newRow("milliseconds") << "2026-03-05 14:07:09.500" << QDateTime();
}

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

void TstDatabase::valuesAreBoundNotSpliced()
{
    TestDatabase t;
    const QString hostile = QStringLiteral("x'); DROP TABLE 票据; --");
    SqlQuery q(t.db());
    q.exec(QStringLiteral("INSERT INTO 票据 (入库单编号, 票据编号) VALUES (?, ?)"), {hostile, QStringLiteral("1")});
    QCOMPARE(t.scalar(QStringLiteral("SELECT 入库单编号 FROM 票据")).toString(), hostile);
}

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

void TstDatabase::dialectSqlServerForms_data()
{
    QTest::addColumn<QString>("actual");
    QTest::addColumn<QString>("expected");
    const Dialect d(DbKind::SqlServer);
    QTest::newRow("top") << (QStringLiteral("SELECT ") + d.top(1) + QStringLiteral("a FROM t") + d.limit(1))
                         << QStringLiteral("SELECT TOP 1 a FROM t");
    QTest::newRow("concat") << d.concat({QStringLiteral("a"), QStringLiteral("'-'"), QStringLiteral("b")})
                            << QStringLiteral("a + '-' + b");
    QTest::newRow("length") << d.length(QStringLiteral("票据编号")) << QStringLiteral("LEN(票据编号)");
    QTest::newRow("cast") << d.castInteger(QStringLiteral("x")) << QStringLiteral("CAST(x AS bigint)");
    QTest::newRow("dayRange") << d.dayRange(QStringLiteral("开票日期"))
                              << QStringLiteral("开票日期 >= ? AND 开票日期 < ?");
    QTest::newRow("savepoint") << d.savepoint(QStringLiteral("sp1")) << QStringLiteral("SAVE TRANSACTION sp1");
    QTest::newRow("release savepoint") << d.releaseSavepoint(QStringLiteral("sp1")) << QString();
    QTest::newRow("rollback to savepoint")
        << d.rollbackToSavepoint(QStringLiteral("sp1")).join(u';') << QStringLiteral("ROLLBACK TRANSACTION sp1");
}

void TstDatabase::dialectSqlServerForms()
{
    QFETCH(QString, actual);
    QFETCH(QString, expected);
    QCOMPARE(actual, expected);
}

void TstDatabase::dialectSqliteFormsRun()
{
    TestDatabase t;
    const Dialect d = dialectOf(t.db());
    QCOMPARE(d.kind(), DbKind::SQLite);
    SqlQuery q(t.db());
    q.exec(QStringLiteral("INSERT INTO 票据 (入库单编号, 票据编号) VALUES ('B', '0042')"));
    q.exec(QStringLiteral("INSERT INTO 票据 (入库单编号, 票据编号) VALUES ('B', '0100')"));
    q.exec(QStringLiteral("SELECT ") + d.top(1)
           + d.concat({QStringLiteral("入库单编号"), QStringLiteral("'-'"), QStringLiteral("票据编号")})
           + QStringLiteral(", ") + d.length(QStringLiteral("票据编号")) + QStringLiteral(", ")
           + d.castInteger(QStringLiteral("票据编号")) + QStringLiteral(" FROM 票据 ORDER BY ")
           + d.castInteger(QStringLiteral("票据编号")) + QStringLiteral(" DESC") + d.limit(1));
    QVERIFY(q.next());
    QCOMPARE(q.text(0), QStringLiteral("B-0100"));
    QCOMPARE(q.value(1).toInt(), 4);
    QCOMPARE(q.value(2).toInt(), 100);
    QVERIFY(!q.next());

    SqlQuery ins(t.db());
    ins.exec(QStringLiteral("INSERT INTO 票据 (入库单编号, 票据编号) VALUES ('C', '1')"));
    const qint64 id = ins.lastInsertId().toLongLong();
    QCOMPARE(t.scalar(QStringLiteral("SELECT 入库单编号 FROM 票据 WHERE ID = ?"), {id}).toString(),
             QStringLiteral("C"));
}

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

void TstDatabase::connectionStringTranslation_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("tdsVersion");
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("databaseName");
    const QString v73 = DefaultTdsVersion;
    QTest::newRow("settings form")
        << QStringLiteral("Provider=SQLOLEDB.1;Password=secret;Persist Security Info=False;User ID=sa;Initial "
                          "Catalog='WY';Data Source='db01'")
        << v73 << QStringLiteral("QODBC")
        << QStringLiteral(
               "DRIVER={FreeTDS};SERVER=db01;DATABASE=WY;UID=sa;PWD=secret;TDS_Version=7.3;ClientCharset=UTF-8;");
    QTest::newRow("port and braces") << QStringLiteral(
        "Provider=SQLOLEDB.1;Password=a}b;User ID=u;Initial Catalog='物业';Data Source='10.0.0.5,1433'")
                                     << v73 << QStringLiteral("QODBC")
                                     << QStringLiteral("DRIVER={FreeTDS};SERVER=10.0.0.5;PORT=1433;DATABASE=物业;UID=u;"
                                                       "PWD={a}}b};TDS_Version=7.3;ClientCharset=UTF-8;");
    QTest::newRow("quoted password with semicolon")
        << QStringLiteral("Provider=SQLOLEDB.1;Password='a;b}c';User ID=u;Initial Catalog='x';Data Source='s'") << v73
        << QStringLiteral("QODBC")
        << QStringLiteral(
               "DRIVER={FreeTDS};SERVER=s;DATABASE=x;UID=u;PWD={a;b}}c};TDS_Version=7.3;ClientCharset=UTF-8;");
    QTest::newRow("double quotes, doubled inside")
        << QStringLiteral("Provider=SQLOLEDB.1;Password=\"p\"\";q \";User ID=u;Data Source='s'") << v73
        << QStringLiteral("QODBC")
        << QStringLiteral("DRIVER={FreeTDS};SERVER=s;UID=u;PWD={p\";q };TDS_Version=7.3;ClientCharset=UTF-8;");
    QTest::newRow("odbc braces from the host")
        << QStringLiteral("Server=db01;Database=WY;UID=sa;PWD={p;q}}r}") << v73 << QStringLiteral("QODBC")
        << QStringLiteral(
               "DRIVER={FreeTDS};SERVER=db01;DATABASE=WY;UID=sa;PWD={p;q}}r};TDS_Version=7.3;ClientCharset=UTF-8;");
    QTest::newRow("(local)")
        << QStringLiteral("Provider=SQLOLEDB.1;Password=x;User ID=u;Data Source='(local)'") << v73
        << QStringLiteral("QODBC")
        << QStringLiteral("DRIVER={FreeTDS};SERVER=localhost;UID=u;PWD=x;TDS_Version=7.3;ClientCharset=UTF-8;");
    QTest::newRow("dot") << QStringLiteral("Provider=SQLOLEDB.1;Password=x;User ID=u;Data Source=.") << v73
                         << QStringLiteral("QODBC")
                         << QStringLiteral(
                                "DRIVER={FreeTDS};SERVER=localhost;UID=u;PWD=x;TDS_Version=7.3;ClientCharset=UTF-8;");
    QTest::newRow("local instance")
        << QStringLiteral("Provider=SQLOLEDB.1;Password=x;User ID=u;Data Source='(LOCAL)\\SQLEXPRESS'") << v73
        << QStringLiteral("QODBC")
        << QStringLiteral(
               "DRIVER={FreeTDS};SERVER=localhost\\SQLEXPRESS;UID=u;PWD=x;TDS_Version=7.3;ClientCharset=UTF-8;");
    QTest::newRow("instance and port: the port")
        << QStringLiteral("Provider=SQLOLEDB.1;Password=x;User ID=u;Data Source='.\\SQLEXPRESS,1450'") << v73
        << QStringLiteral("QODBC")
        << QStringLiteral(
               "DRIVER={FreeTDS};SERVER=localhost;PORT=1450;UID=u;PWD=x;TDS_Version=7.3;ClientCharset=UTF-8;");
    QTest::newRow("remote instance")
        << QStringLiteral("Provider=SQLOLEDB.1;Password=x;User ID=u;Data Source='db01\\WY2008'") << v73
        << QStringLiteral("QODBC")
        << QStringLiteral("DRIVER={FreeTDS};SERVER=db01\\WY2008;UID=u;PWD=x;TDS_Version=7.3;ClientCharset=UTF-8;");
    QTest::newRow("tds version setting")
        << QStringLiteral("Provider=SQLOLEDB.1;Password=x;User ID=u;Data Source='db01'") << QStringLiteral("7.4")
        << QStringLiteral("QODBC")
        << QStringLiteral("DRIVER={FreeTDS};SERVER=db01;UID=u;PWD=x;TDS_Version=7.4;ClientCharset=UTF-8;");
    QTest::newRow("integrated security off")
        << QStringLiteral("Provider=SQLOLEDB.1;Integrated Security=False;Password=x;User ID=u;Data Source='db01'")
        << QStringLiteral("auto") << QStringLiteral("QODBC")
        << QStringLiteral("DRIVER={FreeTDS};SERVER=db01;UID=u;PWD=x;TDS_Version=auto;ClientCharset=UTF-8;");
    QTest::newRow("sqlite") << QStringLiteral("Provider=SQLite;Data Source=/tmp/x.db") << v73
                            << QStringLiteral("QSQLITE") << QStringLiteral("/tmp/x.db");
    QTest::newRow("sqlite quoted") << QStringLiteral("Provider=SQLite;Data Source='/tmp/a b.db'") << v73
                                   << QStringLiteral("QSQLITE") << QStringLiteral("/tmp/a b.db");
    QTest::newRow("sqlite quote in path") << QStringLiteral("Provider=SQLite;Data Source='/tmp/o''neil.db'") << v73
                                          << QStringLiteral("QSQLITE") << QStringLiteral("/tmp/o'neil.db");
}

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
    QTest::newRow("tds version no version")
        << base + QStringLiteral("User ID=sa;Password=topsecret") << QStringLiteral("7.3;Trusted_Connection=yes")
        << QStringLiteral("TDS 版本");
    QTest::newRow("tds version empty") << base + QStringLiteral("User ID=sa;Password=topsecret") << QString()
                                       << QStringLiteral("TDS 版本");
}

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
    QTest::newRow("value after a braced one")
        << QStringLiteral("PWD={p;q};UID=u") << QStringLiteral("UID") << QStringLiteral("u");
}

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
    QTest::newRow("no number") << QStringLiteral("Invalid cursor state") << QString() << false << 0;
}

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
    for (const PromptRecord &r : prompter.records)
        QVERIFY(!r.text.contains(QLatin1String("hidden")));
    QVERIFY(!session().SharedConnection.isOpen());
    session().reset();
}

void TstDatabase::sqlServerThroughFreeTdsFailsCleanly_data()
{
    QTest::addColumn<QString>("server");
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
    QCOMPARE(c.kind(), DbKind::SqlServer);
    QVERIFY(!c.isOpen());
    QVERIFY(timer.elapsed() < 60000);
    c.close();
}

QTEST_MAIN(TstDatabase)
#include "tst_database.moc"
