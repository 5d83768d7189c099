// The database layer on SQL Server as it travels: statements and their values through the ODBC interface and
// FreeTDS to a TDS peer on loopback that records what arrives and answers from its script.

#include "Database.h"
#include "KeptWarnings.h"
#include "OdbcStatement.h"
#include "RowReader.h"
#include "Session.h"
#include "TdsPeer.h"
#include "TestDatabase.h"
#include "WidgetHelpers.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <optional>
#include <thread>

class TstDatabaseWire : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void textParametersArriveAsNvarchar_data();
    void textParametersArriveAsNvarchar();
    void parametersArriveTyped_data();
    void parametersArriveTyped();
    void valuesReadAsQtGivesThem();
    void valuesReadBackWhole_data();
    void valuesReadBackWhole();
    void floatsReadAsDoubles_data();
    void floatsReadAsDoubles();
    void resultsNotReadAreAnError_data();
    void resultsNotReadAreAnError();
    void failedFetchRollsBack_data();
    void failedFetchRollsBack();
    void rowsReadToTheEndFreeTheConnection();
    void statementOutlivesItsConnection();
    void statementOfAClosedGenerationRefuses();
    void firstRowOfAClosedGenerationEndsQuietly();
    void lostConnectionSaidAndReopened_data();
    void lostConnectionSaidAndReopened();
    void reopenThatFailsSaysLost();
    void noReopenUnderAStatementWithRows();
    void heldStatementEndsWithTheMessage_data();
    void heldStatementEndsWithTheMessage();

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

void TstDatabaseWire::cleanup()
{
    ResetSession();
    QSettings(QStringLiteral("TessoraMIS2011"), QStringLiteral("TessoraMIS2011")).remove(QStringLiteral("DBConfig"));
}

QSqlDatabase TstDatabaseWire::open(TdsPeer &peer)
{
    session().SharedConnection.open(
        peer.connectionString(QStringLiteral("wy_user"), QStringLiteral("s3cret"), QStringLiteral("物业管理")));
    return sharedDb();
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

void TstDatabaseWire::parametersArriveTyped_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("declared"); // as the statement declares the parameter (its start)
    QTest::addColumn<QVariant>("arrives"); // as the peer decodes it: a text, number, bool, hex of bytes, or Null
    const QString longText = QString(4001, QChar(u'票'));
    QTest::newRow("text") << QVariant(QStringLiteral("在库")) << "nvarchar(4000)" << QVariant(QStringLiteral("在库"));
    QTest::newRow("text longer than 4000") << QVariant(longText) << "nvarchar(max)" << QVariant(longText);
    QTest::newRow("double") << QVariant(1234.5678) << "float" << QVariant(1234.5678);
    QTest::newRow("double, no short decimal") << QVariant(0.1 + 0.2) << "float" << QVariant(0.1 + 0.2);
    QTest::newRow("double, large") << QVariant(-9.87654321e300) << "float" << QVariant(-9.87654321e300);
    QTest::newRow("bool true") << QVariant(true) << "bit" << QVariant(true);
    QTest::newRow("bool false") << QVariant(false) << "bit" << QVariant(false);
    QTest::newRow("bigint") << QVariant(qlonglong(9000000000123LL)) << "bigint" << QVariant(qlonglong(9000000000123LL));
    QTest::newRow("bigint, negative") << QVariant(qlonglong(-9000000000123LL)) << "bigint"
                                      << QVariant(qlonglong(-9000000000123LL));
    QTest::newRow("int") << QVariant(-12) << "int" << QVariant(qlonglong(-12));
    QTest::newRow("binary") << QVariant(QByteArray::fromHex("00ff10e7a5a8")) << "varbinary(8000)"
                            << QVariant(QStringLiteral("00ff10e7a5a8"));
    QTest::newRow("binary, empty") << QVariant(QByteArray("")) << "varbinary(8000)" << QVariant(QString(""));
    QTest::newRow("binary, Null") << QVariant(QMetaType::fromType<QByteArray>()) << "varbinary" << QVariant();
    QTest::newRow("double, Null") << QVariant(QMetaType::fromType<double>()) << "float" << QVariant();
    QTest::newRow("date-time") << QVariant(QDateTime(QDate(2026, 1, 31), QTime(8, 30, 5, 120))) << "datetime"
                               << QVariant(QStringLiteral("2026-01-31 08:30:05.120"));
}

// Each kind of value goes with its own type and arrives as it was: a double as a float (never as its text), a bool as a
// bit, a long whole number as a bigint, bytes as a binary.
void TstDatabaseWire::parametersArriveTyped()
{
    QFETCH(QVariant, value);
    QFETCH(QString, declared);
    QFETCH(QVariant, arrives);
    TdsPeer peer;
    TdsPeer::Answer insert;
    insert.match = QStringLiteral("INSERT INTO 票据日志");
    insert.rowCount = 1;
    peer.answer(insert);
    QVERIFY2(peer.start(), qPrintable(peer.error()));
    const QSqlDatabase db = open(peer);
    try {
        SqlQuery(db).exec(QStringLiteral("INSERT INTO 票据日志 (值) VALUES (?)"), {value});
    } catch (const DbError &e) {
        QFAIL(qPrintable(e.description()));
    }
    QVERIFY(!peer.rpcs().isEmpty());
    const QJsonObject p = parameter(peer.rpcs().last(), QStringLiteral("@P1"));
    const QString said = QJsonDocument(p).toJson(QJsonDocument::Compact);
    QVERIFY2(p.value("declared").toString().startsWith(declared, Qt::CaseInsensitive), qPrintable(said));
    const QJsonValue got = p.value("value");
    switch (arrives.typeId()) {
    case QMetaType::UnknownType: QVERIFY2(got.isNull(), qPrintable(said)); break;
    case QMetaType::QString: QVERIFY2(got.isString() && got.toString() == arrives.toString(), qPrintable(said)); break;
    case QMetaType::Bool: QVERIFY2(got.isBool() && got.toBool() == arrives.toBool(), qPrintable(said)); break;
    case QMetaType::Double: QVERIFY2(got.isDouble() && got.toDouble() == arrives.toDouble(), qPrintable(said)); break;
    default: QVERIFY2(got.isDouble() && got.toInteger() == arrives.toLongLong(), qPrintable(said)); break;
    }
}

// The values come back as Qt's driver gave them with exact numbers: texts (Chinese intact), whole numbers, bits,
// date-times, decimals and money as their texts, Nulls as Nulls.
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
    QCOMPARE(q.value(1).toInt(), 3);
    QVERIFY(Db::toBool(q.value(2)));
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
    QVERIFY(!Db::toBool(q.value(2)));
    QVERIFY(q.value(3).isNull());
    QCOMPARE(q.text(6), QStringLiteral("x"));
    QVERIFY(!q.next());
}

void TstDatabaseWire::valuesReadBackWhole_data()
{
    QTest::addColumn<QString>("type");      // of the column, as the peer sends it
    QTest::addColumn<QVariant>("sent");     // the value the peer sends (its script's form)
    QTest::addColumn<QVariant>("expected"); // what the program reads: a text, a date-time, a double (compared exactly)
    // Longer than one piece of the read (2047 characters and its end), a surrogate pair across each place a piece can
    // end, Chinese after it.
    QString longText = QString(2046, QChar(u'a')) + QStringLiteral("𠀀") + QString(2045, QChar(u'票'))
                       + QStringLiteral("𠀁𠀂") + QString(1200, QChar(u'据')) + QStringLiteral("尾");
    QTest::newRow("nvarchar(max), long") << "nvarchar(max)" << QVariant(longText) << QVariant(longText);
    const QString pairs = QString(1000, QChar(u'x')) + QStringLiteral("𠀀").repeated(2000);
    QTest::newRow("nvarchar(max), pairs only") << "nvarchar(max)" << QVariant(pairs) << QVariant(pairs);
    QTest::newRow("nvarchar(max), Null") << "nvarchar(max)" << QVariant() << QVariant();
    QTest::newRow("nvarchar, 4000") << "nvarchar" << QVariant(QString(4000, QChar(u'票')))
                                    << QVariant(QString(4000, QChar(u'票')));
    QTest::newRow("varchar, GBK") << "varchar" << QVariant(QStringLiteral("票据管理处甲乙，（１）"))
                                  << QVariant(QStringLiteral("票据管理处甲乙，（１）"));
    QTest::newRow("varchar, long GBK") << "varchar" << QVariant(QString(3000, QChar(u'收')))
                                       << QVariant(QString(3000, QChar(u'收')));
    QTest::newRow("decimal(19,4), beyond a double")
        << "decimal(19,4)" << QVariant(QStringLiteral("123456789012345.6789"))
        << QVariant(QStringLiteral("123456789012345.6789"));
    QTest::newRow("decimal(19,2), negative")
        << "decimal(19,2)" << QVariant(QStringLiteral("-0.05")) << QVariant(QStringLiteral("-0.05"));
    QTest::newRow("money, largest") << "money" << QVariant(QStringLiteral("922337203685477.5807"))
                                    << QVariant(QStringLiteral("922337203685477.5807"));
    QTest::newRow("money, negative") << "money" << QVariant(QStringLiteral("-7.25"))
                                     << QVariant(QStringLiteral("-7.2500"));
    QTest::newRow("float") << "float" << QVariant(0.1 + 0.2) << QVariant(0.1 + 0.2);
    QTest::newRow("float, large") << "float" << QVariant(-9.87654321e300) << QVariant(-9.87654321e300);
    QTest::newRow("datetime, milliseconds") << "datetime" << QVariant(QStringLiteral("2026-01-31 08:30:05.127"))
                                            << QVariant(QDateTime(QDate(2026, 1, 31), QTime(8, 30, 5, 127)));
    QTest::newRow("datetime, end of a day") << "datetime" << QVariant(QStringLiteral("2025-12-31 23:59:59.997"))
                                            << QVariant(QDateTime(QDate(2025, 12, 31), QTime(23, 59, 59, 997)));
}

// What the server sends comes back whole and exact: long texts past the first piece read, texts of a GBK column,
// decimals and money as their exact texts, floats to the last bit, date-times to the millisecond.
void TstDatabaseWire::valuesReadBackWhole()
{
    QFETCH(QString, type);
    QFETCH(QVariant, sent);
    QFETCH(QVariant, expected);
    TdsPeer peer;
    TdsPeer::Answer select;
    select.match = QStringLiteral("SELECT 值");
    select.columns = {{QStringLiteral("值"), type}, {QStringLiteral("后"), QStringLiteral("int")}};
    select.rows = {{sent, 7}};
    peer.answer(select);
    QVERIFY2(peer.start(), qPrintable(peer.error()));
    const QSqlDatabase db = open(peer);
    try {
        SqlQuery q(db, QStringLiteral("SELECT 值, 后 FROM 票据日志"));
        q.exec();
        QVERIFY(q.next());
        const QVariant v = q.value(0);
        switch (expected.typeId()) {
        case QMetaType::UnknownType: QVERIFY(v.isNull()); break;
        case QMetaType::QDateTime: QCOMPARE(v.toDateTime(), expected.toDateTime()); break;
        case QMetaType::Double: {
            bool ok = false;
            const double d = v.toString().toDouble(&ok);
            QVERIFY2(ok && d == expected.toDouble(), qPrintable(v.toString()));
            break;
        }
        default: QCOMPARE(v.toString().size(), expected.toString().size()); QCOMPARE(v.toString(), expected.toString());
        }
        QCOMPARE(q.value(1).toInt(), 7); // the column after it is read from where the value ended
        QVERIFY(!q.next());
    } catch (const DbError &e) {
        QFAIL(qPrintable(e.description()));
    }
}

void TstDatabaseWire::floatsReadAsDoubles_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<double>("sent");
    QTest::addColumn<QString>("text"); // the shortest text that reads back as the same value
    QTest::newRow("float 0.1") << "float" << 0.1 << "0.1";
    QTest::newRow("float 0.1 + 0.2") << "float" << 0.1 + 0.2 << "0.30000000000000004";
    QTest::newRow("float, whole") << "float" << 100.0 << "100";
    QTest::newRow("float, negative") << "float" << -2.5 << "-2.5";
    QTest::newRow("float, large") << "float" << -9.87654321e300 << "-9.87654321e+300";
    // A real (single precision) reads as the double of its shortest text, not its nine digits (0.100000001).
    QTest::newRow("real 0.1") << "real" << 0.1 << "0.1";
    QTest::newRow("real 1234.5678") << "real" << 1234.5678 << "1234.5677";
    QTest::newRow("real, whole") << "real" << 100.0 << "100";
    QTest::newRow("real, negative") << "real" << -2.5 << "-2.5";
    QTest::newRow("real, small") << "real" << 1.0e-7 << "1e-07";
}

// A floating-point column reads as a double, as on the embedded database, and its text is the shortest that reads back
// the same (not the seventeen digits of 0.10000000000000001).
void TstDatabaseWire::floatsReadAsDoubles()
{
    QFETCH(QString, type);
    QFETCH(double, sent);
    QFETCH(QString, text);
    TdsPeer peer;
    TdsPeer::Answer select;
    select.match = QStringLiteral("SELECT 值");
    select.columns = {{QStringLiteral("值"), type}, {QStringLiteral("空"), type}};
    select.rows = {{sent, QVariant()}};
    peer.answer(select);
    QVERIFY2(peer.start(), qPrintable(peer.error()));
    const QSqlDatabase db = open(peer);
    try {
        SqlQuery q(db, QStringLiteral("SELECT 值, 空 FROM 票据日志"));
        q.exec();
        QVERIFY(q.next());
        QCOMPARE(q.value(0).typeId(), QMetaType::Double);
        QCOMPARE(q.value(0).toDouble(), text.toDouble());
        QCOMPARE(q.text(0), text);
        QVERIFY(q.value(1).isNull());
        QCOMPARE(q.text(1), QString());
        QVERIFY(!q.next());
    } catch (const DbError &e) {
        QFAIL(qPrintable(e.description()));
    }
}

void TstDatabaseWire::resultsNotReadAreAnError_data()
{
    QTest::addColumn<bool>("rows");     // the statement's first result has rows (else a count)
    QTest::addColumn<bool>("moreRows"); // what follows has rows (else a count)
    QTest::addColumn<bool>("refused");
    QTest::newRow("rows, then rows") << true << true << true;
    QTest::newRow("rows, then a count") << true << false << false;
    QTest::newRow("count, then a count") << false << false << false;
}

// A result set that follows the one the program reads is an error, never dropped; a count that follows (a trigger's)
// is not.
void TstDatabaseWire::resultsNotReadAreAnError()
{
    QFETCH(bool, rows);
    QFETCH(bool, moreRows);
    QFETCH(bool, refused);
    TdsPeer peer;
    TdsPeer::Answer answer;
    answer.match = QStringLiteral("票据");
    TdsPeer::Answer following;
    for (TdsPeer::Answer *a : {&answer, &following}) {
        if (a == &answer ? rows : moreRows) {
            a->columns = {{QStringLiteral("票据编号"), QStringLiteral("nvarchar")}};
            a->rows = {{QStringLiteral("0001")}, {QStringLiteral("0002")}};
        } else {
            a->rowCount = 2;
        }
    }
    answer.more = {following};
    peer.answer(answer);
    QVERIFY2(peer.start(), qPrintable(peer.error()));
    const QSqlDatabase db = open(peer);
    QStringList read;
    try {
        SqlQuery q(db, rows ? QStringLiteral("SELECT 票据编号 FROM 票据") : QStringLiteral("UPDATE 票据 SET 状态 = ?"));
        if (!rows)
            q.bind(QStringLiteral("在库"));
        q.exec();
        while (q.next())
            read << q.text(0);
        QVERIFY2(!refused, "the rows that followed were dropped");
    } catch (const DbError &e) {
        QVERIFY2(refused, qPrintable(e.description()));
    }
    if (rows)
        QCOMPARE(read, (QStringList{"0001", "0002"}));
    // The connection serves the next statement either way.
    try {
        SqlQuery(db).exec(QStringLiteral("DELETE FROM 票据日志"));
    } catch (const DbError &e) {
        QFAIL(qPrintable(e.description()));
    }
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

// A statement still held when the shared connection is let go (the next login) goes on with the connection it was made
// on, which is closed and removed when the statement ends: Qt never says the connection is still in use, nor deletes
// its driver under the statement. After a loss the same connection is opened again, and a statement held across it
// runs on the new one.
void TstDatabaseWire::statementOutlivesItsConnection()
{
    TdsPeer peer;
    TdsPeer::Answer select;
    select.match = QStringLiteral("SELECT 票据编号");
    select.columns = {{"票据编号", "nvarchar"}};
    select.rows = {{QStringLiteral("0001")}, {QStringLiteral("0002")}};
    peer.answer(select);
    QVERIFY2(peer.start(), qPrintable(peer.error()));
    const KeptWarnings warnings;
    const QString sql = QStringLiteral("SELECT 票据编号 FROM 票据");
    auto old = std::make_unique<SqlQuery>(open(peer), sql);
    const QString oldName = sharedDb().connectionName();
    try {
        old->exec();
        QVERIFY(old->next());
        const QSqlDatabase db = open(peer);
        QVERIFY(db.connectionName() != oldName);
        QVERIFY(old->next());
        QCOMPARE(old->text(0), QStringLiteral("0002"));
        QVERIFY(!old->next());
        QVERIFY(QSqlDatabase::connectionNames().contains(oldName));
        old.reset();
        QVERIFY(!QSqlDatabase::connectionNames().contains(oldName));

        SqlQuery held(db, sql);
        held.exec();
        QVERIFY(held.first());
        QCOMPARE(held.text(0), QStringLiteral("0001"));
        Db::markConnectionLost(db);
        const qsizetype logins = peer.events(QStringLiteral("login")).size();
        QVERIFY(sharedDb().isOpen());
        QCOMPARE(sharedDb().connectionName(), db.connectionName());
        QCOMPARE(peer.events(QStringLiteral("login")).size(), logins + 1);
        held.exec(sql);
        QStringList read;
        while (held.next())
            read << held.text(0);
        QCOMPARE(read, (QStringList{QStringLiteral("0001"), QStringLiteral("0002")}));
    } catch (const DbError &e) {
        QFAIL(qPrintable(e.description()));
    }
    const QStringList inUse = KeptWarnings::containing(QStringLiteral("still in use"));
    QVERIFY2(inUse.isEmpty(), qPrintable(inUse.join(QLatin1Char('\n'))));
}

// The connection a statement was made on is closed and opened again on the same connection object, where the new
// connection's handle (and the new statement's) often has the old one's address: the old statement refuses to run and
// goes without touching what the new connection made.
void TstDatabaseWire::statementOfAClosedGenerationRefuses()
{
    TdsPeer peer;
    TdsPeer::Answer select;
    select.match = QStringLiteral("SELECT");
    select.columns = {{"票据编号", "nvarchar"}};
    select.rows = {{QStringLiteral("0001")}, {QStringLiteral("0002")}};
    peer.answer(select);
    QVERIFY2(peer.start(), qPrintable(peer.error()));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), QStringLiteral("generations"));
        db.setDatabaseName(
            translateConnectionString(
                peer.connectionString(QStringLiteral("wy_user"), QStringLiteral("s3cret"), QStringLiteral("物业")),
                UserSettings::freeTdsOptions())
                .databaseName);
        QVERIFY(Db::openConnection(db));
        for (int round = 0; round < 29; ++round) {
            auto old = std::make_unique<SqlQuery>(db, QStringLiteral("SELECT 票据编号 FROM 票据 -- old"));
            old->exec();
            QVERIFY(old->next());
            Db::closeConnection(db);
            QVERIFY(Db::openConnection(db));
            SqlQuery fresh(db, QStringLiteral("SELECT 票据编号 FROM 票据 -- new"));
            const qsizetype before = peer.statements().filter(QStringLiteral("-- old")).size();
            QVERIFY_THROWS_EXCEPTION(DbError, old->exec());
            QVERIFY_THROWS_EXCEPTION(DbError, old->next());
            old.reset();
            QCOMPARE(peer.statements().filter(QStringLiteral("-- old")).size(), before);
            fresh.exec();
            QStringList all;
            while (fresh.next())
                all << fresh.text(0);
            QCOMPARE(all, (QStringList{"0001", "0002"}));
        }
        Db::closeConnection(db);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("generations"));
}

// The same for the end of a first row (SqlQuery::first): the statement of a closed connection refuses to fetch, and the
// new connection's statement, which often has the old one's handle, keeps its rows.
void TstDatabaseWire::firstRowOfAClosedGenerationEndsQuietly()
{
    TdsPeer peer;
    TdsPeer::Answer select;
    select.match = QStringLiteral("SELECT");
    select.columns = {{"票据编号", "nvarchar"}};
    select.rows = {{QStringLiteral("0001")}, {QStringLiteral("0002")}};
    peer.answer(select);
    QVERIFY2(peer.start(), qPrintable(peer.error()));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), QStringLiteral("generations"));
        db.setDatabaseName(
            translateConnectionString(
                peer.connectionString(QStringLiteral("wy_user"), QStringLiteral("s3cret"), QStringLiteral("物业")),
                UserSettings::freeTdsOptions())
                .databaseName);
        QVERIFY(Db::openConnection(db));
        for (int round = 0; round < 29; ++round) {
            auto old = std::make_unique<OdbcStatement>(db);
            old->prepare(QStringLiteral("SELECT 票据编号 FROM 票据 -- old"));
            old->exec();
            QVERIFY(old->next());
            Db::closeConnection(db);
            QVERIFY(Db::openConnection(db));
            OdbcStatement fresh(db);
            fresh.prepare(QStringLiteral("SELECT 票据编号 FROM 票据 -- new"));
            fresh.exec();
            // Refused by the statement itself, before anything reaches the driver (which might take the new
            // statement's handle for the old one's).
            QString refused;
            try {
                old->finishAfterFirst();
            } catch (const DbError &e) {
                refused = e.description();
            }
            QCOMPARE(refused, QStringLiteral("数据库连接未打开"));
            old.reset();
            QStringList all;
            while (fresh.next())
                all << fresh.value(0).toString();
            QCOMPARE(all, (QStringList{"0001", "0002"}));
            QCOMPARE(OdbcStatement::openStatements(db), 0);
        }
        Db::closeConnection(db);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("generations"));
}

void TstDatabaseWire::lostConnectionSaidAndReopened_data()
{
    QTest::addColumn<int>("reader");
    QTest::addColumn<int>("afterRows");    // rows the peer sends before it closes the socket; -1: it answers the read
    QTest::addColumn<bool>("transaction"); // the read is inside a writing transaction, after a write
    QTest::addColumn<bool>("write");       // the statement the peer goes away at is a write (else the read)
    QTest::addColumn<bool>("atCommit");    // the peer goes away when the commit arrives
    QTest::newRow("before the rows") << int(Reader::Next) << 0 << false << false << false;
    QTest::newRow("after rows") << int(Reader::Next) << 2 << false << false << false;
    QTest::newRow("first(), before the row") << int(Reader::First) << 0 << false << false << false;
    QTest::newRow("list, after rows") << int(Reader::List) << 2 << false << false << false;
    QTest::newRow("transaction, before the rows") << int(Reader::Next) << 0 << true << false << false;
    QTest::newRow("transaction, after rows") << int(Reader::Next) << 2 << true << false << false;
    QTest::newRow("transaction, list after rows") << int(Reader::List) << 2 << true << false << false;
    QTest::newRow("transaction, at a write") << int(Reader::Next) << -1 << true << true << false;
    QTest::newRow("transaction, at the commit") << int(Reader::Next) << -1 << true << false << true;
    QTest::newRow("transaction, list, at the commit") << int(Reader::List) << -1 << true << false << true;
    QTest::newRow("transaction, first(), at the commit") << int(Reader::First) << -1 << true << false << true;
}

// The server goes away (its socket closed) before or after some rows, inside a writing transaction or not: the clerk
// reads the Chinese message, nothing is committed or reported saved, and the next operation opens a new connection
// (a new login arrives) and works.
void TstDatabaseWire::lostConnectionSaidAndReopened()
{
    QFETCH(int, reader);
    QFETCH(int, afterRows);
    QFETCH(bool, transaction);
    QFETCH(bool, write);
    QFETCH(bool, atCommit);
    TdsPeer peer;
    TdsPeer::Answer select;
    select.match = QStringLiteral("SELECT 票据编号 FROM 票据");
    select.columns = {{"票据编号", "nvarchar"}};
    select.rows = {{QStringLiteral("0001")}, {QStringLiteral("0002")}, {QStringLiteral("0003")}};
    select.disconnectAfterRows = afterRows;
    peer.answer(select);
    TdsPeer::Answer insert;
    insert.match = QStringLiteral("INSERT INTO 票据 ");
    insert.rowCount = 1;
    if (write)
        insert.disconnectAfterRows = 0;
    peer.answer(insert);
    TdsPeer::Answer log;
    log.match = QStringLiteral("INSERT INTO 票据日志");
    log.rowCount = 1;
    peer.answer(log);
    if (atCommit)
        peer.disconnectAtTransaction(QStringLiteral("commit"));
    QVERIFY2(peer.start(), qPrintable(peer.error()));
    open(peer);
    QCOMPARE(peer.events(QStringLiteral("login")).size(), 1);

    // The operation as a window runs it: the shared connection, a transaction around the writes.
    bool saved = false;
    QStringList read;
    QString said;
    QString numbered; // as the windows that show a number say it
    try {
        const QSqlDatabase db = sharedDb();
        std::optional<Transaction> tx;
        if (transaction) {
            tx.emplace(db);
            SqlQuery(db).exec(QStringLiteral("INSERT INTO 票据日志 (说明) VALUES (?)"), {QStringLiteral("开始")});
        }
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
        if (tx)
            tx->commit();
        saved = true;
    } catch (const DbError &e) {
        said = e.description();
        numbered = NumberedDbErrorText(e);
    }
    QVERIFY2(!saved, qPrintable(read.join(',')));
    QCOMPARE(numbered, said); // the program's own text, no driver's number before it
    QVERIFY2(!peer.events(QStringLiteral("closed")).isEmpty(), "the peer did not close the socket");
    if (atCommit) {
        // The commit went out, and whether the server made it cannot be known: the clerk is told so.
        QCOMPARE(said, DbText::ConnectionLostAtCommit);
    } else {
        QCOMPARE(said, DbText::ConnectionLost);
        QVERIFY(said.startsWith(QStringLiteral("与数据库服务器的连接已断开，本次操作没有保存")));
        QVERIFY(!transactionRequests(peer).contains(QStringLiteral("commit")));
    }
    QVERIFY(!session().SharedConnection.isOpen()); // it no longer says it is open

    // The next operation: a new connection, the statement answered this time.
    try {
        SqlQuery q(sharedDb(), QStringLiteral("SELECT 票据编号 FROM 票据 WHERE 状态 = ?"));
        q.bind(QStringLiteral("在库")).exec();
        QStringList all;
        while (q.next())
            all << q.text(0);
        QCOMPARE(all, (QStringList{"0001", "0002", "0003"}));
        Transaction tx(sharedDb());
        SqlQuery(sharedDb())
            .exec(QStringLiteral("INSERT INTO 票据 (入库单编号, 票据编号) VALUES ('B3', ?)"), {QStringLiteral("0001")});
        tx.commit();
    } catch (const DbError &e) {
        QFAIL(qPrintable(e.description()));
    }
    QCOMPARE(peer.events(QStringLiteral("login")).size(), 2);
    const auto logins = peer.events(QStringLiteral("login"));
    for (const char *field : {"user", "password", "database"})
        QCOMPARE(logins.at(1).value(QLatin1String(field)), logins.at(0).value(QLatin1String(field)));
    QVERIFY(session().SharedConnection.isOpen());
    QCOMPARE(transactionRequests(peer).count(QStringLiteral("commit")), atCommit ? 2 : 1);
    // The new connection has its lock wait too.
    QCOMPARE(peer.statements().filter(QStringLiteral("batch: SET LOCK_TIMEOUT 30000")).size(), 2);
}

// The server is still away when the next operation comes: the reopen fails, and the operation says the connection
// was lost and why the program could not connect again (nothing run).
void TstDatabaseWire::reopenThatFailsSaysLost()
{
    auto peer = std::make_unique<TdsPeer>();
    TdsPeer::Answer select;
    select.match = QStringLiteral("SELECT");
    select.columns = {{"票据编号", "nvarchar"}};
    select.rows = {{QStringLiteral("0001")}};
    select.disconnectAfterRows = 0;
    peer->answer(select);
    QVERIFY2(peer->start(), qPrintable(peer->error()));
    open(*peer);
    QVERIFY_THROWS_EXCEPTION(DbError, SqlQuery(sharedDb(), QStringLiteral("SELECT 1")).exec());
    peer.reset(); // the server is gone
    for (int operation = 0; operation < 2; ++operation) {
        try {
            Transaction tx(sharedDb());
            SqlQuery(sharedDb()).exec(QStringLiteral("INSERT INTO 票据日志 (说明) VALUES (?)"), {QStringLiteral("x")});
            tx.commit();
            QFAIL("saved without a server");
        } catch (const DbError &e) {
            // Lost, with why the program could not connect again (nothing listens at the server's address).
            QVERIFY2(e.isConnectionLost() && e.description().contains(QLatin1String("Unable to connect")),
                     qPrintable(e.description()));
            QCOMPARE(NumberedDbErrorText(e), e.description());
        }
        QVERIFY(!session().SharedConnection.isOpen());
    }
}

// The shared connection is held for lost while a statement of it still has rows to read: it is not opened anew under
// that statement (which would go with the old connection); once the statement has ended, the next operation reopens.
void TstDatabaseWire::noReopenUnderAStatementWithRows()
{
    TdsPeer peer;
    TdsPeer::Answer select;
    select.match = QStringLiteral("SELECT 票据编号");
    select.columns = {{"票据编号", "nvarchar"}};
    select.rows = {{QStringLiteral("0001")}, {QStringLiteral("0002")}};
    peer.answer(select);
    QVERIFY2(peer.start(), qPrintable(peer.error()));
    const QSqlDatabase db = open(peer);
    try {
        SqlQuery q(db, QStringLiteral("SELECT 票据编号 FROM 票据"));
        q.exec();
        QVERIFY(q.next());
        Db::markConnectionLost(db);
        QCOMPARE(sharedDb().connectionName(), db.connectionName());
        QCOMPARE(peer.events(QStringLiteral("login")).size(), 1);
        QVERIFY(q.next());
        QCOMPARE(q.text(0), QStringLiteral("0002"));
        QVERIFY(!q.next());
    } catch (const DbError &e) {
        QFAIL(qPrintable(e.description()));
    }
    // The next operation opens the same connection again.
    QCOMPARE(sharedDb().connectionName(), db.connectionName());
    QCOMPARE(peer.events(QStringLiteral("login")).size(), 2);
    QVERIFY(session().SharedConnection.isOpen());
}

namespace {
enum class Held { Read, List, Write };
} // namespace

void TstDatabaseWire::heldStatementEndsWithTheMessage_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<bool>("slow"); // the server answers late (and takes the cancel) rather than never
    QTest::newRow("read, never answered") << int(Held::Read) << false;
    QTest::newRow("list, never answered") << int(Held::List) << false;
    QTest::newRow("write in a transaction, never answered") << int(Held::Write) << false;
    QTest::newRow("read, answered too late") << int(Held::Read) << true;
    QTest::newRow("write in a transaction, answered too late") << int(Held::Write) << true;
}

// The server takes a statement and never answers it (or answers only after the statement time-out): the operation
// ends after at most twice the time-out, under the wait cursor, with the Chinese message; nothing is committed, and
// the next operation works on a new connection. The time-out is the setting's (short here).
void TstDatabaseWire::heldStatementEndsWithTheMessage()
{
    QFETCH(int, operation);
    QFETCH(bool, slow);
    constexpr int timeout = 2;
    TdsPeer peer;
    TdsPeer::Answer select;
    select.match = QStringLiteral("SELECT 票据编号 FROM 票据");
    select.columns = {{"票据编号", "nvarchar"}};
    select.rows = {{QStringLiteral("0001")}, {QStringLiteral("0002")}};
    TdsPeer::Answer insert;
    insert.match = QStringLiteral("INSERT INTO 票据 ");
    insert.rowCount = 1;
    TdsPeer::Answer &held = Held(operation) == Held::Write ? insert : select;
    if (slow)
        held.delaySeconds = timeout * 1.5;
    else
        held.holdTimes = 1;
    TdsPeer::Answer log;
    log.match = QStringLiteral("INSERT INTO 票据日志");
    log.rowCount = 1;
    for (const TdsPeer::Answer &a : {select, insert, log})
        peer.answer(a);
    QVERIFY2(peer.start(), qPrintable(peer.error()));
    {
        QSettings s(QStringLiteral("TessoraMIS2011"), QStringLiteral("TessoraMIS2011"));
        s.setValue(QStringLiteral("DBConfig/QueryTimeout"), timeout);
    }
    open(peer);
    const QString heldText = Held(operation) == Held::Write ? QStringLiteral("INSERT INTO 票据 ") : select.match;

    // The cursor is looked at from another thread once the statement has reached the server: the interface thread
    // is the one that waits.
    std::atomic<int> shape{-1};
    std::atomic<bool> stop{false};
    std::thread watcher([&] {
        while (!stop && peer.statements().filter(heldText).isEmpty())
            QThread::msleep(20);
        if (!stop) {
            const QCursor *cursor = QGuiApplication::overrideCursor();
            shape = cursor ? int(cursor->shape()) : int(Qt::ArrowCursor);
        }
    });
    QString said;
    QString numbered;
    bool saved = false;
    QElapsedTimer waited;
    waited.start();
    try {
        const QSqlDatabase db = sharedDb();
        switch (Held(operation)) {
        case Held::Read: {
            SqlQuery q(db, QStringLiteral("SELECT 票据编号 FROM 票据 WHERE 状态 = ?"));
            q.bind(QStringLiteral("在库")).exec();
            while (q.next()) {
            }
            break;
        }
        case Held::List: {
            RowReader r(db, QStringLiteral("SELECT 票据编号 FROM 票据 WHERE 状态 = ?"));
            r.bind(QStringLiteral("在库"));
            r.exec();
            while (r.next()) {
            }
            break;
        }
        case Held::Write: {
            Transaction tx(db);
            SqlQuery(db).exec(QStringLiteral("INSERT INTO 票据日志 (说明) VALUES (?)"), {QStringLiteral("开始")});
            SqlQuery(db).exec(QStringLiteral("INSERT INTO 票据 (入库单编号, 票据编号) VALUES (?, ?)"),
                              {QStringLiteral("B1"), QStringLiteral("0001")});
            tx.commit();
            saved = true;
            break;
        }
        }
    } catch (const DbError &e) {
        said = e.description();
        numbered = NumberedDbErrorText(e);
    }
    const qint64 ms = waited.elapsed();
    stop = true;
    watcher.join();
    qInfo("the held statement ended after %lld ms", ms);

    QVERIFY(!saved);
    QCOMPARE(said, DbText::ServerNoAnswer);
    QCOMPARE(numbered, said); // the program's own text, no driver's number before it
    QVERIFY2(ms < (2 * timeout + 10) * 1000, qPrintable(QString::number(ms)));
    QCOMPARE(shape.load(), int(Qt::WaitCursor));
    QVERIFY(!QGuiApplication::overrideCursor());
    QVERIFY(!transactionRequests(peer).contains(QStringLiteral("commit")));
    QVERIFY(!session().SharedConnection.isOpen());

    // The next operation opens a new connection and works.
    try {
        Transaction tx(sharedDb());
        SqlQuery(sharedDb()).exec(QStringLiteral("INSERT INTO 票据日志 (说明) VALUES (?)"), {QStringLiteral("再次")});
        tx.commit();
    } catch (const DbError &e) {
        QFAIL(qPrintable(e.description()));
    }
    QCOMPARE(peer.events(QStringLiteral("login")).size(), 2);
    QCOMPARE(transactionRequests(peer).count(QStringLiteral("commit")), 1);
}

QTEST_MAIN(TstDatabaseWire)
#include "tst_databasewire.moc"
