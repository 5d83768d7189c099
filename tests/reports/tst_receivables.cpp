// The receivables collection pivot without its window: the month list and the checks, the grouped query with its
// cut-off and house nature, and the grid's cells, colours, totals and rates.

#include "FlexGrid.h"
#include "ReceivablesPivot.h"
#include "ReportLists.h"
#include "ReportsFixture.h"
#include "TestDatabase.h"

#include <QtTest>

// Tests the receivables pivot without its window. ReceivablesMonthList turns a YYYYMM range into
// month texts, and CheckReceivablesConditions refuses bad conditions with a message.
// QueryReceivables reads the charges for those months, and FillReceivablesGrid lays them into a
// FlexGridModel with two columns per month, totals, hidden keys and two summary rows below the
// owners. Most tests seed the same WYZJ charges through seedCharges, start from conditions(),
// change one field and run the chain through runPivot. They then read texts, colours and widths
// back from the grid. Each test builds its own TestDatabase after initTestCase has isolated the
// settings.
class TstReceivables : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { UseIsolatedSettings(); }
    void monthList_data();
    void monthList();
    void checks_data();
    void checks();
    void pivotCellsColoursAndTotals();
    void amountsInsteadOfTicks();
    void cutOffDayCountsWholly_data();
    void cutOffDayCountsWholly();
    void houseNatureRestrictsCharges();
    void chargesOfItemsMissingFromTheItemTableDoNotCount();
    void noRowsLeavesHeaderOnly();
    void columnsFitTheirTexts_data();
    void columnsFitTheirTexts();
    void valuesAreBound();
    void pickLists();
};

namespace {

// Builds the charge table the pivot tests read: the shared reports fixture, then a fixed set of
// WYZJ rows. Under conditions() the grid lists only owners 4 and 3; the item 06 charge and the
// 202403 charge fall outside the ticked items and the month range.
void seedCharges(TestDatabase &t)
{
    SeedReportsFixture(t);
    // Empties WYZJ first, so the totals asserted below come only from the rows inserted here.
    t.exec(QStringLiteral("DELETE FROM WYZJ"));
    // Owner 3 (building 3): paid in full, half paid, unpaid, paid more than due. Owner 4 (building 1, moved out):
    // charges that sum to zero as doubles, and one paid late in the evening of 31 January, of house nature 02.
    t.exec(QStringLiteral(
        "INSERT INTO WYZJ (ZH_ID, ZJ_LX, ZJ_CNY, ZJ_JE, ZJ_SKRQ, FWXZ_DH) VALUES"
        " (3, '01', '202311', 100, '2023-11-05 10:00:00', '01'),"
        " (3, '01', '202312', 50, '2023-12-05 10:00:00', '01'), (3, '01', '202312', 50, NULL, '01'),"
        " (3, '01', '202401', 100, NULL, '01'),"
        " (3, '01', '202402', 120, '2024-02-10 10:00:00', '01'), (3, '01', '202402', -20, NULL, '01'),"
        " (4, '01', '202312', 0.1, '2023-12-01 10:00:00', '01'), (4, '01', '202312', 0.2, '2023-12-01 10:00:00', '01'),"
        " (4, '01', '202312', -0.3, '2023-12-01 10:00:00', '01'),"
        " (4, '01', '202401', 200, '2024-01-31 18:30:00', '02'),"
        " (1, '06', '202311', 500, NULL, '01'), (1, '01', '202403', 500, NULL, '01'), (2, '01', '202312', 70, NULL, "
        "'01')"));
}

// Conditions shared by the pivot tests: four months across the year end, buildings 1 and 3, items
// 01 and 02. showAmounts, cutoff and houseNature keep their defaults, and each test changes one of
// them at a time.
ReceivablesConditions conditions()
{
    ReceivablesConditions c;
    c.firstMonth = QStringLiteral("202311");
    c.lastMonth = QStringLiteral("202402");
    c.buildingIds = {1, 3};
    c.itemCodes = {QStringLiteral("01"), QStringLiteral("02")};
    return c;
}

// Runs the chain the window runs. One month list feeds both the query and the grid, so the month
// columns and the queried months agree. Returns the grid it was given.
FlexGridModel &runPivot(TestDatabase &t, const ReceivablesConditions &c, FlexGridModel &grid)
{
    const QStringList months = ReceivablesMonthList(c.firstMonth, c.lastMonth);
    FillReceivablesGrid(grid, months, QueryReceivables(t.db(), c, months), c.showAmounts);
    return grid;
}

// Texts of one row from column from to column to, both included.
QStringList rowTexts(const FlexGridModel &g, int row, int from, int to)
{
    QStringList l;
    for (int c = from; c <= to; ++c)
        l << g.TextMatrix(row, c);
    return l;
}

} // namespace

// Months are YYYYMM text. An end before the start, or an impossible month such as 13, yields an
// empty list rather than an error.
void TstReceivables::monthList_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    QTest::addColumn<QStringList>("months");
    QTest::newRow("across the year end") << "202311"
                                         << "202402" << QStringList{"202311", "202312", "202401", "202402"};
    QTest::newRow("one month") << "202405"
                               << "202405" << QStringList{"202405"};
    QTest::newRow("reversed") << "202405"
                              << "202404" << QStringList{};
    QTest::newRow("month 13") << "202413"
                              << "202501" << QStringList{};
}

void TstReceivables::monthList()
{
    QFETCH(QString, first);
    QFETCH(QString, last);
    QFETCH(QStringList, months);
    QCOMPARE(ReceivablesMonthList(first, last), months);
}

// Each row names the one message expected, or an empty message for a pass. The two range rows fix
// the limit: 201001 to 201912 spans 120 months counted inclusively and passes, while 201001 to
// 202001 spans 121 and is refused.
void TstReceivables::checks_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    QTest::addColumn<bool>("buildings");
    QTest::addColumn<bool>("items");
    QTest::addColumn<QString>("message");
    const QString invalid = QStringLiteral("年月范围须为有效的年月（YYYYMM，月份01至12），请核对数据！");
    QTest::newRow("month 13") << "202313"
                              << "202401" << true << true << invalid;
    QTest::newRow("month 00") << "202300"
                              << "202401" << true << true << invalid;
    QTest::newRow("not a number") << "2024ab"
                                  << "202401" << true << true << invalid;
    QTest::newRow("empty") << ""
                           << "202401" << true << true << invalid;
    QTest::newRow("reversed") << "202402"
                              << "202401" << true << true << "起始年月不能大于截止年月，请核对数据！";
    QTest::newRow("121 months") << "201001"
                                << "202001" << true << true << "年月范围不能超过120个月，请核对数据！";
    QTest::newRow("120 months") << "201001"
                                << "201912" << true << true << "";
    QTest::newRow("no building") << "202401"
                                 << "202401" << false << true << "请选择门牌号！";
    QTest::newRow("no fee item") << "202401"
                                 << "202401" << true << false << "请选择收费项目!";
}

// A pass is exactly an empty message. Only the missing-items refusal is also held to the
// information flag and the 提示 title.
void TstReceivables::checks()
{
    QFETCH(QString, first);
    QFETCH(QString, last);
    QFETCH(bool, buildings);
    QFETCH(bool, items);
    QFETCH(QString, message);
    ReceivablesConditions c;
    c.firstMonth = first;
    c.lastMonth = last;
    if (buildings)
        c.buildingIds = {1};
    if (items)
        c.itemCodes = {QStringLiteral("01")};
    const ReceivablesCheck r = CheckReceivablesConditions(c);
    QCOMPARE(r.ok, message.isEmpty());
    QCOMPARE(r.text, message);
    if (!items && buildings)
        QVERIFY(r.information && r.title == QStringLiteral("提示"));
}

// With four months the grid has 5 leading columns, then month columns 5 to 12 in pairs of due and
// collected, totals at 13 to 15 and hidden keys at 16 to 18: 2 × 4 + 11 = 19 columns. The rows are
// the header, owners 4 and 3, and two summary rows.
void TstReceivables::pivotCellsColoursAndTotals()
{
    TestDatabase t;
    seedCharges(t);
    FlexGridModel grid;
    runPivot(t, conditions(), grid);
    QCOMPARE(grid.Cols(), 2 * 4 + 11);
    QCOMPARE(grid.Rows(), 1 + 2 + 2);
    QCOMPARE(grid.FixedCols(), 3);
    QCOMPARE(grid.TextMatrix(0, 5), QStringLiteral("202311"));
    QCOMPARE(grid.TextMatrix(0, 6), QStringLiteral("收款"));
    QCOMPARE(grid.TextMatrix(0, 11), QStringLiteral("202402"));
    QCOMPARE(grid.TextMatrix(0, 13), QStringLiteral("合计应收"));
    QCOMPARE(grid.TextMatrix(0, 18), QStringLiteral("说明"));
    // Shorter address first, then by text: building 1 before building 3; the moved-out owner marked.
    QCOMPARE(rowTexts(grid, 1, 0, 4), (QStringList{"1", "阳光花园1栋", "102[已迁出]", "周八", "80"}));
    // Owner 4: 0.1 + 0.2 − 0.3 is not exactly zero as doubles, yet 202312 shows '-' like the
    // months without charges. The 200 paid on 31 January shows as a tick, and totals read 200 due,
    // 200 collected, 0.00 outstanding.
    QCOMPARE(rowTexts(grid, 1, 5, 15),
             (QStringList{"-", "-", "-", "-", "200.00", "√", "-", "-", "200.00", "200.00", "0.00"}));
    QCOMPARE(rowTexts(grid, 2, 1, 3), (QStringList{"阳光花园2栋", "102", "孙七"}));
    // Owner 3 per month: 202311 fully paid gives a tick. 202312 is due 50 + 50 with 50 paid, so it
    // shows 50.00. 202401 is unpaid and the cell stays empty. 202402 is due 120 − 20 = 100 with
    // 120 paid, so it shows 120.00. Totals: 400 due, 100 + 50 + 120 = 270 collected, 130
    // outstanding.
    QCOMPARE(rowTexts(grid, 2, 5, 15), (QStringList{"100.00", "√", "100.00", "50.00", "100.00", "", "100.00", "120.00",
                                                    "400.00", "270.00", "130.00"}));
    // Hidden keys.
    QCOMPARE(rowTexts(grid, 2, 16, 18), (QStringList{"3", "3", ""}));
    // The key columns hold data but are hidden by a width of zero.
    for (int c = 16; c <= 18; ++c)
        QCOMPARE(grid.ColWidth(c), 0);
    // Only the partly collected month is orange; more than due stays plain.
    QCOMPARE(grid.CellBackColor(2, 8), QColor(255, 128, 0));
    QVERIFY(!grid.CellBackColor(2, 12).isValid());
    QVERIFY(!grid.CellBackColor(2, 10).isValid());
    QVERIFY(!grid.CellBackColor(2, 6).isValid());
    QCOMPARE(rowTexts(grid, 3, 1, 1), QStringList{"按金额统计："});
    // Sums over both owners: 202401 is due 100 + 200 = 300 with 200 collected, and the grand
    // totals are 600, 470 and 130.
    QCOMPARE(rowTexts(grid, 3, 5, 15), (QStringList{"100.00", "100.00", "100.00", "50.00", "300.00", "200.00", "100.00",
                                                    "120.00", "600.00", "470.00", "130.00"}));
    QCOMPARE(rowTexts(grid, 4, 1, 1), QStringList{"按金额统计收缴率："});
    // Rates sit only under collected columns: 200 / 300 = 66.67%, 120 / 100 = 120.00% and 470 /
    // 600 = 78.33%. The due columns and the outstanding column stay empty.
    QCOMPARE(rowTexts(grid, 4, 5, 15),
             (QStringList{"", "100.00%", "", "50.00%", "", "66.67%", "", "120.00%", "", "78.33%", ""}));
}

// With showAmounts a fully collected month shows its amount, uncoloured, instead of a tick. Months
// without charges still show '-'.
void TstReceivables::amountsInsteadOfTicks()
{
    TestDatabase t;
    seedCharges(t);
    ReceivablesConditions c = conditions();
    c.showAmounts = true;
    FlexGridModel grid;
    runPivot(t, c, grid);
    QCOMPARE(grid.TextMatrix(2, 6), QStringLiteral("100.00"));
    QVERIFY(!grid.CellBackColor(2, 6).isValid());
    QCOMPARE(grid.TextMatrix(1, 10), QStringLiteral("200.00"));
    QCOMPARE(grid.TextMatrix(1, 6), QStringLiteral("-"));
}

// The cut-off is a date compared with payment timestamps. A payment at 18:30 on the cut-off day
// counts, so the whole day is included. The 10 February payment counts only with the last cut-off;
// when it is excluded, 202402 shows nothing collected.
void TstReceivables::cutOffDayCountsWholly_data()
{
    QTest::addColumn<QDate>("cutoff");
    QTest::addColumn<QString>("eveningPayment"); // owner 4, 202401
    QTest::addColumn<QString>("february");       // owner 3, 202402
    QTest::newRow("the cut-off day itself, paid at 18:30") << QDate(2024, 1, 31) << "√"
                                                           << "";
    QTest::newRow("the day before") << QDate(2024, 1, 30) << ""
                                    << "";
    QTest::newRow("after everything") << QDate(2024, 12, 31) << "√"
                                      << "120.00";
}

void TstReceivables::cutOffDayCountsWholly()
{
    QFETCH(QDate, cutoff);
    QFETCH(QString, eveningPayment);
    QFETCH(QString, february);
    TestDatabase t;
    seedCharges(t);
    ReceivablesConditions c = conditions();
    c.cutoff = cutoff;
    FlexGridModel grid;
    runPivot(t, c, grid);
    // Column 10 is owner 4's 202401 collected cell; column 12 is owner 3's 202402 one.
    QCOMPARE(grid.TextMatrix(1, 10), eveningPayment);
    QCOMPARE(grid.TextMatrix(2, 12), february);
}

// Only owner 4's 202401 charge has house nature 02. One owner row remains, due 200.
void TstReceivables::houseNatureRestrictsCharges()
{
    TestDatabase t;
    seedCharges(t);
    ReceivablesConditions c = conditions();
    c.houseNature = QStringLiteral("02");
    FlexGridModel grid;
    runPivot(t, c, grid);
    QCOMPARE(grid.Rows(), 1 + 1 + 2);
    QCOMPARE(grid.TextMatrix(1, 3), QStringLiteral("周八"));
    QCOMPARE(grid.TextMatrix(1, 13), QStringLiteral("200.00"));
}

void TstReceivables::chargesOfItemsMissingFromTheItemTableDoNotCount()
{
    // Item 99 has charges but no row in the item table (ticked before it was removed): its charges count nowhere,
    // and an owner with nothing else is not listed; each charge of the other items counts once, however many
    // items are ticked.
    TestDatabase t;
    seedCharges(t);
    t.exec(QStringLiteral("INSERT INTO WYZJ (ZH_ID, ZJ_LX, ZJ_CNY, ZJ_JE, ZJ_SKRQ, FWXZ_DH) VALUES"
                          " (3, '99', '202311', 1000, NULL, '01'), (1, '99', '202401', 30, NULL, '01')"));
    ReceivablesConditions c = conditions();
    c.itemCodes = {QStringLiteral("99"), QStringLiteral("01"), QStringLiteral("02"), QStringLiteral("10")};
    FlexGridModel grid;
    runPivot(t, c, grid);
    // The rows and totals are the same as without item 99, so neither its 1000 nor its 30 is
    // counted. Item 10, which has no charges here, adds nothing.
    QCOMPARE(grid.Rows(), 1 + 2 + 2);
    QCOMPARE(rowTexts(grid, 2, 13, 15), (QStringList{"400.00", "270.00", "130.00"}));
    QCOMPARE(rowTexts(grid, 3, 13, 15), (QStringList{"600.00", "470.00", "130.00"}));
}

// 202001 has no charges, so only the header row remains, with 2 × 1 + 11 = 13 columns and no
// summary rows.
void TstReceivables::noRowsLeavesHeaderOnly()
{
    TestDatabase t;
    seedCharges(t);
    ReceivablesConditions c = conditions();
    c.firstMonth = c.lastMonth = QStringLiteral("202001");
    FlexGridModel grid;
    runPivot(t, c, grid);
    QCOMPARE(grid.Rows(), 1);
    QCOMPARE(grid.Cols(), 13);
    QCOMPARE(grid.TextMatrix(0, 5), QStringLiteral("202001"));
}

void TstReceivables::columnsFitTheirTexts_data()
{
    QTest::addColumn<bool>("showAmounts");
    QTest::addColumn<bool>("rows");
    QTest::newRow("ticks") << false << true;
    QTest::newRow("amounts") << true << true;
    QTest::newRow("no rows") << false << false;
}

void TstReceivables::columnsFitTheirTexts()
{
    // The widths noted as the report is read are those of its every text, made and measured afterwards: a half twip
    // rounds to the even twip as the fitting of a filled grid rounds it.
    QFETCH(bool, showAmounts);
    QFETCH(bool, rows);
    TestDatabase t;
    seedCharges(t);
    ReceivablesConditions c = conditions();
    c.showAmounts = showAmounts;
    if (!rows)
        c.firstMonth = c.lastMonth = QStringLiteral("202001");
    // A fixed width per character, 37.5 twips below code 128 and 149 otherwise, so the expected
    // widths can be worked out by hand.
    const TextWidthTwips measure = [](const QString &text) {
        double w = 0;
        for (const QChar ch : text)
            w += ch.unicode() < 128 ? 37.5 : 149;
        return w;
    };
    const QStringList months = ReceivablesMonthList(c.firstMonth, c.lastMonth);
    FlexGridModel grid;
    // Passing the measure to the fill makes it note widths while filling. FitGridColumnsToText
    // then recomputes them from the finished texts, and each column must come out the same.
    FillReceivablesGrid(grid, months, QueryReceivables(t.db(), c, months), c.showAmounts, measure);
    QList<int> noted;
    for (int col = 0; col < grid.Cols(); ++col)
        noted << grid.ColWidth(col);
    FitGridColumnsToText(grid, measure);
    for (int col = 0; col < grid.Cols(); ++col)
        QCOMPARE(noted.at(col), grid.ColWidth(col));
    // "102[已迁出]": 90 + 5 x 37.5 + 3 x 149 = 724.5.
    QCOMPARE(noted.at(2), rows ? 724 : 90 + 2 * 149);
}

// The item code and the house nature carry quote-and-OR text. The grid comes out header only, so
// these are matched as values and not read as SQL. The building loader is held to the same with an
// office code.
void TstReceivables::valuesAreBound()
{
    TestDatabase t;
    seedCharges(t);
    ReceivablesConditions c = conditions();
    c.itemCodes = {QStringLiteral("01') OR ('1'='1")};
    c.houseNature = QStringLiteral("01' OR '1'='1");
    FlexGridModel grid;
    runPivot(t, c, grid);
    QCOMPARE(grid.Rows(), 1);
    QCOMPARE(LoadOfficeBuildings(t.db(), QStringLiteral("01' OR '1'='1")).size(), 0);
}

// Entry texts read code, a space, then the name. The daily-receipts list for D03 is a subset of
// the receivables list. LoadOfficeBuildings for office 01 returns two buildings, the first being
// 阳光花园1栋 with id 1.
void TstReceivables::pickLists()
{
    TestDatabase t;
    SeedReportsFixture(t);
    // House natures without a code or a name are left out rather than stopping the loading.
    QStringList natures;
    for (const HouseNatureEntry &n : LoadHouseNatures(t.db()))
        natures << n.text();
    QCOMPARE(natures, (QStringList{"01 住宅", "02 商铺"}));
    QStringList offices;
    for (const OfficeEntry &o : LoadReportOffices(t.db(), OfficeListKind::Receivables, true, QString()))
        offices << o.text();
    QCOMPARE(offices, (QStringList{"01 阳光花园", "02 翠湖苑", "05 阳光花园二期"}));
    offices.clear();
    for (const OfficeEntry &o : LoadReportOffices(t.db(), OfficeListKind::DailyReceipts, false, QStringLiteral("D03")))
        offices << o.text();
    QCOMPARE(offices, (QStringList{"01 阳光花园", "05 阳光花园二期"}));
    const QList<BuildingEntry> buildings = LoadOfficeBuildings(t.db(), QStringLiteral("01"));
    QCOMPARE(buildings.size(), 2);
    QCOMPARE(buildings.first().address, QStringLiteral("阳光花园1栋"));
    QCOMPARE(buildings.first().id, 1);
}

QTEST_GUILESS_MAIN(TstReceivables)
#include "tst_receivables.moc"
