// The database layer on SQL Server as it travels: statements and their values through the ODBC interface and
// FreeTDS to a TDS peer on loopback that records what arrives and answers from its script.

#include "Database.h"
#include "RowReader.h"
#include "Session.h"
#include "TdsPeer.h"
#include "TestDatabase.h"

#include <QJsonArray>
#include <QtTest>

class TstDatabaseWire : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup() { session().reset(); }

    void textParametersArriveAsNvarchar_data();
    void textParametersArriveAsNvarchar();
    void valuesReadAsQtGivesThem();
    void failedFetchRollsBack_data();
    void failedFetchRollsBack();
    void rowsReadToTheEndFreeTheConnection();
    void statementOutlivesItsConnection();

private:
    // Opens the shared connection on the peer.
    static QSqlDatabase open(TdsPeer &peer);
};

namespace {
const QString kInsert = QStringLiteral(
    "INSERT INTO 票据 (入库单编号, 票据编号, 状态, 使用人, 面额, 开票日期, 备注) VALUES (?, ?, ?, ?, ?, ?, ?)");

// The value record of the parameter of that name ("@P1") of the last RPC call.
QJsonObject parameter(const QJsonObject &rpc, const QString &name)
{
    for (const QJsonValue &v : rpc.value(QLatin1String("values")).toArray())
        if (v.toObject().value(QLatin1String("name")).toString() == name)
            return v.toObject();
    return {};
}

// The requests of the transaction manager, in order ("begin", "commit", "rollback", "save").
QStringList transactionRequests(const TdsPeer &peer)
{
    QStringList out;
    for (const QJsonObject &e : peer.events(QStringLiteral("transaction")))
        out << e.value(QLatin1String("request")).toString();
    return out;
}
} // namespace

void TstDatabaseWire::initTestCase()
{
    UseIsolatedSettings();
    const QString missing = TdsPeer::missingDriver();
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing));
}

QSqlDatabase TstDatabaseWire::open(TdsPeer &peer)
{
    session().SharedConnection.open(
        peer.connectionString(QStringLiteral("wy_user"), QStringLiteral("s3cret"), QStringLiteral("物业管理")));
    return session().db();
}

void TstDatabaseWire::textParametersArriveAsNvarchar_data()
{
    QTest::addColumn<bool>("latin1");
    QTest::newRow("Chinese collation") << false;
    QTest::newRow("Latin collation") << true;
}

// Texts go as NVARCHAR with every character intact (one outside GBK too), whatever the database's collation; a Null
// keeps its type; numbers go as numbers.
void TstDatabaseWire::textParametersArriveAsNvarchar()
{
    QFETCH(bool, latin1);
    TdsPeer peer;
    peer.setLatin1Collation(latin1);
    TdsPeer::Answer insert;
    insert.match = QStringLiteral("INSERT INTO 票据");
    insert.rowCount = 1;
    peer.answer(insert);
    QVERIFY2(peer.start(), qPrintable(peer.error()));
    const QSqlDatabase db = open(peer);

    const QString outsideGbk = QStringLiteral("𠀀号");
    SqlQuery q(db);
    try {
        q.exec(kInsert, {QStringLiteral("在库"), outsideGbk, QString(), QVariant(QMetaType::fromType<int>()), 12,
                         QDateTime(QDate(2026, 1, 31), QTime(8, 30, 5)), QString(5000, QChar(u'票'))});
    } catch (const DbError &e) {
        QFAIL(qPrintable(e.description()));
    }
    QCOMPARE(q.numRowsAffected(), 1);

    const QList<QJsonObject> rpcs = peer.rpcs();
    QVERIFY(!rpcs.isEmpty());
    const QJsonObject rpc = rpcs.last();
    QCOMPARE(rpc.value("statement").toString().contains(QStringLiteral("INSERT INTO 票据")), true);
    QCOMPARE(parameter(rpc, "@P1").value("type").toString(), QStringLiteral("nvarchar"));
    QCOMPARE(parameter(rpc, "@P1").value("value").toString(), QStringLiteral("在库"));
    QCOMPARE(parameter(rpc, "@P2").value("type").toString(), QStringLiteral("nvarchar"));
    QCOMPARE(parameter(rpc, "@P2").value("value").toString(), outsideGbk);
    QVERIFY2(
        parameter(rpc, "@P3").value("declared").toString().startsWith(QLatin1String("nvarchar"), Qt::CaseInsensitive),
        qPrintable(parameter(rpc, "@P3").value("declared").toString()));
    QVERIFY(parameter(rpc, "@P3").value("value").isNull());
    QCOMPARE(parameter(rpc, "@P4").value("declared").toString().toLower(), QStringLiteral("int"));
    QVERIFY(parameter(rpc, "@P4").value("value").isNull());
    QCOMPARE(parameter(rpc, "@P5").value("declared").toString().toLower(), QStringLiteral("int"));
    QCOMPARE(parameter(rpc, "@P5").value("value").toInt(), 12);
    // One declaration whatever a text's length, so that the server keeps one plan per statement.
    QCOMPARE(parameter(rpc, "@P1").value("declared").toString().toLower(), QStringLiteral("nvarchar(4000)"));
    QVERIFY(
        parameter(rpc, "@P6").value("declared").toString().startsWith(QLatin1String("datetime"), Qt::CaseInsensitive));
    QCOMPARE(parameter(rpc, "@P7").value("declared").toString().toLower(), QStringLiteral("nvarchar(max)"));
    QCOMPARE(parameter(rpc, "@P7").value("value").toString(), QString(5000, QChar(u'票')));
}

// The values come back as Qt's driver gave them with exact numbers: texts (Chinese intact), whole numbers, bits,
// date-times, decimals and money as their texts, Nulls as Nulls; by column number and by name.
void TstDatabaseWire::valuesReadAsQtGivesThem()
{
    TdsPeer peer;
    TdsPeer::Answer select;
    select.match = QStringLiteral("SELECT 票据编号");
    select.columns = {{"票据编号", "nvarchar"},  {"份数", "int"},   {"税控", "bit"},      {"入库时间", "datetime"},
                      {"面额", "decimal(19,4)"}, {"金额", "money"}, {"备注", "nvarchar"}, {"序号", "bigint"}};
    select.rows = {{QStringLiteral("在库𠀀"), 3, true, QStringLiteral("2026-01-31 08:30:00"), QStringLiteral("12.5000"),
                    QStringLiteral("7.25"), QVariant(), 9000000000LL},
                   {QStringLiteral(""), QVariant(), false, QVariant(), QVariant(), QVariant(), QStringLiteral("x"), 1}};
    peer.answer(select);
    QVERIFY2(peer.start(), qPrintable(peer.error()));
    const QSqlDatabase db = open(peer);

    SqlQuery q(
        db, QStringLiteral("SELECT 票据编号, 份数, 税控, 入库时间, 面额, 金额, 备注, 序号 FROM 票据 WHERE 状态 = ?"));
    q.bind(QStringLiteral("在库"));
    q.exec();
    QCOMPARE(q.columnCount(), 8);
    QVERIFY(q.next());
    QCOMPARE(q.text(0), QStringLiteral("在库𠀀"));
    QCOMPARE(q.value(QStringLiteral("份数")).toInt(), 3);
    QVERIFY(q.boolean(QStringLiteral("税控")));
    QCOMPARE(q.value(3).toDateTime(), QDateTime(QDate(2026, 1, 31), QTime(8, 30)));
    QCOMPARE(q.value(4).typeId(), QMetaType::QString);
    QCOMPARE(q.value(4).toString().toDouble(), 12.5);
    QCOMPARE(q.value(5).toString().toDouble(), 7.25);
    QVERIFY(q.value(6).isNull());
    QCOMPARE(q.value(7).toLongLong(), 9000000000LL);
    QVERIFY(q.next());
    QVERIFY(!q.text(0).isNull()); // an empty text is not a Null
    QVERIFY(q.text(0).isEmpty());
    QVERIFY(q.value(1).isNull());
    QVERIFY(!q.boolean(QStringLiteral("税控")));
    QVERIFY(q.value(3).isNull());
    QCOMPARE(q.text(QStringLiteral("备注")), QStringLiteral("x"));
    QVERIFY(!q.next());
}

namespace {
enum class Reader { Next, First, List };
} // namespace

void TstDatabaseWire::failedFetchRollsBack_data()
{
    QTest::addColumn<int>("reader");
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("afterRows");
    QTest::addColumn<QString>("expected"); // contained in the error's text
    const QString otherError = QStringLiteral("Arithmetic overflow error converting numeric to data type money.");
    QTest::newRow("1222 before the first row") << int(Reader::Next) << 1222 << 0 << DbText::Busy;
    QTest::newRow("1222 after rows") << int(Reader::Next) << 1222 << 2 << DbText::Busy;
    QTest::newRow("1205 before the first row") << int(Reader::Next) << 1205 << 0 << DbText::Busy;
    QTest::newRow("1205 after rows") << int(Reader::Next) << 1205 << 2 << DbText::Busy;
    QTest::newRow("another error after rows") << int(Reader::Next) << 8115 << 2 << otherError;
    QTest::newRow("first(), 1222 before the row") << int(Reader::First) << 1222 << 0 << DbText::Busy;
    QTest::newRow("list, 1205 after rows") << int(Reader::List) << 1205 << 2 << DbText::Busy;
    QTest::newRow("list, another error after rows") << int(Reader::List) << 8115 << 2 << otherError;
}

// A lock time-out or deadlock (or another error) that comes before or after some rows stops a writing operation: it
// writes nothing more, its transaction is rolled back on the wire, the clerk gets the busy message for 1205 and 1222
// and the database's own otherwise.
void TstDatabaseWire::failedFetchRollsBack()
{
    QFETCH(int, reader);
    QFETCH(int, number);
    QFETCH(int, afterRows);
    QFETCH(QString, expected);
    TdsPeer peer;
    TdsPeer::Answer select;
    select.match = QStringLiteral("SELECT 票据编号 FROM 票据");
    select.columns = {{"票据编号", "nvarchar"}};
    select.rows = {{QStringLiteral("0001")}, {QStringLiteral("0002")}, {QStringLiteral("0003")}};
    select.errorNumber = number;
    select.errorMessage = number == 1222   ? QStringLiteral("Lock request time out period exceeded.")
                          : number == 1205 ? QStringLiteral("Transaction (Process ID 57) was deadlocked on lock "
                                                            "resources with another process and has been chosen as "
                                                            "the deadlock victim. Rerun the transaction.")
                                           : QStringLiteral("Arithmetic overflow error converting numeric to data "
                                                            "type money.");
    select.errorAfterRows = afterRows;
    select.errorSeverity = number == 1205 ? 13 : 16;
    select.errorRollsBack = number == 1205;
    peer.answer(select);
    TdsPeer::Answer insert;
    insert.match = QStringLiteral("INSERT INTO");
    insert.rowCount = 1;
    peer.answer(insert);
    QVERIFY2(peer.start(), qPrintable(peer.error()));
    const QSqlDatabase db = open(peer);

    QStringList read;
    try {
        Transaction tx(db);
        SqlQuery(db).exec(QStringLiteral("INSERT INTO 票据日志 (说明) VALUES (?)"), {QStringLiteral("开始")});
        const QString sql = QStringLiteral("SELECT 票据编号 FROM 票据 WHERE 状态 = ?");
        switch (Reader(reader)) {
        case Reader::Next: {
            SqlQuery q(db, sql);
            q.bind(QStringLiteral("在库")).exec();
            while (q.next())
                read << q.text(0);
            break;
        }
        case Reader::First: {
            SqlQuery q(db, sql);
            q.bind(QStringLiteral("在库")).exec();
            if (q.first())
                read << q.text(0);
            break;
        }
        case Reader::List: {
            RowReader r(db, sql);
            r.bind(QStringLiteral("在库"));
            r.exec();
            while (r.next())
                read << r.text(0);
            break;
        }
        }
        SqlQuery w(db, QStringLiteral("INSERT INTO 票据 (入库单编号, 票据编号) VALUES ('B2', ?)"));
        for (const QString &n : read)
            w.bind(n).exec();
        tx.commit();
        QFAIL(qPrintable(QStringLiteral("the read ended after %1 rows as if at the end").arg(read.size())));
    } catch (const DbError &e) {
        QVERIFY2(e.description().contains(expected), qPrintable(e.description()));
    }
    QStringList statements = peer.statements();
    QVERIFY2(!statements.filter(QStringLiteral("SELECT 票据编号")).isEmpty(), qPrintable(statements.join('\n')));
    QVERIFY2(statements.filter(QStringLiteral("VALUES ('B2'")).isEmpty(), qPrintable(statements.join('\n')));
    const QStringList requests = transactionRequests(peer);
    QVERIFY2(requests.contains(QStringLiteral("begin")), qPrintable(requests.join(',')));
    QVERIFY2(!requests.contains(QStringLiteral("commit")), qPrintable(requests.join(',')));
    QVERIFY2(requests.indexOf(QStringLiteral("rollback")) > requests.indexOf(QStringLiteral("begin")),
             qPrintable(requests.join(',')));
}

// A query read to its end, or ended by first(), leaves the connection free: the next statement and the commit
// follow on the wire.
void TstDatabaseWire::rowsReadToTheEndFreeTheConnection()
{
    TdsPeer peer;
    TdsPeer::Answer select;
    select.match = QStringLiteral("SELECT 票据编号");
    select.columns = {{"票据编号", "nvarchar"}};
    select.rows = {{QStringLiteral("0001")}, {QStringLiteral("0002")}};
    peer.answer(select);
    TdsPeer::Answer insert;
    insert.match = QStringLiteral("INSERT INTO");
    insert.rowCount = 1;
    peer.answer(insert);
    QVERIFY2(peer.start(), qPrintable(peer.error()));
    const QSqlDatabase db = open(peer);
    try {
        Transaction tx(db);
        SqlQuery q(db, QStringLiteral("SELECT 票据编号 FROM 票据"));
        q.exec();
        QVERIFY(q.first());
        QCOMPARE(q.text(0), QStringLiteral("0001"));
        q.exec();
        QStringList all;
        while (q.next())
            all << q.text(0);
        QCOMPARE(all, (QStringList{"0001", "0002"}));
        SqlQuery(db).exec(QStringLiteral("INSERT INTO 票据 (入库单编号, 票据编号) VALUES (?, ?)"),
                          {QStringLiteral("B1"), QStringLiteral("0003")});
        tx.commit();
    } catch (const DbError &e) {
        QFAIL(qPrintable(e.description()));
    }
    // (FreeTDS sends a rollback of nothing when the connection goes back to autocommit.)
    QCOMPARE(transactionRequests(peer).mid(0, 2), (QStringList{"begin", "commit"}));
}

// The shared connection is closed and opened again (as several windows do) while a statement of the old one still
// has rows: the statement refuses to run again and goes quietly; the new connection serves.
void TstDatabaseWire::statementOutlivesItsConnection()
{
    TdsPeer peer;
    TdsPeer::Answer select;
    select.match = QStringLiteral("SELECT 票据编号");
    select.columns = {{"票据编号", "nvarchar"}};
    select.rows = {{QStringLiteral("0001")}, {QStringLiteral("0002")}};
    peer.answer(select);
    QVERIFY2(peer.start(), qPrintable(peer.error()));
    auto old = std::make_unique<SqlQuery>(open(peer), QStringLiteral("SELECT 票据编号 FROM 票据"));
    old->exec();
    QVERIFY(old->next());
    const QSqlDatabase db = open(peer);
    QVERIFY_THROWS_EXCEPTION(DbError, old->next());
    QVERIFY_THROWS_EXCEPTION(DbError, old->exec());
    old.reset();
    SqlQuery q(db, QStringLiteral("SELECT 票据编号 FROM 票据"));
    q.exec();
    QVERIFY(q.first());
    QCOMPARE(q.text(0), QStringLiteral("0001"));
}

QTEST_MAIN(TstDatabaseWire)
#include "tst_databasewire.moc"
