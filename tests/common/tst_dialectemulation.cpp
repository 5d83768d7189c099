// The SQL Server dialect run on the embedded database: the mapping of its texts, and statements made by the dialect
// running through it with the embedded database's transactions and stored values.
#include "Database.h"
#include "DialectEmulation.h"
#include "TestDatabase.h"

#include <QtTest>

// Runs the SQL Server dialect on the embedded database for the whole test case: the table-driven
// rows check the text mapping alone, and the other slots run real statements through a
// TestDatabase.
class TstDialectEmulation : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void mapping_data();
    void mapping();
    void joinsMappedOnlyWhereTheDialectWroteThem();
    void statementsRunInSqlServerForm();
    void savepointsInSqlServerForm();
    void valuesStoredAsTheEmbeddedDatabaseStoresThem();

private:
    // The emulation that was in force before this test started, so that cleanupTestCase can put it
    // back.
    const Db::DialectEmulation *m_before = nullptr;
    // Built from the text mapping and the join-noting function that the other slots also call
    // directly, so they see the same behaviour the installed emulation has.
    Db::DialectEmulation m_emulation{&SqlServerTextOnEmbedded, &NoteSqlServerJoin};
};

void TstDialectEmulation::initTestCase()
{
    // This process runs the SQL Server dialect whatever the environment says (without recording: what it runs are
    // this test's own texts).
    m_before = Db::dialectEmulation();
    // Only a pointer is installed, so m_emulation must stay alive until cleanupTestCase restores
    // m_before.
    Db::setDialectEmulation(&m_emulation);
}

void TstDialectEmulation::cleanupTestCase()
{
    Db::setDialectEmulation(m_before);
}

void TstDialectEmulation::mapping_data()
{
    QTest::addColumn<QString>("sqlServer");
    QTest::addColumn<QString>("embedded");
    // The texts are converted from UTF-8 so that the Chinese table and column names arrive as
    // written.
    auto row = [](const char *name, const char *sqlServer, const char *embedded) {
        QTest::newRow(name) << QString::fromUtf8(sqlServer) << QString::fromUtf8(embedded);
    };
    row("top", "SELECT TOP 1 字 FROM 票据核销记录 ORDER BY 核销日期 DESC",
        "SELECT 字 FROM 票据核销记录 ORDER BY 核销日期 DESC LIMIT 1");
    row("top in a subquery", "SELECT a FROM t WHERE b = (SELECT TOP 1 c FROM u WHERE (d = 1) ORDER BY c) AND e = 2",
        "SELECT a FROM t WHERE b = (SELECT c FROM u WHERE (d = 1) ORDER BY c LIMIT 1) AND e = 2");
    row("top distinct", "SELECT DISTINCT TOP 5 a FROM t", "SELECT DISTINCT a FROM t LIMIT 5");
    row("top in parentheses", "SELECT TOP (3) a FROM t", "SELECT a FROM t LIMIT 3");
    // A TOP before UNION is refused: the text comes back unchanged, and mapping() expects the
    // warning that goes with it.
    row("top before union is refused", "SELECT TOP 1 a FROM t UNION ALL SELECT b FROM u",
        "SELECT TOP 1 a FROM t UNION ALL SELECT b FROM u");
    row("len", "SELECT LEN(a), len (b) FROM t ORDER BY LEN(票据编号)",
        "SELECT length(a), length (b) FROM t ORDER BY length(票据编号)");
    // LEN without a following parenthesis is a column name, so it is left alone.
    row("len as a name", "SELECT LEN FROM t", "SELECT LEN FROM t");
    row("locked read", "SELECT MAX(流水号) FROM 票据入库单 WITH (UPDLOCK, HOLDLOCK) WHERE 字 = ?",
        "SELECT MAX(流水号) FROM 票据入库单 WHERE 字 = ?");
    row("locked read with alias", "SELECT MAX(x.a) FROM t x WITH ( UPDLOCK , HOLDLOCK )", "SELECT MAX(x.a) FROM t x");
    row("savepoint", "SAVE TRANSACTION bills_sp1", "SAVEPOINT bills_sp1");
    row("rollback to savepoint", "ROLLBACK TRANSACTION bills_sp1", "ROLLBACK TO SAVEPOINT bills_sp1");
    row("unicode literals", "UPDATE 票据入库单 SET 状态 = N'领用' WHERE 状态 = n'在库'",
        "UPDATE 票据入库单 SET 状态 = '领用' WHERE 状态 = '在库'");
    row("literal with a doubled quote", "SELECT N'a''b' AS x", "SELECT 'a''b' AS x");
    // The N that ends the word IN is not a Unicode literal prefix, so the quote after it is kept
    // as it is.
    row("name ending in N before a literal", "SELECT a FROM t WHERE b IN('x')", "SELECT a FROM t WHERE b IN('x')");
    row("decimal cast", "SELECT CAST(金额 AS decimal(19,4)) FROM 票据", "SELECT CAST(金额 AS REAL) FROM 票据");
    row("addition stays", "SELECT a + 1 FROM t", "SELECT a + 1 FROM t");
    // Text inside single quotes, double-quoted and bracketed names, and a trailing -- comment all
    // pass through without being mapped.
    row("literals, names and comments untouched",
        "SELECT 'TOP 1 LEN(x) N''y'' WITH (UPDLOCK, HOLDLOCK)', \"LEN\"(1), [SAVE TRANSACTION] FROM t -- TOP 2",
        "SELECT 'TOP 1 LEN(x) N''y'' WITH (UPDLOCK, HOLDLOCK)', \"LEN\"(1), [SAVE TRANSACTION] FROM t -- TOP 2");
}

void TstDialectEmulation::mapping()
{
    QFETCH(QString, sqlServer);
    QFETCH(QString, embedded);
    // Only the refused UNION row has identical input and output and also contains UNION; for that
    // row the warning is made expected, so QtTest fails if the warning does not appear.
    if (sqlServer == embedded && sqlServer.contains(QLatin1String("UNION")))
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Cannot run this SQL Server statement")));
    QCOMPARE(SqlServerTextOnEmbedded(sqlServer), embedded);
}

void TstDialectEmulation::joinsMappedOnlyWhereTheDialectWroteThem()
{
    // The kind is SQL Server and the driver is SQLite, the same pair that dialectOf reports once
    // the emulation is installed.
    const Dialect d(DbKind::SqlServer, DbKind::SQLite);
    const QString inner = d.concat({QStringLiteral("COALESCE(l.地址1, '')"), QStringLiteral("COALESCE(l.字1, '')")});
    const QString outer = d.concat({inner, QStringLiteral("s.室"), d.text(QStringLiteral("室"))});
    // Nested concat calls flatten into a single chain joined by +, and text() produces an N'...'
    // literal.
    QCOMPARE(outer, QStringLiteral("COALESCE(l.地址1, '') + COALESCE(l.字1, '') + s.室 + N'室'"));
    // Only the + signs that concat wrote become ||; the + in s.号 + 1 stays an addition.
    QCOMPARE(
        SqlServerTextOnEmbedded(QStringLiteral("SELECT ") + outer + QStringLiteral(" AS DZ, s.号 + 1 FROM s")),
        QStringLiteral("SELECT COALESCE(l.地址1, '') || COALESCE(l.字1, '') || s.室 || '室' AS DZ, s.号 + 1 FROM s"));
    // A join written without the dialect is not one the mapping knows.
    QCOMPARE(SqlServerTextOnEmbedded(QStringLiteral("SELECT a + b FROM t")), QStringLiteral("SELECT a + b FROM t"));
}

void TstDialectEmulation::statementsRunInSqlServerForm()
{
    TestDatabase t;
    const Dialect d = dialectOf(t.db());
    QCOMPARE(d.kind(), DbKind::SqlServer);
    QCOMPARE(d.driver(), DbKind::SQLite);
    t.exec(
        QStringLiteral("INSERT INTO 票据 (入库单编号, 票据编号, 金额) VALUES ('B', '0042', 12.5), ('B', '0100', 3)"));
    SqlQuery q(t.db());
    // The rows are ordered by the bigint cast, so 0100 (100) comes before 0042 (42) and TOP/LIMIT
    // 1 keeps only that row.
    q.exec(QStringLiteral("SELECT ") + d.top(1)
               + d.concat({QStringLiteral("入库单编号"), d.text(QStringLiteral("号")), QStringLiteral("票据编号")})
               + QStringLiteral(", ") + d.length(QStringLiteral("票据编号")) + QStringLiteral(", ")
               + QStringLiteral("CAST(金额 AS decimal(19,4)) FROM ") + d.lockedForAllocation(QStringLiteral("票据 p"))
               + QStringLiteral(" WHERE p.入库单编号 = ? ORDER BY CAST(票据编号 AS bigint) DESC") + d.limit(1),
           {QStringLiteral("B")});
    QVERIFY(q.next());
    // The concatenation is B + 号 + 0100, LEN('0100') is 4, and the decimal cast mapped to REAL
    // gives 3.0.
    QCOMPARE(q.text(0), QStringLiteral("B号0100"));
    QCOMPARE(q.value(1).toInt(), 4);
    QCOMPARE(q.value(2).toDouble(), 3.0);
    QVERIFY(!q.next());
}

void TstDialectEmulation::savepointsInSqlServerForm()
{
    TestDatabase t;
    {
        Transaction outer(t.db());
        t.exec(QStringLiteral("INSERT INTO 票据 (入库单编号, 票据编号) VALUES ('B', '1')"));
        {
            // Opened inside outer, this Transaction commits to its savepoint, so row 2 survives
            // once outer commits.
            Transaction kept(t.db());
            t.exec(QStringLiteral("INSERT INTO 票据 (入库单编号, 票据编号) VALUES ('B', '2')"));
            kept.commit();
        }
        {
            // This nested Transaction leaves scope without a commit, so it rolls back to its
            // savepoint and row 3 is gone while rows 1 and 2 remain.
            Transaction undone(t.db());
            QVERIFY(undone.nested());
            t.exec(QStringLiteral("INSERT INTO 票据 (入库单编号, 票据编号) VALUES ('B', '3')"));
        }
        outer.commit();
    }
    QCOMPARE(t.scalar(QStringLiteral("SELECT COUNT(*) FROM 票据")).toInt(), 2);
    // 票据编号 is compared as text, and of the kept rows '1' and '2' the maximum is '2'.
    QCOMPARE(t.scalar(QStringLiteral("SELECT MAX(票据编号) FROM 票据")).toString(), QStringLiteral("2"));
    {
        // This top-level Transaction is never committed, so row 4 is rolled back and the count
        // stays at 2.
        Transaction whole(t.db());
        t.exec(QStringLiteral("INSERT INTO 票据 (入库单编号, 票据编号) VALUES ('B', '4')"));
    }
    QCOMPARE(t.scalar(QStringLiteral("SELECT COUNT(*) FROM 票据")).toInt(), 2);
}

void TstDialectEmulation::valuesStoredAsTheEmbeddedDatabaseStoresThem()
{
    TestDatabase t;
    SqlQuery q(t.db());
    q.exec(QStringLiteral("INSERT INTO 票据 (入库单编号, 票据编号, 开票日期, 收款日期, 金额) VALUES (?, ?, ?, ?, ?)"),
           {QStringLiteral("B"), QStringLiteral("1"), QDateTime(QDate(2026, 3, 5), QTime(8, 30)),
            QVariant(QMetaType::fromType<QDateTime>()), QVariant(QMetaType::fromType<double>())});
    // The QDateTime comes back as the text form the embedded database stores, with a space between
    // date and time and with seconds.
    QCOMPARE(t.scalar(QStringLiteral("SELECT 开票日期 FROM 票据")).toString(), QStringLiteral("2026-03-05 08:30:00"));
    // Null QVariants that carry a type are still bound as SQL NULL, so each typeof gives null and
    // the concatenation reads nullnull.
    QCOMPARE(t.scalar(QStringLiteral("SELECT typeof(收款日期) || typeof(金额) FROM 票据")).toString(),
             QStringLiteral("nullnull"));
}

QTEST_GUILESS_MAIN(TstDialectEmulation)
#include "tst_dialectemulation.moc"
