// The write-off on SQL Server as it travels: through the ODBC interface and FreeTDS to a TDS peer on loopback.

#include "Session.h"
#include "TdsPeer.h"
#include "TestDatabase.h"
#include "WriteOffExecution.h"

#include <QtTest>

class TstWriteOffWire : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup() { ResetSession(); }

    void recordNumberReadUnderLockInsideTheTransaction();
};

void TstWriteOffWire::initTestCase()
{
    UseIsolatedSettings();
    const QString missing = TdsPeer::missingDriver();
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing));
}

// The record's number is read (MAX of its prefix's serials, WITH (UPDLOCK, HOLDLOCK)) between the transaction's
// begin and its commit, so that a second workstation waits for this one; the number written is the one read there,
// not the window's stale proposal.
void TstWriteOffWire::recordNumberReadUnderLockInsideTheTransaction()
{
    TdsPeer peer;
    TdsPeer::Answer line;
    line.match = QStringLiteral("FROM 票据领用清单 l");
    line.columns = {{"ID", "int"}};
    line.rows = {{7}};
    peer.answer(line);
    TdsPeer::Answer recount; // a book of no bills, as the request shows it
    recount.match = QStringLiteral("SELECT b.份数");
    recount.columns = {{"份数", "int"}};
    recount.rows = {{0}};
    peer.answer(recount);
    TdsPeer::Answer maxSerial; // another workstation wrote HX00001 to HX00004 since the proposal
    maxSerial.match = QStringLiteral("SELECT MAX\\(流水号\\)");
    maxSerial.columns = {{"m", "int"}};
    maxSerial.rows = {{4}};
    peer.answer(maxSerial);
    TdsPeer::Answer exists;
    exists.match = QStringLiteral("SELECT 1 FROM 票据核销记录");
    exists.columns = {{"x", "int"}};
    peer.answer(exists);
    TdsPeer::Answer writes;
    writes.match = QStringLiteral("^\\s*(INSERT|UPDATE)");
    writes.rowCount = 1;
    peer.answer(writes);
    QVERIFY2(peer.start(), qPrintable(peer.error()));
    session().SharedConnection.open(
        peer.connectionString(QStringLiteral("wy_user"), QStringLiteral("s3cret"), QStringLiteral("物业管理")));

    WriteOffRequest r;
    r.groupId = 1;
    r.departmentCode = QStringLiteral("0101");
    r.date = QDate(2024, 6, 30);
    r.reason = QStringLiteral("已用完");
    r.operatorCode = QStringLiteral("E1");
    r.proposal.prefix = QStringLiteral("HX");
    r.proposal.serial = 1;
    r.numberBox = r.proposal.number();
    WriteOffBook book;
    book.bookNumber = QStringLiteral("B1");
    book.issueLineId = 7;
    r.books = {book};
    WriteOffResult result;
    try {
        result = ExecuteWriteOff(sharedDb(), r);
    } catch (const std::exception &e) {
        QFAIL(e.what());
    }
    QCOMPARE(result.number, QStringLiteral("HX00005"));

    // The wire in order: begin, the locked read, the record's insert with that number, commit.
    int begin = -1, lockedRead = -1, header = -1, commit = -1;
    const QList<QJsonObject> events = peer.events();
    for (int i = 0; i < events.size(); ++i) {
        const QJsonObject &e = events.at(i);
        const QString kind = e.value("event").toString();
        const QString text = e.value(kind == QLatin1String("batch") ? "text" : "statement").toString();
        if (kind == QLatin1String("transaction") && e.value("request").toString() == QLatin1String("begin")
            && begin < 0)
            begin = i;
        if (kind == QLatin1String("transaction") && e.value("request").toString() == QLatin1String("commit"))
            commit = i;
        if (text.contains(QStringLiteral("MAX(流水号)")) && text.contains(QLatin1String("UPDLOCK, HOLDLOCK")))
            lockedRead = i;
        if (text.contains(QStringLiteral("INSERT INTO 票据核销记录"))) {
            header = i;
            const QJsonArray values = e.value("values").toArray();
            QVERIFY(!values.isEmpty());
            QCOMPARE(values.first().toObject().value("value").toString(), QStringLiteral("HX00005"));
        }
    }
    QStringList seen; // what arrived, each shortened, for the failure's message
    for (const QJsonObject &e : events)
        seen << (e.value("event").toString() + QLatin1Char(' ') + e.value("request").toString()
                 + e.value("statement").toString() + e.value("text").toString())
                    .left(70);
    QVERIFY2(begin >= 0 && lockedRead > begin && header > lockedRead && commit > header, qPrintable(seen.join('\n')));
}

QTEST_MAIN(TstWriteOffWire)
#include "tst_writeoffwire.moc"
