// The hand-written statements the window benchmarks measure the program against list the same rows as the program:
// the write-off window's books of a department (with and without 已使用完) and the stock-in window's books of a
// type, on a small company with the cases that matter (books on two open lines, returned and written-off lines,
// another department, another group's type, custom layouts as types, a book issued twice, two records sharing the
// latest date). With BILLS_BIGDB naming the large generated database, also on the benchmarks' own conditions there.

#include "../writeoff/WriteOffFixture.h"
#include "BaselineConnections.h"
#include "Money.h"
#include "StockIn.h"
#include "WindowBaselines.h"
#include "WriteOffBooks.h"

#include <QFile>
#include <QtTest>

#include <memory>

using namespace WriteOffFixture;

class TstBenchBaselines : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void writeOff_data();
    void writeOff();
    void stockIn_data();
    void stockIn();

private:
    std::unique_ptr<TestDatabase> m_small;
    QString m_large;
};

namespace {

using Connections = BaselineConnections;

QString amount(const QVariant &v)
{
    return Money::fromVariant(v).format(2);
}

QString number(const QVariant &v)
{
    return QString::number(v.isNull() ? 0 : v.toLongLong());
}

QString text(const QVariant &v)
{
    return v.isNull() ? QString() : v.toString();
}

} // namespace

void TstBenchBaselines::initTestCase()
{
    m_small = std::make_unique<TestDatabase>();
    TestDatabase &t = *m_small;
    seedCompany(t);
    t.exec(QStringLiteral("INSERT INTO 收入凭证 (凭证编号, 审批日期, 审批同意) VALUES ('V1', '2024-03-07', 1),"
                          " ('V2', NULL, NULL), ('V3', '2024-03-08', 0)"));
    // Department 0101: a book with every kind of bill, used-up books of a bill type, of a code that is both a bill
    // type and a custom layout, and of a custom layout; a book on two open lines; a returned line; a written-off
    // line; another group's type. Department 0102 has an open line of one of the same books.
    exampleBook(t, QStringLiteral("B1"));
    t.exec(
        QStringLiteral("UPDATE 票据 SET 收款凭证编号 = 'V1' WHERE 入库单编号 = 'B1' AND 票据编号 IN ('0001', '0002')"));
    t.exec(QStringLiteral("UPDATE 票据 SET 收款凭证编号 = 'V2' WHERE 入库单编号 = 'B1' AND 票据编号 = '0003'"));
    t.exec(QStringLiteral("UPDATE 票据 SET 收款凭证编号 = 'V3' WHERE 入库单编号 = 'B1' AND 票据编号 = '0004'"));
    usedUpBook(t, QStringLiteral("B2"), 4);
    usedUpBook(t, QStringLiteral("B3"), 3);
    issueBook(t, QStringLiteral("C1"), QStringLiteral("C"), QStringLiteral("0101"), QStringLiteral("01"), 4);
    issueBills(t, QStringLiteral("C1"), 1, 4, QStringLiteral("5.00"));
    issueBook(t, QStringLiteral("Z1-1"), QStringLiteral("Z1"), QStringLiteral("0101"), QStringLiteral("01"), 2);
    issueBook(t, QStringLiteral("X1"), QStringLiteral("X"), QStringLiteral("0101"), QStringLiteral("01"), 2);
    const qint64 returned = usedUpBook(t, QStringLiteral("B4"), 2);
    t.exec(QStringLiteral("UPDATE 票据领用清单 SET 归还日期 = '2024-04-01 00:00:00' WHERE ID = ?"), {returned});
    const qint64 closed = usedUpBook(t, QStringLiteral("B5"), 2);
    t.exec(QStringLiteral("UPDATE 票据领用清单 SET 核销日期 = '2024-04-01 00:00:00' WHERE ID = ?"), {closed});
    t.exec(QStringLiteral("INSERT INTO 票据领用记录 (票据领用记录编号, 管理人ID, 领用日期, 领用部门代号) VALUES"
                          " ('PL-8', 1, '2024-04-01 00:00:00', '0101'), ('PL-9', 1, '2024-04-01 00:00:00', '0102')"));
    t.exec(QStringLiteral("INSERT INTO 票据领用清单 (领用记录编号, 入库单编号) VALUES ('PL-8', 'B2'), ('PL-9', 'B2'),"
                          " ('PL-8', 'B5')"));
    // Books of type A never issued, for the stock-in list.
    t.exec(
        QStringLiteral("INSERT INTO 票据入库单 (入库单编号, 管理人ID, 票据类型编号, 份数, 起始编号, 终止编号, 入库时间,"
                       " 状态) VALUES ('A10', 1, 'A', 2, '01', '02', '2024-01-03 00:00:00', '在库'),"
                       " ('A9', 1, 'A', 2, '03', '04', '2024-01-04 10:30:00', '在库')"));
    t.exec(QStringLiteral("INSERT INTO 票据 (入库单编号, 票据编号) VALUES ('A10', '01'), ('A10', '02')"));
    m_large = qEnvironmentVariable("BILLS_BIGDB");
    if (!m_large.isEmpty() && !QFile::exists(m_large))
        m_large.clear();
}

void TstBenchBaselines::writeOff_data()
{
    QTest::addColumn<bool>("large");
    QTest::addColumn<bool>("usedUpOnly");
    QTest::newRow("small, all") << false << false;
    QTest::newRow("small, used up") << false << true;
    QTest::newRow("large, all") << true << false;
    QTest::newRow("large, used up") << true << true;
}

void TstBenchBaselines::writeOff()
{
    QFETCH(bool, large);
    QFETCH(bool, usedUpOnly);
    if (large && m_large.isEmpty())
        QSKIP("BILLS_BIGDB names no large database");
    Connections c(large ? m_large : m_small->path());
    const QByteArray department = large ? WindowBaselines::kWriteOffDepartment : QByteArray("0101");
    WriteOffBookFilter f;
    f.groupId = 1;
    f.departmentCode = QString::fromUtf8(department);
    f.usedUpOnly = usedUpOnly;
    QStringList program;
    for (const WriteOffBook &b : QueryWriteOffBooks(c.db, f))
        program << QStringList{QString::number(b.issueLineId),
                               b.bookNumber,
                               b.typeCode,
                               b.typeName,
                               b.issueDate.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                               b.firstNumber,
                               b.lastNumber,
                               QString::number(b.billCount),
                               QString::number(b.issued),
                               QString::number(b.voided),
                               QString::number(b.unused),
                               b.issuedAmount.format(2),
                               QString::number(b.unpaid),
                               b.unpaidAmount.format(2),
                               QString::number(b.writtenOff),
                               QString::number(b.approvedVouchers)}
                       .join(u'|');
    QString error;
    const auto rows =
        WindowBaselines::readRows(c.raw, WindowBaselines::writeOffSql(usedUpOnly), {department, "1"}, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QStringList hand;
    for (const QVariantList &r : rows)
        hand << QStringList{number(r[0]),  text(r[1]),    text(r[2]),    text(r[3]),   text(r[4]),    text(r[5]),
                            text(r[6]),    number(r[7]),  number(r[8]),  number(r[9]), number(r[10]), amount(r[11]),
                            number(r[12]), amount(r[13]), number(r[14]), number(r[15])}
                    .join(u'|');
    QVERIFY(!program.isEmpty());
    QCOMPARE(hand, program);
    if (!large)
        QCOMPARE(program.size(), usedUpOnly ? 5 : 7); // B2 twice, B5 on its new line; B1 and Z1-1 not used up
}

void TstBenchBaselines::stockIn_data()
{
    QTest::addColumn<bool>("large");
    QTest::newRow("small") << false;
    QTest::newRow("large") << true;
}

void TstBenchBaselines::stockIn()
{
    QFETCH(bool, large);
    if (large && m_large.isEmpty())
        QSKIP("BILLS_BIGDB names no large database");
    Connections c(large ? m_large : m_small->path());
    const QByteArray type = large ? WindowBaselines::kStockInType : QByteArray("A");
    StockInQuery q;
    q.groupId = 1;
    q.typeCode = QString::fromUtf8(type);
    q.typeName = QStringLiteral("收据");
    const StockInQueryResult result = RunStockInQuery(c.db, q);
    namespace C = BookListColumns;
    QStringList program;
    for (int r = 0; r < result.rows.rows(); ++r) {
        QStringList cells;
        for (int col : {C::BookNumber, C::Machine, C::Count, C::Range, C::StockInDate, C::IssueDate, C::WriteOffDate,
                        C::TaxCancelDate, C::Remark, C::State, C::Used, C::TypeCode, C::Id})
            cells << result.rows.text(r, col);
        program << cells.join(u'|');
    }
    QString error;
    const auto rows = WindowBaselines::readRows(c.raw, WindowBaselines::kStockIn, {type, "1"}, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QStringList hand;
    for (const QVariantList &r : rows) {
        const QString taxCancel = ListDateText(r[12]);
        const QString state =
            text(r[10]) == QStringLiteral("核销") && !taxCancel.isEmpty() ? QStringLiteral("税务注销") : text(r[10]);
        hand << QStringList{text(r[0]),
                            text(r[5]),
                            number(r[2]),
                            text(r[3]) + QStringLiteral(" - ") + text(r[4]),
                            ListDateText(r[7], true),
                            ListDateText(r[8]),
                            ListDateText(r[9]),
                            taxCancel,
                            text(r[11]),
                            state,
                            r[6].toLongLong() ? QStringLiteral("True") : QStringLiteral("False"),
                            text(r[1]),
                            number(r[13])}
                    .join(u'|');
    }
    QVERIFY(!program.isEmpty());
    QCOMPARE(hand, program);
    if (!large)
        QCOMPARE(program.size(), 8); // B2 on its two latest lines, the others once each
}

QTEST_MAIN(TstBenchBaselines)
#include "tst_benchbaselines.moc"
