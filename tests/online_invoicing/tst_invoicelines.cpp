// Bill lines of an order: grouping, the exact arithmetic with and without tax, totals, month summaries and the
// 40-unit 规格型号 field.

#include "InvoiceLines.h"

#include <QTest>

namespace {

// One charge as a data row gives it: item name, amount text, month and fee item code; makeCharges
// fills in the rest.
struct ChargeSpec {
    QString item;
    QString amount;
    QString month;
    QString code;
};

// Builds the charges in the order given, numbering their charge ids from 1 again in each call and
// giving each the subject "KM-" plus its code, which newLineTakesRememberedCodesAndMarks checks as
// "KM-SF".
QList<InvoiceCharge> makeCharges(const QList<ChargeSpec> &specs)
{
    QList<InvoiceCharge> out;
    int id = 1;
    for (const ChargeSpec &s : specs) {
        InvoiceCharge c;
        c.itemName = s.item;
        c.amountText = s.amount;
        c.month = s.month;
        c.itemCode = s.code;
        c.subject = QStringLiteral("KM-") + s.code;
        c.chargeId = QString::number(id++);
        out << c;
    }
    return out;
}

// Rates by fee item code ("WYF" 6 %, "SF" 9 %, "QJ" none: no setting, so the codes are kept).
Money rateOf(const QString &code, TaxCodes &remembered)
{
    // Each known code overwrites the caller's remembered codes before returning its rate, so they
    // follow the last charge that had a setting.
    if (code == QLatin1String("WYF")) {
        remembered = {QStringLiteral("YS-WYF"), QStringLiteral("304"), QStringLiteral("物业服务费")};
        return *Money::parse(QStringLiteral("0.06"));
    }
    if (code == QLatin1String("WYF13")) {
        remembered = {QStringLiteral("YS-13"), QStringLiteral("313"), QStringLiteral("其他服务")};
        return *Money::parse(QStringLiteral("0.13"));
    }
    if (code == QLatin1String("SF")) {
        remembered = {QStringLiteral("YS-SF"), QStringLiteral("309"), QStringLiteral("水费")};
        return *Money::parse(QStringLiteral("0.09"));
    }
    // Any other code, such as "QJ", returns an empty Money and leaves remembered untouched; the
    // rate-0 row expects that empty rate to print as 0.00.
    return Money();
}

// One line as "item|qty|price|amount|rate|tax|U|N|summary".
QString lineText(const BillItemLine &l)
{
    // The nine fields are joined in the order the expected rows of lines_data are written in; U is
    // unitPriceExTax and N is amountExTax.
    return QStringList{l.item, l.quantity,       l.unitPrice,   l.amount, l.rate,
                       l.tax,  l.unitPriceExTax, l.amountExTax, l.summary}
        .join(QLatin1Char('|'));
}

} // namespace

// Data-driven tests of BuildOrderBillItems, AddFeeChargeToBillItems, MonthSummary and 规格型号处理; each
// _data slot feeds its rows to the slot of the same name without the suffix.
class TestInvoiceLines : public QObject {
    Q_OBJECT
private slots:
    void lines_data();
    void lines();
    void newLineTakesRememberedCodesAndMarks();
    void mergeFalseLeavesMatchingLine();
    void monthSummary_data();
    void monthSummary();
    void summaryFollowsGridOrder();
    void specField_data();
    void specField();
};

void TestInvoiceLines::lines_data()
{
    QTest::addColumn<QList<ChargeSpec>>("charges");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("totals"); // with tax | tax | without tax

    const QString wyf = QStringLiteral("物业费");
    // Three equal charges merge into one line of quantity 3: U = 100.00 / 1.06 = 94.339623, N =
    // 300.00 / 1.06 = 283.018868 -> 283.02, tax = 283.018868 x 0.06 = 16.981 -> 16.98, and the
    // three months fold into one run.
    QTest::newRow("three at 100.00, 6 %")
        << QList<ChargeSpec>{{wyf, "100.00", "201801", "WYF"},
                             {wyf, "100.00", "201802", "WYF"},
                             {wyf, "100.00", "201803", "WYF"}}
        << QStringList{wyf + "|3|100.00|300.00|0.06|16.98|94.339623|283.02|201801-201803"}
        << QStringLiteral("300.00|16.98|283.02");
    // One charge alone keeps quantity 1, so amount equals price: N = 94.339623 -> 94.34 and tax
    // 5.66.
    QTest::newRow("one at 100.00, 6 %") << QList<ChargeSpec>{{wyf, "100.00", "201805", "WYF"}}
                                        << QStringList{wyf + "|1|100.00|100.00|0.06|5.66|94.339623|94.34|201805"}
                                        << QStringLiteral("100.00|5.66|94.34");
    // "QJ" has no rate in rateOf, so the tax is 0.00 and U is the price itself written with six
    // decimals.
    QTest::newRow("rate 0: price without tax is the price")
        << QList<ChargeSpec>{{QStringLiteral("垃圾清运费"), "35.50", "202405", "QJ"}}
        << QStringList{QStringLiteral("垃圾清运费|1|35.50|35.50|0.00|0.00|35.500000|35.50|202405")}
        << QStringLiteral("35.50|0.00|35.50");
    // Charges of one item at different amounts stay on separate lines, each with its own months,
    // and the totals add them: 5.66 + 6.79 = 12.45 tax, 94.34 + 113.21 = 207.55 without tax.
    QTest::newRow("different amounts make two lines")
        << QList<ChargeSpec>{{wyf, "100.00", "201801", "WYF"}, {wyf, "120.00", "201802", "WYF"}}
        << QStringList{wyf + "|1|100.00|100.00|0.06|5.66|94.339623|94.34|201801",
                       wyf + "|1|120.00|120.00|0.06|6.79|113.207547|113.21|201802"}
        << QStringLiteral("220.00|12.45|207.55");
    // Same name and amount, other code: one line with the first rate and codes, the tax at the last rate.
    QTest::newRow("same name, other code: tax at the last rate")
        << QList<ChargeSpec>{{wyf, "100.00", "201801", "WYF"}, {wyf, "100.00", "201802", "WYF13"}}
        << QStringList{wyf + "|2|100.00|200.00|0.06|24.53|94.339623|188.68|201801-201802"}
        << QStringLiteral("200.00|24.53|175.47");
    // 7 x 33.33 at 9 %: U = 30.577982, N = 214.045874 -> 214.05, tax = 19.26412866 -> 19.26.
    QList<ChargeSpec> seven;
    // Months 202401 to 202407, the month zero-padded to two digits, so the seven form one run in
    // the summary.
    for (int m = 1; m <= 7; ++m)
        seven << ChargeSpec{QStringLiteral("水费"), "33.33", QStringLiteral("2024%1").arg(m, 2, 10, QLatin1Char('0')),
                            "SF"};
    // The amount is 7 x 33.33 = 233.31, and 233.31 - 214.05 = 19.26 agrees with the rounded tax,
    // so the totals match the single line.
    QTest::newRow("seven at 33.33, 9 %") << seven
                                         << QStringList{QStringLiteral(
                                                "水费|7|33.33|233.31|0.09|19.26|30.577982|214.05|202401-202407")}
                                         << QStringLiteral("233.31|19.26|214.05");
    // A refund: halves away from zero on the negative side too.
    QTest::newRow("negative amount") << QList<ChargeSpec>{{wyf, "-100.00", "201801", "WYF"}}
                                     << QStringList{wyf + "|1|-100.00|-100.00|0.06|-5.66|-94.339623|-94.34|201801"}
                                     << QStringLiteral("-100.00|-5.66|-94.34");
    // 0.01 at 6 %: U = 0.009434, N rounds to 0.01 and the tax (0.00056604) to 0.00.
    QTest::newRow("one cent") << QList<ChargeSpec>{{wyf, "0.01", "201801", "WYF"}}
                              << QStringList{wyf + "|1|0.01|0.01|0.06|0.00|0.009434|0.01|201801"}
                              << QStringLiteral("0.01|0.00|0.01");
}

// Builds the lines from the row's charges through rateOf, compares every line's joined text in
// order, then the three totals.
void TestInvoiceLines::lines()
{
    QFETCH(QList<ChargeSpec>, charges);
    QFETCH(QStringList, expected);
    QFETCH(QString, totals);

    TaxCodes remembered;
    // remembered starts empty; rateOf writes to it whenever it is called with a known code.
    const BillItemLines built = BuildOrderBillItems(makeCharges(charges), rateOf, remembered);
    QStringList actual;
    for (const BillItemLine &l : built.lines())
        actual << lineText(l);
    QCOMPARE(actual, expected);
    const InvoiceTotals &t = built.totals();
    // Totals are compared as "with tax|tax|without tax"; in the other-code row the tax is N
    // 188.679245 x 0.13 = 24.528 -> 24.53, and without tax is 200.00 - 24.53 = 175.47, not the
    // line's N of 188.68.
    QCOMPARE(QStringList({t.withTax, t.tax, t.withoutTax}).join(QLatin1Char('|')), totals);
}

// Checks the second line of a two-item order: its tax codes are the ones rateOf last set for "SF",
// its unit and row mark are fixed values, its marker is empty, and every cell survives a copy.
void TestInvoiceLines::newLineTakesRememberedCodesAndMarks()
{
    // A fee item without a setting after one with: the caller's remembered codes are what the line gets.
    TaxCodes remembered;
    const BillItemLines built = BuildOrderBillItems(makeCharges({{QStringLiteral("物业费"), "100.00", "201801", "WYF"},
                                                                 {QStringLiteral("水费"), "20.00", "201801", "SF"}}),
                                                    rateOf, remembered);
    QCOMPARE(built.rowCount(), 2);
    const BillItemLine &water = built.lines()[1];
    QCOMPARE(water.unit, QStringLiteral("月"));
    QCOMPARE(water.subject, QStringLiteral("KM-SF"));
    QCOMPARE(water.itemCode, QStringLiteral("SF"));
    QCOMPARE(water.taxableSubject, QStringLiteral("YS-SF"));
    QCOMPARE(water.taxItemCode, QStringLiteral("309"));
    QCOMPARE(water.taxItemName, QStringLiteral("水费"));
    QCOMPARE(water.rowMark, 1);
    QVERIFY(water.marker.isEmpty());
    // Each column index below ColumnCount must read back, through a default line, the text written
    // with setCell, so cell and setCell agree on every column.
    for (int c = 0; c < BillItemLine::ColumnCount; ++c) {
        BillItemLine copy;
        copy.setCell(c, water.cell(c));
        QCOMPARE(copy.cell(c), water.cell(c));
    }
}

void TestInvoiceLines::mergeFalseLeavesMatchingLine()
{
    BillItemLines lines;
    const QList<InvoiceCharge> charges = makeCharges({{QStringLiteral("物业费"), "100.00", "201801", "WYF"}});
    int row = -1;
    const Money rate = *Money::parse(QStringLiteral("0.06"));
    QVERIFY(lines.AddFeeChargeToBillItems(charges[0], rate, {}, true, row));
    QCOMPARE(row, 1);
    QVERIFY(lines.AddFeeChargeToBillItems(charges[0], rate, {}, false, row));
    QCOMPARE(lines.rowCount(), 1);
    QCOMPARE(lines.lines()[0].quantity, QStringLiteral("1"));
    QCOMPARE(lines.totals().withTax, QStringLiteral("100.00"));
}

// Consecutive yyyymm months fold into first-last, across a year end too; repeats count once; gaps,
// backward steps, non-months and month 13 break a run and are listed with commas; an empty list
// gives an empty string.
void TestInvoiceLines::monthSummary_data()
{
    QTest::addColumn<QStringList>("months");
    QTest::addColumn<QString>("summary");
    QTest::newRow("run") << QStringList{"201801", "201802", "201803"} << "201801-201803";
    QTest::newRow("gap") << QStringList{"201801", "201803"} << "201801,201803";
    QTest::newRow("run and single") << QStringList{"201801", "201802", "201805"} << "201801-201802,201805";
    QTest::newRow("over the year") << QStringList{"201811", "201812", "201901"} << "201811-201901";
    QTest::newRow("repeated month") << QStringList{"201801", "201801"} << "201801";
    QTest::newRow("repeat in a run") << QStringList{"201802", "201802", "201803"} << "201802-201803";
    QTest::newRow("single") << QStringList{"202405"} << "202405";
    QTest::newRow("none") << QStringList{} << "";
    QTest::newRow("not a month") << QStringList{"201801", "ABC", "201803"} << "201801,ABC,201803";
    QTest::newRow("run broken by a non-month") << QStringList{"201801", "201802", "ABC"} << "201801,201802,ABC";
    QTest::newRow("month 13 is no month") << QStringList{"201812", "201813"} << "201812,201813";
    QTest::newRow("backwards") << QStringList{"201803", "201802"} << "201803,201802";
    QTest::newRow("two runs") << QStringList{"202301", "202302", "202303", "202306", "202307"}
                              << "202301-202303,202306-202307";
}

void TestInvoiceLines::monthSummary()
{
    QFETCH(QStringList, months);
    QFETCH(QString, summary);
    // MonthSummary's result is compared as a plain QString, so order and separators must match
    // exactly.
    QCOMPARE(MonthSummary(months), summary);
}

void TestInvoiceLines::summaryFollowsGridOrder()
{
    // The summary of a line gathers every charge of its item and amount in the grid's order, those charged at
    // another amount not included.
    const QString wyf = QStringLiteral("物业费");
    TaxCodes remembered;
    const BillItemLines built = BuildOrderBillItems(makeCharges({{wyf, "100.00", "201801", "WYF"},
                                                                 {wyf, "100.00", "201802", "WYF"},
                                                                 {wyf, "90.00", "201804", "WYF"},
                                                                 {wyf, "100.00", "201803", "WYF"},
                                                                 {wyf, "100.00", "201805", "WYF"}}),
                                                    rateOf, remembered);
    QCOMPARE(built.rowCount(), 2);
    QCOMPARE(built.lines()[0].summary, QStringLiteral("201801-201803,201805"));
    QCOMPARE(built.lines()[0].quantity, QStringLiteral("4"));
    QCOMPARE(built.lines()[1].summary, QStringLiteral("201804"));
}

// Width counts an ASCII character as one unit and each Chinese one in these rows as two, capped at
// 40: 20 Chinese fill it, 25 are cut to 20, and a Chinese one after 39 ASCII would reach 41 and is
// dropped.
void TestInvoiceLines::specField_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("output");
    const QString forty(40, QLatin1Char('a'));
    QTest::newRow("40 wide unchanged") << forty << forty;
    QTest::newRow("20 Chinese unchanged") << QString(20, QChar(0x4E2D)) << QString(20, QChar(0x4E2D));
    QTest::newRow("45 ASCII cut to 40") << QString(45, QLatin1Char('b')) << QString(40, QLatin1Char('b'));
    QTest::newRow("25 Chinese cut to 20") << QString(25, QChar(0x6708)) << QString(20, QChar(0x6708));
    QTest::newRow("39 ASCII and a Chinese one")
        << QString(39, QLatin1Char('c')) + QChar(0x4E2D) << QString(39, QLatin1Char('c'));
    // Text longer than 40 is cut at character 40 even in the middle of a month, leaving "20181" at
    // the end.
    QTest::newRow("pieces cut to 40 characters") << "201801-201803,201805,201807,201809,201811,201901"
                                                 << "201801-201803,201805,201807,201809,20181";
    // Falling consecutive months fold into the first month plus the last one's two-digit month:
    // 201812 down to 201807 gives "201812-07".
    QTest::newRow("falling months fold") << "201812,201811,201810,201809,201808,201807"
                                         << "201812-07";
    // Both directions fold here: 201803,201802 becomes "201803-02" and 201806,201807 "201806-07",
    // while 201801 and 201810 have no neighbouring month and stay alone.
    QTest::newRow("mixed") << "201801,201803,201802,201806,201807,201810"
                           << "201801,201803-02,201806-07,201810";
}

void TestInvoiceLines::specField()
{
    QFETCH(QString, input);
    QFETCH(QString, output);
    QCOMPARE(规格型号处理(input), output);
}

// QTEST_GUILESS_MAIN runs the slots under a QCoreApplication; the .moc include is needed because
// the QObject class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestInvoiceLines)
#include "tst_invoicelines.moc"
