// The embedded database: the schema script, its keys and defaults, and the demo company that the
// seed script creates.

#include "Database.h"
#include "DialectEmulation.h"
#include "EmbeddedDatabase.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QtTest>

namespace {
// Text that stands for an SQL NULL in the string lists that defaultsOfPartialRows compares, so a
// NULL column prints differently from an empty string or "0" in a failed QCOMPARE.
const QString NullMark = QStringLiteral("<null>");

// Turns one column value into the text compared against the expected lists: a null QVariant
// becomes NullMark and anything else its toString, so an integer default of 0 reads "0" and a NULL
// 状态 reads "<null>".
QString show(const QVariant &v)
{
    return v.isNull() ? NullMark : v.toString();
}
} // namespace

// Qt Test case: each private slot is a test function, and a slot named X_data fills the table of
// rows that X runs once each. Qt Test calls init before and cleanup after every one of those rows,
// so each row sees the schema and seed as created, untouched by writes from earlier rows.
class TstSchema : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void scriptFormat_data();
    void scriptFormat();

    void uniqueNumbers_data();
    void uniqueNumbers();
    void codesCompareWithoutCase_data();
    void codesCompareWithoutCase();
    void defaultsOfPartialRows_data();
    void defaultsOfPartialRows();
    void identitiesAreNotReused_data();
    void identitiesAreNotReused();
    void unqualifiedNamesStayUnambiguous_data();
    void unqualifiedNamesStayUnambiguous();

    void seedLoginUsers_data();
    void seedLoginUsers();
    void seedMenuPermissions_data();
    void seedMenuPermissions();
    void seedSettingsAndTypes_data();
    void seedSettingsAndTypes();
    void seedIsConsistent_data();
    void seedIsConsistent();

private:
    // Prepares sql, binds values in list order to its ? marks and executes. A failed prepare or
    // exec ends the whole test program through qFatal, with the error and the statement. It is
    // only for statements that must succeed; checks that expect a statement to fail use their own
    // QSqlQuery.
    QSqlQuery run(const QString &sql, const QVariantList &values = {});
    // Runs sql through run and returns the first column of the first row, or an invalid QVariant
    // when there is no row; callers then read 0 from toInt or toLongLong.
    QVariant scalar(const QString &sql, const QVariantList &values = {});
    // Connection name under which m_db is registered with QSqlDatabase; init makes a new one for
    // each row and cleanup removes it.
    QString m_name;
    QSqlDatabase m_db;
    // The statements here are the embedded database's schema and checks of it, none the program sends.
    const UnrecordedStatements m_embeddedOnly;
};

// Every test starts from a fresh in-memory database with the schema and the demo company.
void TstSchema::init()
{
    // A new UUID for each row gives it its own connection name, so one row's connection cannot be
    // picked up or replaced by another's.
    m_name = QStringLiteral("tst_schema-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    // SQLite's ":memory:" database lives only while this connection is open, so closing it in
    // cleanup discards everything the row wrote.
    m_db.setDatabaseName(QStringLiteral(":memory:"));
    QVERIFY(m_db.open());
    // The schema goes in first because the seed script writes into its tables; a failure in either
    // arrives as DbError.
    try {
        EmbeddedDatabase::createSchema(m_db);
        EmbeddedDatabase::seedDemo(m_db);
    } catch (const DbError &e) {
        // QFAIL marks the current row failed with the error text instead of letting the exception
        // leave init, and the row's test function is then not run.
        QFAIL(qPrintable(e.description()));
    }
}

void TstSchema::cleanup()
{
    // m_db is closed and reset to an empty handle before removeDatabase, because removeDatabase
    // expects no QSqlDatabase object to still refer to the named connection.
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_name);
}

QSqlQuery TstSchema::run(const QString &sql, const QVariantList &values)
{
    QSqlQuery q(m_db);
    // qFatal aborts the process, so a broken statement stops the run with the driver's message and
    // the full SQL, instead of showing up later as a wrong count.
    if (!q.prepare(sql))
        qFatal("prepare failed: %s\n%s", qPrintable(q.lastError().text()), qPrintable(sql));
    // Values bind by position: the first list entry goes to the first ?, so the lists in the data
    // rows must follow the order of the marks in their statement.
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec())
        qFatal("exec failed: %s\n%s", qPrintable(q.lastError().text()), qPrintable(sql));
    return q;
}

QVariant TstSchema::scalar(const QString &sql, const QVariantList &values)
{
    QSqlQuery q = run(sql, values);
    // Only the first row is read. For example, SELECT MAX(ID) on an empty table gives one row
    // holding NULL, which toLongLong also reads as 0.
    return q.next() ? q.value(0) : QVariant();
}

// The loader splits the scripts at line ends: a semicolon anywhere but at the end of a statement's
// line, or a statement left open at the end, would cut or lose statements.
void TstSchema::scriptFormat_data()
{
    // Each row names one of the two scripts by its Qt resource path.
    QTest::addColumn<QString>("resource");
    QTest::newRow("schema") << QStringLiteral(":/schema/schema.sql");
    QTest::newRow("demo seed") << QStringLiteral(":/schema/demo_seed.sql");
}

void TstSchema::scriptFormat()
{
    QFETCH(QString, resource);
    QFile f(resource);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Splits only at '\n'. A '\r' left by CRLF line ends is removed by trimmed() below, so both
    // kinds of file pass the same checks.
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    QString lastCodeLine;
    int statements = 0;
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines.at(i).trimmed();
        if (line.isEmpty())
            continue;
        // Failure message with the resource, a 1-based line number and the trimmed text; it uses i
        // + 1 because the list index starts at 0.
        const QString where = QStringLiteral("%1 line %2: %3").arg(resource).arg(i + 1).arg(line);
        // A whole-line "--" comment may hold no semicolon, since the loader would take it for the
        // end of a statement.
        if (line.startsWith(QLatin1String("--"))) {
            QVERIFY2(!line.contains(QLatin1Char(';')), qPrintable(where));
            continue;
        }
        // A code line holds at most one semicolon, and only as its last character: "a; b;" fails
        // the count, and "a; b" fails the end check below.
        QVERIFY2(line.count(QLatin1Char(';')) <= 1, qPrintable(where));
        QVERIFY2(!line.contains(QLatin1Char(';')) || line.endsWith(QLatin1Char(';')), qPrintable(where));
        // Code lines carry no "--" at all, so comments stand only on lines of their own, where the
        // check above covers them; a "--" inside a string literal also fails here.
        QVERIFY2(!line.contains(QLatin1String("--")), qPrintable(where));
        // Each line ending in ';' closes one statement, so statements counts the statements the
        // loader will cut out.
        if (line.endsWith(QLatin1Char(';')))
            ++statements;
        lastCodeLine = line;
    }
    // An empty or comment-only script would pass every check above, so at least one statement must
    // be found.
    QVERIFY(statements > 0);
    // The last code line must close its statement. For example, a script ending in "INSERT ...
    // VALUES (1)" without ';' would leave that statement to be lost.
    QVERIFY2(lastCodeLine.endsWith(QLatin1Char(';')), qPrintable(lastCodeLine));
}

// The numbers that this system makes are unique, compared as SQL Server does (without case).
void TstSchema::uniqueNumbers_data()
{
    // sql runs twice: first with the values in first, which must succeed, then with those in
    // second, whose acceptance must equal secondAccepted.
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QVariantList>("first");
    QTest::addColumn<QVariantList>("second");
    QTest::addColumn<bool>("secondAccepted");

    // Type and state are fixed, so the two inserts of a row differ only in the bound book number.
    const QString book =
        QStringLiteral("INSERT INTO 票据入库单 (入库单编号, 票据类型编号, 状态) VALUES (?, 'PJ01', '在库')");
    const QString bill = QStringLiteral("INSERT INTO 票据 (入库单编号, 票据编号, 金额) VALUES (?, ?, NULL)");
    const QString issue =
        QStringLiteral("INSERT INTO 票据领用记录 (票据领用记录编号, 领用数量, 流水号) VALUES (?, 1, ?)");
    const QString writeOff = QStringLiteral("INSERT INTO 票据核销记录 (核销记录编号, 流水号, 字) VALUES (?, ?, 'T')");

    QTest::newRow("book number taken") << book << QVariantList{"2099-00000001"} << QVariantList{"2099-00000001"}
                                       << false;
    // The first insert only shows that the table takes new rows; the second, 2024-00000002, must
    // clash with a book that the seed already holds.
    QTest::newRow("book number of the seed")
        << book << QVariantList{"2099-00000002"} << QVariantList{"2024-00000002"} << false;
    // "zs-2099-01" and "ZS-2099-01" differ only in case, and the key must still treat them as one
    // number.
    QTest::newRow("book number in other case")
        << book << QVariantList{"zs-2099-01"} << QVariantList{"ZS-2099-01"} << false;
    QTest::newRow("another book number") << book << QVariantList{"2099-00000001"} << QVariantList{"2099-00000002"}
                                         << true;
    // The bill key is the pair of book and bill number: "0001" may repeat across books B-1 and
    // B-2, but not within B-1.
    QTest::newRow("bill number taken in its book")
        << bill << QVariantList{"B-1", "0001"} << QVariantList{"B-1", "0001"} << false;
    QTest::newRow("bill number in another book")
        << bill << QVariantList{"B-1", "0001"} << QVariantList{"B-2", "0001"} << true;
    // Both inserts use PL-99000001 with different serials, 99000001 and 0, so the rejection comes
    // from the record number itself.
    QTest::newRow("issue record number taken")
        << issue << QVariantList{"PL-99000001", 99000001} << QVariantList{"PL-99000001", 0} << false;
    QTest::newRow("issue record number in other case")
        << issue << QVariantList{"pl-x", 0} << QVariantList{"PL-X", 0} << false;
    QTest::newRow("write-off record number taken")
        << writeOff << QVariantList{"T00001", 1} << QVariantList{"T00001", 2} << false;
    // The row above accepts T00001 with serial 1 on a fresh seed, so serial 1 is free. The
    // rejection of HX00001 with serial 1 here therefore comes from the seed's write-off record
    // number.
    QTest::newRow("write-off record number of the seed")
        << writeOff << QVariantList{"T00002", 2} << QVariantList{"HX00001", 1} << false;
}

void TstSchema::uniqueNumbers()
{
    QFETCH(QString, sql);
    QFETCH(QVariantList, first);
    QFETCH(QVariantList, second);
    QFETCH(bool, secondAccepted);

    // run aborts the program if the first insert fails, so a clash between first and the seed ends
    // the run instead of failing only this row.
    run(sql, first);
    // A separate QSqlQuery, not run, so the expected failure of the second insert is observed
    // instead of ending the program.
    QSqlQuery q(m_db);
    QVERIFY(q.prepare(sql));
    for (const QVariant &v : second)
        q.addBindValue(v);
    const bool accepted = q.exec();
    QCOMPARE(accepted, secondAccepted);
    if (!accepted)
        QVERIFY2(q.lastError().text().contains(QLatin1String("UNIQUE")), qPrintable(q.lastError().text()));
}

void TstSchema::codesCompareWithoutCase_data()
{
    // Each row looks up seed rows with keys written in lower case and expects the given number of
    // matches.
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QVariantList>("values");
    QTest::addColumn<int>("rows");

    QTest::newRow("post code") << QStringLiteral("SELECT COUNT(*) FROM 岗位信息new WHERE 岗位代号 = ?")
                               << QVariantList{"g01"} << 1;
    QTest::newRow("book number") << QStringLiteral("SELECT COUNT(*) FROM 票据入库单 WHERE 入库单编号 = ?")
                                 << QVariantList{"zs-2024-01"} << 1;
    QTest::newRow("bill of a book") << QStringLiteral("SELECT COUNT(*) FROM 票据 WHERE 入库单编号 = ? AND 票据编号 = ?")
                                    << QVariantList{"zs-2024-01", "0000101"} << 1;
    QTest::newRow("machine code") << QStringLiteral("SELECT COUNT(*) FROM 票据税控机 WHERE 税控机编号 = ?")
                                  << QVariantList{"skj001"} << 1;
    // The code comparison also has to hold through a join: 'g02' must match the post's rows, and
    // its granted group must meet GroupPrivilege on 组代号. That gives the single 财务处理 row that
    // seedMenuPermissions expects for G02.
    QTest::newRow("privilege group joined by code") << QStringLiteral(
        "SELECT COUNT(*) FROM 岗位权限设置 INNER JOIN GroupPrivilege ON 岗位权限设置.组代号 = GroupPrivilege.GroupID"
        " WHERE 授权 = 1 AND 岗位代号 = ?") << QVariantList{"g02"}
                                                    << 1;
    // Passwords compare with case: the stored password matches "demo1001" but not "DEMO1001",
    // unlike the codes above.
    QTest::newRow("password keeps its case")
        << QStringLiteral("SELECT COUNT(*) FROM 员工档案 WHERE 工号 = ? AND 帐号密码 = ?")
        << QVariantList{"1001", "DEMO1001"} << 0;
    QTest::newRow("password as stored") << QStringLiteral(
        "SELECT COUNT(*) FROM 员工档案 WHERE 工号 = ? AND 帐号密码 = ?")
                                        << QVariantList{"1001", "demo1001"} << 1;
}

void TstSchema::codesCompareWithoutCase()
{
    QFETCH(QString, sql);
    QFETCH(QVariantList, values);
    QFETCH(int, rows);
    // COUNT(*) always returns one row, so scalar never falls back to 0 here for lack of a row.
    QCOMPARE(scalar(sql, values).toInt(), rows);
}

// Rows written with only some columns take the table's defaults: the states that the program
// reads from them depend on these.
void TstSchema::defaultsOfPartialRows_data()
{
    // insert names only some columns and select reads others; expected gives their values in
    // select order, with NullMark for NULL.
    QTest::addColumn<QString>("insert");
    QTest::addColumn<QString>("select");
    QTest::addColumn<QStringList>("expected");

    // A book added with number, type and time only: it gets no state, manager, serial or count
    // (all NULL), and 使用 = 0.
    QTest::newRow("invoice-code book") << QStringLiteral(
        "INSERT INTO 票据入库单 (入库单编号, 票据类型编号, 入库时间) VALUES ('X1', 'DZ01', '2024-06-01 10:00:00')")
                                       << QStringLiteral("SELECT 状态, 使用, 管理人ID, 流水号, 份数 FROM 票据入库单 "
                                                         "WHERE 入库单编号 = 'X1'")
                                       << QStringList{NullMark, "0", NullMark, NullMark, NullMark};
    // Even a fully stocked book leaves 使用 at 0 and 税务注销日期 NULL unless they are written.
    QTest::newRow("stocked book") << QStringLiteral("INSERT INTO 票据入库单 (管理人ID, 入库单编号, 票据类型编号, 份数, "
                                                    "状态, 税控) VALUES (1, 'X2', 'PJ01', 5, '在库', 0)")
                                  << QStringLiteral("SELECT 使用, 税务注销日期 FROM 票据入库单 WHERE 入库单编号 = 'X2'")
                                  << QStringList{"0", NullMark};
    // No book X1 exists in this row's fresh database, so the insert also relies on 票据 accepting a
    // book number without a matching 票据入库单 row. The same holds for PL-X and X2 below.
    QTest::newRow("blank bill") << QStringLiteral(
        "INSERT INTO 票据 (入库单编号, 票据编号, 金额) VALUES ('X1', '001', NULL)")
                                << QStringLiteral("SELECT 预开, 无需打印票据, 开票日期, 开票部门编号, 作废日期, "
                                                  "核销日期 FROM 票据 WHERE 入库单编号 = 'X1'")
                                << QStringList{"0", "0", NullMark, NullMark, NullMark, NullMark};
    // 管理人ID, 领用票面金额合计 and 领用时核销 stay NULL, not 0, when the insert leaves them out.
    QTest::newRow("direct issue record")
        << QStringLiteral(
               "INSERT INTO 票据领用记录 (票据领用记录编号, 领用日期, 领用部门代号, 领用人代号, 领用数量, 流水号)"
               " VALUES ('PL-X', '2024-06-01 00:00:00', 'D03', '电脑自动', 1, 77)")
        << QStringLiteral(
               "SELECT 管理人ID, 领用票面金额合计, 领用时核销 FROM 票据领用记录 WHERE 票据领用记录编号 = 'PL-X'")
        << QStringList{NullMark, NullMark, NullMark};
    // A line for 5 bills starting at '001' keeps its amount and both dates NULL.
    QTest::newRow("direct issue line") << QStringLiteral(
        "INSERT INTO 票据领用清单 (领用记录编号, 入库单编号, 领用份数, 起始编号) VALUES ('PL-X', 'X2', 5, '001')")
                                       << QStringLiteral("SELECT 金额, 核销日期, 归还日期 FROM 票据领用清单 WHERE "
                                                         "领用记录编号 = 'PL-X'")
                                       << QStringList{NullMark, NullMark, NullMark};
}

void TstSchema::defaultsOfPartialRows()
{
    QFETCH(QString, insert);
    QFETCH(QString, select);
    QFETCH(QStringList, expected);

    // Both statements go through run, so a failing insert or select aborts the program; the
    // QVERIFY below fails the row if select finds nothing.
    run(insert);
    QSqlQuery q = run(select);
    QVERIFY(q.next());
    QStringList actual;
    // Reads as many columns as expected lists, so a select column beyond that count is not
    // checked.
    for (int i = 0; i < expected.size(); ++i)
        actual << show(q.value(i));
    // Comparing whole lists shows every differing column at once in the failure output.
    QCOMPARE(actual, expected);
}

// Item lines and grid rows keep the IDs of bills and issue lines: a deleted row's ID must never
// come back for a new row.
void TstSchema::identitiesAreNotReused_data()
{
    // table is spliced into the SQL text, because a table name cannot be bound as a ? value.
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("insert");
    // Book X9 and record PL-X need not exist; only the ID column is checked.
    QTest::newRow("bill") << QStringLiteral("票据")
                          << QStringLiteral("INSERT INTO 票据 (入库单编号, 票据编号) VALUES ('X9', ?)");
    QTest::newRow("issue line")
        << QStringLiteral("票据领用清单")
        << QStringLiteral("INSERT INTO 票据领用清单 (领用记录编号, 入库单编号, 起始编号) VALUES ('PL-X', 'X9', ?)");
}

void TstSchema::identitiesAreNotReused()
{
    QFETCH(QString, table);
    QFETCH(QString, insert);

    // The new row has the highest ID, so MAX(ID) afterwards is its ID.
    run(insert, {QStringLiteral("1")});
    const qlonglong deleted = scalar(QStringLiteral("SELECT MAX(ID) FROM ") + table).toLongLong();
    // Deleting the highest row is the case in which SQLite's plain rowid would hand out the same
    // value again, since it takes the current maximum plus one.
    run(QStringLiteral("DELETE FROM ") + table + QStringLiteral(" WHERE ID = ?"), {deleted});
    run(insert, {QStringLiteral("2")});
    // For example, if the seed ends at ID 40, the first insert gets 41 and is deleted. A key that
    // reuses IDs would give the second insert 41 again, while this check needs more than 41.
    QVERIFY(scalar(QStringLiteral("SELECT MAX(ID) FROM ") + table).toLongLong() > deleted);
}

// The program names columns without their table wherever the name is unambiguous in a join. These
// statements have that shape: a column added to one of the joined tables under a name that another
// one already has breaks them.
void TstSchema::unqualifiedNamesStayUnambiguous_data()
{
    QTest::addColumn<QString>("sql");

    // Fragment for the latest issue of each book: the inner query finds each book's latest 领用日期,
    // and joining back on book and date keeps that issue's lines with their 核销日期.
    const QString latestIssue = QStringLiteral(
        " Select 票据领用清单.入库单编号,票据领用记录.领用日期,票据领用清单.核销日期 From 票据领用记录"
        " Inner Join 票据领用清单 ON 票据领用记录.票据领用记录编号=票据领用清单.领用记录编号"
        " Inner Join ( Select 入库单编号,max(领用日期) as 领用日期 from 票据领用记录"
        " Inner Join 票据领用清单 ON 票据领用记录.票据领用记录编号=票据领用清单.领用记录编号 Group By 入库单编号 ) C"
        " ON 票据领用清单.入库单编号=C.入库单编号 AND 票据领用记录.领用日期=C.领用日期");
    // Fragment counting each book's unused bills (no issuing department, issue date or void date),
    // with their lowest number compared as an integer and their total face value.
    const QString available = QStringLiteral(
        " SELECT COUNT(ID) AS 剩余份数, 入库单编号, MIN(CAST(票据编号 AS INTEGER)) AS 最小编号, SUM(金额) AS 票面值"
        " From 票据 Where (开票部门编号 Is Null) And (开票日期 Is Null) And (作废日期 Is Null) GROUP BY 入库单编号");
    // Fragment joining 地址1 and 字1 into DZ with ||, using '' for NULL, since || with a NULL operand
    // yields NULL in SQLite.
    const QString address = QStringLiteral(" Case When 楼表.地址1 Is Not Null Then 楼表.地址1 Else '' End || Case When "
                                           "楼表.字1 Is Not Null Then 楼表.字1 Else '' End AS DZ ");

    // The login query of user 1002, with the same joins that seedLoginUsers uses.
    QTest::newRow("login posts") << QStringLiteral(
        "Select 员工档案.姓名,职能部门类别.部门类别代号,职能部门类别.部门类别名称,岗位类别.岗位类别编号,岗位类别名称,"
        " 职能部门new.职能部门编号 , 职能部门new.职能部门名称, 岗位信息new.岗位代号, 岗位信息new.岗位名称,"
        " 岗位员工new.主要岗位 From 岗位员工new"
        " Inner joIn 岗位信息new on 岗位员工new.岗位代号 = 岗位信息new.岗位代号"
        " Inner joIn 职能部门new on 岗位信息new.职能部门代号 = 职能部门new.职能部门编号"
        " Inner joIn 岗位类别 on 岗位信息new.岗位类别代号 = 岗位类别.岗位类别编号"
        " Inner joIn 职能部门类别 on 职能部门new.职能部门类别代号 = 职能部门类别.部门类别代号"
        " Inner joIn 员工档案 on 岗位员工new.员工代号 = 员工档案.工号"
        " Where 岗位员工new.员工代号='1002' and 员工档案.离职日期 is null AND (岗位员工new.离岗日期 IS NULL)");
    QTest::newRow("menu permissions") << QStringLiteral(
        "Select DISTINCT 岗位权限设置.ID , 岗位权限设置.组代号, 岗位权限设置.岗位代号, 岗位权限设置.授权, "
        "GroupPrivilege.FormName,"
        " GroupPrivilege.Popedom From  岗位权限设置 INNER JOIN GroupPrivilege ON 岗位权限设置.组代号 = "
        "GroupPrivilege.GroupID"
        " Where 授权 = 1 AND 岗位代号='G03' Order By GroupPrivilege.Popedom");
    // 职能部门代号, 职能部门编号 and 对应部门代号 stand without their tables in the ON clauses, so each must occur
    // in only one of the three joined tables.
    QTest::newRow("offices of the user's posts") << QStringLiteral(
        "Select 岗位员工new.岗位代号,员工代号 ,职能部门代号, 职能部门名称, gyd_name, gyd_dh From 岗位员工new"
        " Inner Join 岗位信息new On 岗位员工new.岗位代号 = 岗位信息new.岗位代号"
        " Inner Join 职能部门new On 职能部门代号 = 职能部门编号 Inner Join 设置管理处 On 职能部门编号 =  对应部门代号"
        " Where 员工代号='1002' And 岗位员工new.离岗日期 Is Null And 岗位信息new.终止日期 is null"
        " And 职能部门new.终止日期 Is Null Order By 职能部门代号");
    QTest::newRow("books by bill number")
        << QStringLiteral("SELECT 票据入库单.入库单编号, 票据入库单.票据类型编号, 票据入库单.份数, "
                          "票据入库单.起始编号,票据入库单.终止编号,税控机编号,"
                          "票据入库单.使用,票据入库单.入库时间,B.领用日期,B.核销日期,票据入库单.状态,票据入库单.备注 "
                          ",票据入库单.税务注销日期, "
                          "票据类型.票据类型, 票据入库单.ID FROM 票据入库单 INNER JOIN 票据类型 ON "
                          "票据入库单.票据类型编号 = 票据类型.票据类型代号"
                          " Inner Join 票据 On 票据入库单.入库单编号=票据.入库单编号 Left Join (")
               + latestIssue
               + QStringLiteral(") B"
                                " ON 票据入库单.入库单编号=B.入库单编号 WHERE 票据编号 = '00000026' And 管理人ID =1");
    // The derived table B exposes 入库单编号, 领用日期 and 核销日期, so those names are used qualified here,
    // while 票据类型编号 and 税控机编号 stay bare.
    QTest::newRow("books of a type")
        << QStringLiteral(
               "SELECT 票据入库单.入库单编号, 票据类型编号, 票据入库单.份数, "
               "票据入库单.起始编号,票据入库单.终止编号,税控机编号,"
               "票据入库单.使用,票据入库单.入库时间,B.领用日期,B.核销日期,票据入库单.状态 FROM 票据入库单 LEFT JOIN (")
               + latestIssue
               + QStringLiteral(") B ON 票据入库单.入库单编号=B.入库单编号 WHERE 票据类型编号 = 'PJ01' AND 管理人ID=1");
    QTest::newRow("books in stock of bill types")
        << QStringLiteral("SELECT 票据入库单.入库单编号, 票据类型编号, 票据入库单.份数,剩余份数,起始编号, 终止编号, "
                          "入库时间, 状态, 最小编号,"
                          " 票面值, 票据类型.定额 From 票据入库单 Inner Join (")
               + available
               + QStringLiteral(") AS 剩余份数表"
                                " ON 票据入库单.入库单编号 = 剩余份数表.入库单编号 Inner Join 票据类型 On "
                                "票据入库单.票据类型编号=票据类型.票据类型代号"
                                " WHERE (状态 = '在库') AND 管理人ID =1 AND 票据类型.税控=0 AND 税控机编号 IS NULL");
    QTest::newRow("books in stock of custom formats")
        << QStringLiteral("SELECT 票据入库单.入库单编号, 票据类型编号, 票据入库单.份数, 剩余份数,起始编号, 终止编号, "
                          "入库时间, 状态, 最小编号,"
                          " 票面值, 0 as 定额 From 票据入库单 Inner join (")
               + available
               + QStringLiteral(
                   ") As 剩余份数表"
                   " ON 票据入库单.入库单编号 = 剩余份数表.入库单编号 Inner Join 票据自定义格式 on "
                   "票据入库单.票据类型编号=票据自定义格式.编号字"
                   " WHERE (状态 = '在库') AND 票据类型编号='ZS01' AND 管理人ID =1 And 票据自定义格式.票据管理=1");
    // The derived 票据类型 merges bill types with custom formats through UNION ALL, setting 定额, 面值 and
    // 税控 to 0 for the formats.
    QTest::newRow("lines of an issue record") << QStringLiteral(
        "SELECT 票据领用清单.ID, 票据领用清单.入库单编号, 领用记录编号, 核销日期, 归还日期, 开票份数,"
        "作废份数, 领用份数, 未用份数 , 票据领用清单.起始编号 as 领用编号, 票据领用清单.金额, 票据类型.票据类型,"
        " 票据入库单.终止编号,票据入库单.入库时间,票据入库单.起始编号"
        " FROM 票据领用清单 INNER JOIN 票据入库单 ON 票据领用清单.入库单编号 = 票据入库单.入库单编号"
        " INNER JOIN (SELECT 票据类型代号, 票据类型, 定额, 面值, 税控 From 票据类型 Union All"
        " SELECT 编号字 AS 票据类型代号, 格式名称 AS 票据类型, 0 AS 定额, 0 AS 面值, 0 As 税控 From 票据自定义格式"
        " Where (票据管理 = 1)) As 票据类型 ON 票据入库单.票据类型编号 = 票据类型.票据类型代号"
        " WHERE (领用记录编号 = 'PL-00000002') Order By 票据领用清单.入库单编号");
    QTest::newRow("issue records of a department")
        << QStringLiteral("SELECT 票据领用记录.票据领用记录编号, 票据领用记录.领用日期, 票据领用记录.领用人代号, "
                          "职能部门new.职能部门名称 , 员工档案.姓名"
                          ", 票据领用记录.领用数量,票据领用记录.领用票面金额合计, 票据领用记录.领用时核销"
                          " FROM 票据领用记录 Left JOIN 员工档案 ON 票据领用记录.领用人代号 = 员工档案.工号"
                          " INNER JOIN 职能部门new ON 票据领用记录.领用部门代号 = 职能部门new.职能部门编号"
                          " WHERE (领用部门代号 = 'D03') AND 管理人ID =1 Order by 票据领用记录.票据领用记录编号");
    QTest::newRow("recipients of a department") << QStringLiteral(
        "SELECT 员工档案.工号, 员工档案.姓名 FROM 岗位员工new INNER JOIN 员工档案 ON 岗位员工new.员工代号 = "
        "员工档案.工号"
        " INNER JOIN 岗位信息new ON 岗位员工new.岗位代号 = 岗位信息new.岗位代号"
        " WHERE (NOT (岗位员工new.入岗日期 IS NULL)) AND (岗位员工new.离岗日期 IS NULL) AND"
        " (员工档案.离职日期 IS NULL) AND (岗位信息new.终止日期 IS NULL)  AND (岗位信息new.职能部门代号 = 'D03')");
    QTest::newRow("department tree of a group")
        << QStringLiteral("SELECT 职能部门new.职能部门编号, 职能部门new.职能部门名称 FROM 票据管理人管理部门"
                          " INNER JOIN 职能部门new ON 票据管理人管理部门.部门 = 职能部门new.职能部门编号 Where "
                          "管理人ID =1 And 职能部门名称 Like '%花园%'");
    // The GROUP BY names 地址2 to 字4 bare, so these too must stay unique across WYZJ, 业主表, 室表 and
    // 楼表.
    QTest::newRow("online orders of an office")
        << QStringLiteral(
               "Select sum(zj_je) as 收金额 ,交易订单号, 姓名,  姓名,  室表.室,室表.字,楼表.管理处,  wyzj.ZH_ID,")
               + address
               + QStringLiteral(
                   " From WYZJ Inner Join 业主表 On wyzj.ZH_ID =业主表.ZH_ID Inner Join 室表 on 业主表.S_ID  "
                   "=室表.S_ID "
                   " Inner Join 楼表 on 室表.L_ID =楼表.L_ID Where 楼表.管理处 = '01' And 交易订单号 Is Not Null"
                   " And 发票号码 Is Null group by 交易订单号, 姓名,  楼表.管理处, 室表.室,室表.字,地址1 , 字1, 地址2, "
                   "字2,"
                   " 地址3, 字3, 地址4, 字4, wyzj.ZH_ID Order by DZ, 交易订单号");
    QTest::newRow("fee charges of an order")
        << QStringLiteral("Select wyzj.zj_id, wyzj.zh_id, zj_cny, ZJ_SKRQ,zj_je,zj_lx,收款方式, 交易订单号, "
                          "SETUPSFXM.xm, setupsfxm.对应科目, 姓名, "
                          " 室表.室,室表.字 ,楼表.管理处, ")
               + address
               + QStringLiteral(" From WYZJ Inner Join SETUPSFXM On ZJ_LX = SETUPSFXM.dh Inner Join 业主表 On "
                                "wyzj.ZH_ID =业主表.ZH_ID"
                                " Inner Join 室表 on 业主表.S_ID  =室表.S_ID  Inner Join 楼表 on 室表.L_ID =楼表.L_ID"
                                " Where 楼表.管理处 ='01' And 交易订单号 ='WX20240510000001' And 发票号码 Is Null "
                                "Order by ZJ_SKRQ , zj_cny");
    QTest::newRow("fee items with tax settings")
        << QStringLiteral("SELECT SETUPSFXM.DH, SETUPSFXM.XM, SETUPSFXM.对应科目, SETUPSFXM.收费类别,  "
                          "税控盘收费项目设置.税率, 税控盘收费项目设置.应税科目,"
                          " SKDH, SKXM From SETUPSFXM Left Join (Select DH, SKDH, SKXM, 税率, 应税科目 From "
                          "税控盘收费项目设置 Where 管理处 = '01')"
                          " As 税控盘收费项目设置  On SETUPSFXM.DH = 税控盘收费项目设置.DH Where SETUPSFXM.终止日期 Is "
                          "Null ORDER BY 收费类别, SETUPSFXM.DH");
    // 摘要, 项目, 单价 and 数量 are unqualified, so the query compiles only while exactly one of the four
    // joined tables has each of them.
    QTest::newRow("held books") << QStringLiteral(
        "SELECT 票据领用清单.入库单编号, 票据领用记录.领用部门代号, 票据入库单.票据类型编号 FROM 票据领用记录"
        " INNER JOIN 票据领用清单 ON 票据领用记录.票据领用记录编号 = 票据领用清单.领用记录编号"
        " INNER JOIN 票据入库单 ON 票据领用清单.入库单编号 = 票据入库单.入库单编号 INNER JOIN 票据类型"
        " ON 票据入库单.票据类型编号=票据类型.票据类型代号 Where (票据领用清单.核销日期 Is Null) And "
        "(票据领用清单.归还日期 Is Null)"
        " AND 票据领用记录.领用部门代号 = 'D03' AND 摘要=1 AND 项目=1 AND 单价=1 AND 数量=1 Order by "
        "票据领用清单.入库单编号");
    QTest::newRow("write-off records") << QStringLiteral(
        "SELECT 票据核销记录.核销记录编号, 票据核销记录.核销日期, 票据核销记录.核销人, 职能部门new.职能部门名称 , "
        "员工档案.姓名,"
        " 票据核销记录.核销数量,票据核销记录.开票金额 FROM 票据核销记录 INNER JOIN 员工档案 ON 票据核销记录.核销人 = "
        "员工档案.工号"
        " INNER JOIN 职能部门new ON 票据核销记录.核销部门代号 = 职能部门new.职能部门编号"
        " WHERE (核销部门代号 = 'D04')  AND (核销日期 BETWEEN '2023-01-01' AND '2023-12-31 23:59:59')"
        " AND 票据核销记录.管理人ID=1 Order By 票据核销记录.核销记录编号");
    QTest::newRow("books of a write-off record") << QStringLiteral(
        "SELECT 票据核销.入库单编号,票据入库单.入库时间,票据核销.核销份数 FROM 票据核销"
        " INNER JOIN 票据入库单 ON 票据核销.入库单编号 = 票据入库单.入库单编号 WHERE (核销记录编号 = 'HX00001')");
    QTest::newRow("exchanged bills of an office") << QStringLiteral(
        "Select 内换票据编号 From 票据 Inner Join 设置管理处 On 票据.开票部门编号=设置管理处.对应部门代号"
        " Where 设置管理处.GYD_DH = '01' And 内换日期 Is Not Null And 内换票据编号 Is Not Null");
    // Charges of parking applications: WYZJ rows with no ZH_ID and with neither a book number nor
    // an invoice number, where '' counts as none.
    QTest::newRow("parking payments without bill") << QStringLiteral(
        "Select 车位申请登记表.车主姓名, 车位申请登记表.地址, SetupSFXM.XM, Sum(WYZJ.ZJ_JE) From WYZJ"
        " Inner Join 车位申请登记表 On WYZJ.DJ_ID = 车位申请登记表.登记ID Inner Join SETUPSFXM On WYZJ.ZJ_LX = "
        "SETUPSFXM.DH"
        " Where 车位申请登记表.管理处 = '01' And WYZJ.ZH_ID Is Null And (WYZJ.票据入库单编号 Is Null or "
        "WYZJ.票据入库单编号 = '')"
        " And (发票号码 Is Null or 发票号码 = '') Group By 车位申请登记表.车主姓名, 车位申请登记表.地址, SetupSFXM.XM");
    // The brackets around 地址1 and 字4 are identifier quoting that SQLite accepts.
    QTest::newRow("owners of buildings") << QStringLiteral(
        "SELECT DISTINCT 业主表.ZH_ID,说明,姓名,室表.建筑面积, (case when [地址1] is not null then [地址1] else '' "
        "end) ||"
        " (case when [字4] is not null then [字4] else '' end)  as DZ,室表.室,楼表.L_ID"
        " FROM 楼表 INNER JOIN 室表 ON 室表.L_ID = 楼表.L_ID  INNER JOIN 业主表 ON 室表.S_ID = 业主表.S_ID");
}

// Only prepare and exec are checked, not the rows. SQLite resolves column names while preparing,
// so an ambiguous name already fails at prepare, with the error text as the message.
void TstSchema::unqualifiedNamesStayUnambiguous()
{
    QFETCH(QString, sql);
    QSqlQuery q(m_db);
    QVERIFY2(q.prepare(sql), qPrintable(q.lastError().text()));
    QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
}

// The login situations that the demo users stand for: the number of posts the login offers.
void TstSchema::seedLoginUsers_data()
{
    // user and password log in; currentPosts lists the posts the login offers, main post first.
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QStringList>("currentPosts");

    // 1002 holds G02 as main post and G03 besides.
    QTest::newRow("two current posts, main first in the table") << "1002"
                                                                << "demo1002" << QStringList{"G02", "G03"};
    QTest::newRow("one post") << "1003"
                              << "demo1003" << QStringList{"G04"};
    // 1004 has left: the password still matches, but no post may be offered.
    QTest::newRow("left the company") << "1004"
                                      << "demo1004" << QStringList{};
    // 1005 and 1006 do get their posts at login; what they lack shows only in seedMenuPermissions,
    // where G05 and G06 grant nothing.
    QTest::newRow("post with a group not granted") << "1005"
                                                   << "demo1005" << QStringList{"G05"};
    QTest::newRow("post without a group") << "1006"
                                          << "demo1006" << QStringList{"G06"};
}

void TstSchema::seedLoginUsers()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QStringList, currentPosts);

    // The login must find exactly one employee row for the pair, including 1004, who has left.
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM 员工档案 WHERE 工号 = ? AND 帐号密码 = ?"), {user, password})
                 .toInt(),
             1);
    // Inner joins drop any post whose department, category or department category row is missing,
    // so each post in currentPosts proves these rows exist. Ordering by 主要岗位 DESC and then by code
    // puts the main post first, e.g. G02 (1) before G03 (0).
    QSqlQuery q = run(
        QStringLiteral("SELECT 岗位信息new.岗位代号, 岗位员工new.主要岗位 FROM 岗位员工new"
                       " INNER JOIN 岗位信息new ON 岗位员工new.岗位代号 = 岗位信息new.岗位代号"
                       " INNER JOIN 职能部门new ON 岗位信息new.职能部门代号 = 职能部门new.职能部门编号"
                       " INNER JOIN 岗位类别 ON 岗位信息new.岗位类别代号 = 岗位类别.岗位类别编号"
                       " INNER JOIN 职能部门类别 ON 职能部门new.职能部门类别代号 = 职能部门类别.部门类别代号"
                       " INNER JOIN 员工档案 ON 岗位员工new.员工代号 = 员工档案.工号"
                       " WHERE 岗位员工new.员工代号 = ? AND 员工档案.离职日期 IS NULL AND 岗位员工new.离岗日期 IS NULL"
                       " ORDER BY 岗位员工new.主要岗位 DESC, 岗位信息new.岗位代号"),
        {user});
    QStringList posts;
    QList<int> mainFlags;
    while (q.next()) {
        posts << q.value(0).toString();
        mainFlags << q.value(1).toInt();
    }
    QCOMPARE(posts, currentPosts);
    // The first post must be the main one; with two posts, the second must not be.
    if (!posts.isEmpty())
        QCOMPARE(mainFlags.first(), 1);
    if (posts.size() == 2)
        QCOMPARE(mainFlags.last(), 0);
    if (currentPosts.isEmpty()) {
        // The user who left still has an open post row: only his leaving date keeps him out.
        QVERIFY(!scalar(QStringLiteral("SELECT 离职日期 FROM 员工档案 WHERE 工号 = ?"), {user}).isNull());
        QVERIFY(
            scalar(QStringLiteral("SELECT COUNT(*) FROM 岗位员工new WHERE 员工代号 = ? AND 离岗日期 IS NULL"), {user})
                .toInt()
            > 0);
    }
}

// The granted menu rows of each kind of post (rows with 授权 = 1 only), as "FormName=Popedom".
void TstSchema::seedMenuPermissions_data()
{
    // rows lists "FormName=Popedom" in the query's order: by FormName, then by Popedom.
    QTest::addColumn<QString>("post");
    QTest::addColumn<QStringList>("rows");

    QTest::newRow("everything") << "G01"
                                << QStringList{"应收帐销帐情况=1",   "收款日报表=1", "票据入库=1", "票据核销=1",
                                               "票据核销记录=1",     "票据详细=1",   "票据领用=1", "票据领用记录=1",
                                               "线上收费开票处理=1", "统计汇总=1",   "财务处理=1"};
    QTest::newRow("only the finance menu") << "G02" << QStringList{"财务处理=1"};
    // The same form may appear with Popedom 0 and with Popedom 1; both rows come back, in Popedom
    // order.
    QTest::newRow("one menu named at 0 and at 1")
        << "G03" << QStringList{"应收帐销帐情况=0", "收款日报表=1", "统计汇总=0", "统计汇总=1", "财务处理=1"};
    // G05's group row has 授权 = 0, so the WHERE drops it.
    QTest::newRow("group granted with 0") << "G05" << QStringList{};
    // G06 has no 岗位权限设置 row, so the inner join returns nothing.
    QTest::newRow("no group") << "G06" << QStringList{};
}

void TstSchema::seedMenuPermissions()
{
    QFETCH(QString, post);
    QFETCH(QStringList, rows);

    // Only rows with 授权 = 1 join. The ORDER BY fixes the order compared with rows, so the right
    // set in another order fails.
    QSqlQuery q =
        run(QStringLiteral("SELECT GroupPrivilege.FormName, GroupPrivilege.Popedom FROM 岗位权限设置"
                           " INNER JOIN GroupPrivilege ON 岗位权限设置.组代号 = GroupPrivilege.GroupID"
                           " WHERE 授权 = 1 AND 岗位代号 = ? ORDER BY GroupPrivilege.FormName, GroupPrivilege.Popedom"),
            {post});
    QStringList actual;
    while (q.next())
        actual << q.value(0).toString() + QLatin1Char('=') + q.value(1).toString();
    QCOMPARE(actual, rows);
}

// Rows that the windows look for in the demo company: each query counts the matching rows.
void TstSchema::seedSettingsAndTypes_data()
{
    // Each sql returns a single COUNT(*) that is compared exactly: more matches fail as well as
    // fewer.
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("count");

    QTest::newRow("e-invoice service URL") << QStringLiteral(
        "SELECT COUNT(*) FROM 系统设置表 WHERE 名称 = '电子发票接口URL' AND 值 = 'http://127.0.0.1:8089/einvoice'")
                                           << 1;
    QTest::newRow("e-invoice bill type among the invoicing types")
        << QStringLiteral("SELECT COUNT(*) FROM 票据类型 WHERE 定额 = 0 AND 票据类型 LIKE '%电子发票%'") << 1;
    QTest::newRow("fixed-denomination type")
        << QStringLiteral("SELECT COUNT(*) FROM 票据类型 WHERE 定额 = 1 AND 面值 > 0") << 1;
    // Two tax-control invoicing types are expected, that is, 税控 = 1 together with 定额 = 0.
    QTest::newRow("tax-control types") << QStringLiteral("SELECT COUNT(*) FROM 票据类型 WHERE 税控 = 1 AND 定额 = 0")
                                       << 2;
    // The type joins to 设置管理处 through its type code used as GYD_DH, and that row must carry both
    // 编号字 and 起始编号.
    QTest::newRow("VAT type with an import-document counter") << QStringLiteral(
        "SELECT COUNT(*) FROM 票据类型 INNER JOIN 设置管理处 ON 设置管理处.GYD_DH = 票据类型.票据类型代号"
        " WHERE 定额 = 0 AND 设置管理处.编号字 IS NOT NULL AND 设置管理处.起始编号 IS NOT NULL")
                                                              << 1;
    // A layout counts only if it has lines, captions and a field with 内容 '项目' on 行 1: one numbered
    // layout (票据管理 = 1) here, and two plain ones (票据管理 = 0) below.
    QTest::newRow("pre-numbered custom layout with lines, captions and fields") << QStringLiteral(
        "SELECT COUNT(*) FROM 票据自定义格式 F WHERE 票据管理 = 1"
        " AND EXISTS (SELECT 1 FROM 票据自定义格式线 WHERE 格式ID = F.ID)"
        " AND EXISTS (SELECT 1 FROM 票据自定义格式文字 WHERE 格式ID = F.ID)"
        " AND EXISTS (SELECT 1 FROM 票据自定义格式内容 WHERE 格式ID = F.ID AND 内容 = '项目' AND 行 = 1)")
                                                                                << 1;
    QTest::newRow("plain-paper custom layout with lines, captions and fields") << QStringLiteral(
        "SELECT COUNT(*) FROM 票据自定义格式 F WHERE 票据管理 = 0"
        " AND EXISTS (SELECT 1 FROM 票据自定义格式线 WHERE 格式ID = F.ID)"
        " AND EXISTS (SELECT 1 FROM 票据自定义格式文字 WHERE 格式ID = F.ID)"
        " AND EXISTS (SELECT 1 FROM 票据自定义格式内容 WHERE 格式ID = F.ID AND 内容 = '项目' AND 行 = 1)")
                                                                               << 2;
    QTest::newRow("project audit right") << QStringLiteral(
        "SELECT COUNT(*) FROM 专项审核权限表 WHERE 类型 = '项目管理' AND 部门代号 = 'D01' AND 岗位代号 = 'G01'")
                                         << 1;
    // Validity is judged against the local clock when the test runs, so the seed's dates must lie
    // on the right side of now for these counts to hold on any day.
    QTest::newRow("valid machine with a department")
        << QStringLiteral("SELECT COUNT(*) FROM 票据税控机 WHERE 启用日期 <= datetime('now', 'localtime')"
                          " AND (终止日期 IS NULL OR 终止日期 > datetime('now', 'localtime')) AND 使用单位 IS NOT NULL")
        << 1;
    QTest::newRow("expired machine") << QStringLiteral(
        "SELECT COUNT(*) FROM 票据税控机 WHERE 终止日期 <= datetime('now', 'localtime')")
                                     << 1;
    QTest::newRow("machine without a department")
        << QStringLiteral("SELECT COUNT(*) FROM 票据税控机 WHERE 使用单位 IS NULL") << 1;
    QTest::newRow("books in stock") << QStringLiteral("SELECT COUNT(*) FROM 票据入库单 WHERE 状态 = '在库'") << 4;
    // EXISTS counts each book once, however many of its bills match.
    QTest::newRow("issued books with used and blank bills") << QStringLiteral(
        "SELECT COUNT(*) FROM 票据入库单 B WHERE 状态 = '领用'"
        " AND EXISTS (SELECT 1 FROM 票据 WHERE 入库单编号 = B.入库单编号 AND 开票日期 IS NOT NULL)"
        " AND EXISTS (SELECT 1 FROM 票据 WHERE 入库单编号 = B.入库单编号 AND 开票日期 IS NULL AND 作废日期 IS NULL)")
                                                            << 3;
    QTest::newRow("issued books with voided bills")
        << QStringLiteral("SELECT COUNT(*) FROM 票据入库单 B WHERE 状态 = '领用'"
                          " AND EXISTS (SELECT 1 FROM 票据 WHERE 入库单编号 = B.入库单编号 AND 作废日期 IS NOT NULL)")
        << 3;
    QTest::newRow("written-off book cancelled with the tax office")
        << QStringLiteral("SELECT COUNT(*) FROM 票据入库单 WHERE 状态 = '核销' AND 税务注销日期 IS NOT NULL") << 1;
    QTest::newRow("written-off book not cancelled")
        << QStringLiteral("SELECT COUNT(*) FROM 票据入库单 WHERE 状态 = '核销' AND 税务注销日期 IS NULL") << 3;
    // Pre-issued means issued, but neither paid nor voided.
    QTest::newRow("pre-issued bill") << QStringLiteral(
        "SELECT COUNT(*) FROM 票据 WHERE 开票日期 IS NOT NULL AND 收款日期 IS NULL AND 作废日期 IS NULL")
                                     << 2;
    QTest::newRow("vouchers approved") << QStringLiteral(
        "SELECT COUNT(*) FROM 收入凭证 WHERE 审批日期 IS NOT NULL AND 审批同意 = 1")
                                       << 4;
    QTest::newRow("vouchers rejected") << QStringLiteral(
        "SELECT COUNT(*) FROM 收入凭证 WHERE 审批日期 IS NOT NULL AND 审批同意 = 0")
                                       << 2;
    QTest::newRow("vouchers under approval")
        << QStringLiteral("SELECT COUNT(*) FROM 收入凭证 WHERE 交审日期 IS NOT NULL AND 审批日期 IS NULL") << 2;
    QTest::newRow("voucher not submitted")
        << QStringLiteral("SELECT COUNT(*) FROM 收入凭证 WHERE 交审日期 IS NULL") << 1;
    // A used bill of a book not written off for each voucher state the bill browser's list shows: none, not
    // submitted, under approval, decided.
    QTest::newRow("voucher states of used bills in open books")
        << QStringLiteral("SELECT COUNT(DISTINCT CASE WHEN V.凭证编号 IS NULL THEN 1 WHEN V.交审日期 IS NULL THEN 2"
                          " WHEN V.审批日期 IS NULL THEN 3 ELSE 4 END) FROM 票据"
                          " INNER JOIN 票据入库单 B ON 票据.入库单编号 = B.入库单编号 LEFT JOIN 收入凭证 V ON "
                          "票据.收款凭证编号 = V.凭证编号"
                          " WHERE B.状态 = '领用' AND 票据.开票日期 IS NOT NULL AND 票据.收款日期 IS NOT NULL"
                          " AND 票据.作废日期 IS NULL AND 票据.核销日期 IS NULL")
        << 4;
    // The exchange voucher must exist in 收入凭证, and the bill must name the bill it was exchanged
    // for.
    QTest::newRow("internally exchanged bill with its exchange voucher")
        << QStringLiteral("SELECT COUNT(*) FROM 票据 WHERE 内换日期 IS NOT NULL"
                          " AND 内换凭证编号 IN (SELECT 凭证编号 FROM 收入凭证) AND 内换票据编号 IS NOT NULL")
        << 1;
    QTest::newRow("bill taken back") << QStringLiteral("SELECT COUNT(*) FROM 票据 WHERE 退票日期 IS NOT NULL") << 2;
    // The inner query keeps orders with more than one charge still lacking an invoice number; the
    // outer COUNT expects 6 such orders.
    QTest::newRow("online orders waiting for an invoice, several charges each") << QStringLiteral(
        "SELECT COUNT(*) FROM (SELECT 交易订单号 FROM WYZJ WHERE 交易订单号 IS NOT NULL AND 发票号码 IS NULL"
        " GROUP BY 交易订单号 HAVING COUNT(*) > 1)") << 6;
}

void TstSchema::seedSettingsAndTypes()
{
    QFETCH(QString, sql);
    QFETCH(int, count);
    QCOMPARE(scalar(sql).toInt(), count);
}

// Each query lists the rows of the demo company that break a rule the program relies on: none may
// come back, also after the seed is extended.
void TstSchema::seedIsConsistent_data()
{
    // Each violations query returns one identifying text per offending row, and the row passes
    // only when none comes back.
    QTest::addColumn<QString>("violations");

    // A bill's 入库单编号 may instead match a plain-paper layout's 编号字.
    QTest::newRow("bill without a book or plain-paper layout") << QStringLiteral(
        "SELECT 入库单编号 || '/' || 票据编号 FROM 票据 WHERE 入库单编号 NOT IN (SELECT 入库单编号 FROM 票据入库单)"
        " AND 入库单编号 NOT IN (SELECT 编号字 FROM 票据自定义格式 WHERE 票据管理 = 0)");
    // Books with 份数 NULL, like the invoice-code book in defaultsOfPartialRows, are not held to a
    // count.
    QTest::newRow("stocked book whose bills do not match its count")
        << QStringLiteral("SELECT B.入库单编号 FROM 票据入库单 B WHERE B.份数 IS NOT NULL"
                          " AND B.份数 <> (SELECT COUNT(*) FROM 票据 WHERE 票据.入库单编号 = B.入库单编号)");
    // Numbers compare as integers and must keep the width of 起始编号. For a book from '00000001' to
    // '00000050', bill '00000026' passes, while '26' fails on length even though its value lies in
    // range.
    QTest::newRow("bill outside its book's range or of another length") << QStringLiteral(
        "SELECT 票据.入库单编号 || '/' || 票据编号 FROM 票据 INNER JOIN 票据入库单 B ON 票据.入库单编号 = B.入库单编号"
        " WHERE B.份数 IS NOT NULL AND (length(票据编号) <> length(B.起始编号)"
        " OR CAST(票据编号 AS INTEGER) < CAST(B.起始编号 AS INTEGER) OR CAST(票据编号 AS INTEGER) > CAST(B.终止编号 AS "
        "INTEGER))");
    QTest::newRow("book of an unknown bill type") << QStringLiteral(
        "SELECT 入库单编号 FROM 票据入库单 WHERE 票据类型编号 NOT IN (SELECT 票据类型代号 FROM 票据类型)"
        " AND 票据类型编号 NOT IN (SELECT 编号字 FROM 票据自定义格式 WHERE 票据管理 = 1)");
    QTest::newRow("item line not matching its bill")
        << QStringLiteral("SELECT I.ID FROM 票据开票数据 I LEFT JOIN 票据 ON 票据.ID = I.票据ID"
                          " WHERE 票据.ID IS NULL OR 票据.入库单编号 <> I.入库单编号 OR 票据.票据编号 <> I.票据编号");
    // Amounts are rounded to 2 places on both sides, so a sum such as 0.1 + 0.2 meets a stored
    // 0.3.
    QTest::newRow("item lines not adding up to their bill") << QStringLiteral(
        "SELECT 票据.ID FROM 票据 INNER JOIN 票据开票数据 I ON 票据.ID = I.票据ID GROUP BY 票据.ID, 票据.金额"
        " HAVING round(SUM(I.金额), 2) <> round(票据.金额, 2)");
    QTest::newRow("issue line without its record or book") << QStringLiteral(
        "SELECT L.ID FROM 票据领用清单 L WHERE L.领用记录编号 NOT IN (SELECT 票据领用记录编号 FROM 票据领用记录)"
        " OR L.入库单编号 NOT IN (SELECT 入库单编号 FROM 票据入库单)");
    // An open issue line has neither 核销日期 nor 归还日期, and its book must then be in state 领用. The
    // next query requires the converse.
    QTest::newRow("book with an open issue line not issued") << QStringLiteral(
        "SELECT B.入库单编号 FROM 票据入库单 B INNER JOIN 票据领用清单 L ON L.入库单编号 = B.入库单编号"
        " WHERE L.核销日期 IS NULL AND L.归还日期 IS NULL AND B.状态 <> '领用'");
    QTest::newRow("issued book without an open issue line") << QStringLiteral(
        "SELECT B.入库单编号 FROM 票据入库单 B WHERE B.状态 = '领用' AND NOT EXISTS (SELECT 1 FROM 票据领用清单 L"
        " WHERE L.入库单编号 = B.入库单编号 AND L.核销日期 IS NULL AND L.归还日期 IS NULL)");
    QTest::newRow("bill issued from a book in stock")
        << QStringLiteral("SELECT 票据.ID FROM 票据 INNER JOIN 票据入库单 B ON 票据.入库单编号 = B.入库单编号"
                          " WHERE B.状态 = '在库' AND (票据.开票日期 IS NOT NULL OR 票据.作废日期 IS NOT NULL)");
    // Serial 2 must give 'PL-00000002', the record used in the issue-line query above; records
    // with serial 0 are exempt.
    QTest::newRow("made issue record number not matching its serial")
        << QStringLiteral("SELECT 票据领用记录编号 FROM 票据领用记录 WHERE 流水号 <> 0 AND 票据领用记录编号 <> 'PL-' "
                          "|| printf('%08d', 流水号)");
    QTest::newRow("write-off line without its record or book") << QStringLiteral(
        "SELECT 核销记录编号 FROM 票据核销 WHERE 核销记录编号 NOT IN (SELECT 核销记录编号 FROM 票据核销记录)"
        " OR 入库单编号 NOT IN (SELECT 入库单编号 FROM 票据入库单)");
    // An invoice number on a charge must name a bill in the charge's book.
    QTest::newRow("invoiced fee charge without its bill")
        << QStringLiteral("SELECT ZJ_ID FROM WYZJ WHERE 发票号码 IS NOT NULL AND NOT EXISTS (SELECT 1 FROM 票据"
                          " WHERE 票据.入库单编号 = WYZJ.票据入库单编号 AND 票据.票据编号 = WYZJ.发票号码)");
    // A charge must name at least one of ZH_ID, DJ_ID and CW_ID. Each one it names must exist, and
    // its item ZJ_LX must be in SETUPSFXM.
    QTest::newRow("fee charge of an unknown payer or item") << QStringLiteral(
        "SELECT ZJ_ID FROM WYZJ WHERE (ZH_ID IS NOT NULL AND ZH_ID NOT IN (SELECT ZH_ID FROM 业主表))"
        " OR (DJ_ID IS NOT NULL AND DJ_ID NOT IN (SELECT 登记ID FROM 车位申请登记表))"
        " OR (CW_ID IS NOT NULL AND CW_ID NOT IN (SELECT ID FROM 车位说明表))"
        " OR (ZH_ID IS NULL AND DJ_ID IS NULL AND CW_ID IS NULL) OR ZJ_LX NOT IN (SELECT DH FROM SETUPSFXM)");
    QTest::newRow("post of an unknown department or category") << QStringLiteral(
        "SELECT 岗位代号 FROM 岗位信息new WHERE 职能部门代号 NOT IN (SELECT 职能部门编号 FROM 职能部门new)"
        " OR 岗位类别代号 NOT IN (SELECT 岗位类别编号 FROM 岗位类别)");
    QTest::newRow("post held by an unknown employee or unknown post")
        << QStringLiteral("SELECT 员工代号 FROM 岗位员工new WHERE 员工代号 NOT IN (SELECT 工号 FROM 员工档案)"
                          " OR 岗位代号 NOT IN (SELECT 岗位代号 FROM 岗位信息new)");
    // Dates are stored as text with a four-digit year, two-digit fields, and a space between date
    // and time. GLOB checks the shape digit by digit, so a value without leading zeros or with a
    // 'T' between date and time fails.
    QTest::newRow("date not in the stored form")
        << QStringLiteral("SELECT 开票日期 FROM 票据 WHERE 开票日期 IS NOT NULL AND 开票日期 NOT GLOB"
                          " '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]'"
                          " UNION ALL SELECT 领用日期 FROM 票据领用记录 WHERE 领用日期 NOT GLOB"
                          " '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]'"
                          " UNION ALL SELECT ZJ_SKRQ FROM WYZJ WHERE ZJ_SKRQ IS NOT NULL AND ZJ_SKRQ NOT GLOB"
                          " '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]'");
    // Six digits, with the first month digit 0 or 1; a value containing a dash, or of seven
    // digits, fails.
    QTest::newRow("charge month not yyyyMM")
        << QStringLiteral("SELECT ZJ_CNY FROM WYZJ WHERE ZJ_CNY NOT GLOB '[0-9][0-9][0-9][0-9][0-1][0-9]'");
}

void TstSchema::seedIsConsistent()
{
    QFETCH(QString, violations);
    QSqlQuery q = run(violations);
    QStringList found;
    while (q.next())
        found << q.value(0).toString();
    // The offending keys, joined by commas, become the failure message.
    QVERIFY2(found.isEmpty(), qPrintable(found.join(QStringLiteral(", "))));
}

// QTEST_MAIN provides main for this class, and the .moc include is needed because the Q_OBJECT
// class is declared in this .cpp.
QTEST_MAIN(TstSchema)
#include "tst_schema.moc"
