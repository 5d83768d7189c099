/*
 * Tests the online-orders window's logic against a seeded test database: which offices and staff a
 * login sees, the order list summed from open charges and its grid, ticking orders into the buyer
 * grid, the editor's moves, tax codes per fee item, an order's charges and details, bill types,
 * books and numbers, and the check made before unprinted bills. Each test runs on a fresh database
 * built in init and dropped in cleanup. Most tests load rows, fill a FlexGridModel the way the
 * window does, then compare texts, colours and column widths. Several pass quoted text as a code
 * and expect no rows back.
 */
#include "BillLists.h"
#include "FeeCharges.h"
#include "FlexGrid.h"
#include "GridFill.h"
#include "GridFit.h"
#include "InvoicingRun.h"
#include "OnlineOrderOracle.h"
#include "OnlineOrders.h"
#include "OnlineOrdersFixture.h"

#include <QtTest>

using namespace OnlineOrdersFixture;

namespace {

// The order's open charges in the fee-charge grid, as the window shows them; how many there are.
int showCharges(FlexGridModel &grid, const QSqlDatabase &db, const QString &officeCode, const QString &orderNumber)
{
    // The grid is filled from the same list that is counted, so the count is the number of
    // charges, not Rows(), which also holds the header.
    const QList<OrderFeeCharge> charges = LoadOrderFeeChargeRows(db, officeCode, orderNumber);
    FillFeeChargeGrid(grid, charges);
    return int(charges.size());
}

} // namespace

class TstOnlineOrders : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void officesByRightOrByPosts();
    void staffNamesAndTheLoginPreselection();
    void orderListSumsOnlyOpenChargesPerOrderAndAccount();
    void orderListOfAnotherOfficeAndHostileCodes();
    void orderListStraightFromTheStatement_data();
    void orderListStraightFromTheStatement();
    void orderListWidthsAsTheGridMeasuresThem_data();
    void orderListWidthsAsTheGridMeasuresThem();
    void tickUntickAndRenumber();
    void anOrderIsNotAddedTwice();
    void editorMovesAndEmailCheck_data();
    void editorMovesAndEmailCheck();
    void taxLookupNeverLendsCodes();
    void taxListWithoutOfficeOrSettings();
    void openChargesOfAnOrder();
    void billTypesBooksAndNumbers();
    void unprintedChecksCountOrdersLeft_data();
    void unprintedChecksCountOrdersLeft();

private:
    // QtTest calls init before every test function and cleanup after it, for each data row too, so
    // each run gets its own database.
    std::unique_ptr<TestDatabase> m_db;
};

void TstOnlineOrders::init()
{
    // The seeds give the rows every test counts on; for example, WYZJ holds 11 rows after them, as
    // orderListOfAnotherOfficeAndHostileCodes checks.
    m_db = std::make_unique<TestDatabase>();
    seed(*m_db);
    seedStaff(*m_db);
    seedBills(*m_db);
}

void TstOnlineOrders::cleanup()
{
    // Rows that a test adds, such as the order in orderListWidthsAsTheGridMeasuresThem or the
    // sharing row in billTypesBooksAndNumbers, go with the database and never reach the next test.
    m_db.reset();
}

void TstOnlineOrders::officesByRightOrByPosts()
{
    // The right shows every residential and commercial office by code; names may be absent.
    QCOMPARE(LoadOnlineManagementOffices(m_db->db(), true, QStringLiteral("1001")),
             QStringList({QStringLiteral("GY01 阳光小区"), QStringLiteral("GY02 "), QStringLiteral("GY09 旧小区")}));
    // Without it: one item per current post whose department reaches the office (1001 holds two posts of D01).
    QCOMPARE(LoadOnlineManagementOffices(m_db->db(), false, QStringLiteral("1001")),
             QStringList({QStringLiteral("GY01 阳光小区"), QStringLiteral("GY03 商铺"), QStringLiteral("GY01 阳光小区"),
                          QStringLiteral("GY03 商铺")}));
    // 1002's post in D01 has ended; D02 gives GY02.
    QCOMPARE(LoadOnlineManagementOffices(m_db->db(), false, QStringLiteral("1002")),
             QStringList{QStringLiteral("GY02 ")});
    // A quoted login matches no post, so the list is empty rather than holding every office.
    QVERIFY(LoadOnlineManagementOffices(m_db->db(), false, QStringLiteral("' OR '1'='1")).isEmpty());
    // The code is the text before the first space, in both cases shown: a trailing space leaves
    // "GY02", and a name with its own space still gives "GY01".
    QCOMPARE(ChosenOfficeCode(QStringLiteral("GY02 ")), QStringLiteral("GY02"));
    QCOMPARE(ChosenOfficeCode(QStringLiteral("GY01 阳光 小区")), QStringLiteral("GY01"));
}

void TstOnlineOrders::staffNamesAndTheLoginPreselection()
{
    const QStringList names = LoadOnlineStaffNames(m_db->db(), QStringLiteral("D01"));
    // Post order P01, P03 (ended, still listed), P04.
    QCOMPARE(names, QStringList({QStringLiteral("张会计"), QStringLiteral("李出纳"), QStringLiteral("张会计")}));
    // The sought name is trimmed before it is matched, but a space inside it makes it miss. An
    // empty name finds nothing.
    QCOMPARE(StaffNameIndex(names, QStringLiteral(" 李出纳 ")), 1);
    QCOMPARE(StaffNameIndex(names, QStringLiteral("李 出纳")), -1);
    QCOMPARE(StaffNameIndex(names, QString()), -1);
}

void TstOnlineOrders::orderListSumsOnlyOpenChargesPerOrderAndAccount()
{
    // A003 appears twice, once for account 1 and once for account 3, so open charges are summed
    // per order and account, not per order alone.
    const QList<OnlineOrder> orders = LoadOnlineOrders(m_db->db(), QStringLiteral("GY01"));
    QStringList rows;
    for (const OnlineOrder &o : orders)
        rows << QStringList{o.address, o.name, o.amount.format(2), o.orderNumber, o.account}.join(u'|');
    QCOMPARE(rows, QStringList({
                       QStringLiteral("阳光小区1栋101室|张三|300.00|A001|1"),
                       QStringLiteral("阳光小区1栋102号|李四|30.50|A002|2"),
                       QStringLiteral("阳光小区1栋101室|张三|20.00|A003|1"),
                       QStringLiteral("阳光小区2栋201室||40.00|A003|3"),
                   }));

    FlexGridModel grid;
    InitOrderListGrid(grid);
    // After init the grid holds only its header row, and the Account column is hidden at width 0.
    QCOMPARE(grid.Rows(), 1);
    QCOMPARE(grid.ColWidth(OrderListColumns::Account), 0);
    FillOrderListGrid(grid, orders);
    // Four orders make five rows with the header; the Seq of row 4 reads "4".
    QCOMPARE(grid.Rows(), 5);
    QCOMPARE(grid.TextMatrix(4, OrderListColumns::Seq), QStringLiteral("4"));
    QCOMPARE(grid.TextMatrix(2, OrderListColumns::Amount), QStringLiteral("30.50"));
    QCOMPARE(grid.TextMatrix(2, OrderListColumns::Details), QStringLiteral("明细"));
    QCOMPARE(grid.CellForeColor(2, OrderListColumns::Details), QColor(0, 0, 255));
    QVERIFY(grid.TextMatrix(1, OrderListColumns::Tick).isEmpty());
    QCOMPARE(grid.TextMatrix(4, OrderListColumns::Account), QStringLiteral("3"));
    // The Address column merges, so the two rows of the same room can show as one cell.
    QVERIFY(grid.MergeCol(OrderListColumns::Address));
    // Columns grow to their texts, never shrink.
    QVERIFY(grid.ColWidth(OrderListColumns::Address) >= int(grid.textWidthTwips(QStringLiteral("阳光小区1栋101室"))));
    // The width is kept to show that a refill with no orders cuts the grid to its header and
    // leaves the column as wide as it was.
    const int width = grid.ColWidth(OrderListColumns::Address);
    FillOrderListGrid(grid, {});
    QCOMPARE(grid.Rows(), 1);
    QCOMPARE(grid.ColWidth(OrderListColumns::Address), width);
}

void TstOnlineOrders::orderListOfAnotherOfficeAndHostileCodes()
{
    // The lower-case code still finds GY02's single order.
    const QList<OnlineOrder> orders = LoadOnlineOrders(m_db->db(), QStringLiteral("gy02"));
    QCOMPARE(orders.size(), 1);
    QCOMPARE(orders[0].address, QStringLiteral("月亮湾301室"));
    QCOMPARE(orders[0].orderNumber, QStringLiteral("B001"));
    // None of these gives rows: two quoted texts, an office with no open orders, and an empty
    // code.
    for (const QString &office : {QStringLiteral("GY01' OR '1'='1"), QStringLiteral("'; DROP TABLE WYZJ; --"),
                                  QStringLiteral("GY03"), QString()})
        QVERIFY(LoadOnlineOrders(m_db->db(), office).isEmpty());
    // After the quoted codes have run, the table still holds its 11 seeded rows.
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM WYZJ")).toInt(), 11);
}

void TstOnlineOrders::orderListStraightFromTheStatement_data()
{
    QTest::addColumn<QString>("office");
    // The rows cover several orders, one order and none, so the refill is checked both growing and
    // shrinking the grid.
    QTest::newRow("several orders") << QStringLiteral("GY01");
    QTest::newRow("one order") << QStringLiteral("gy02");
    QTest::newRow("none") << QStringLiteral("GY03");
}

void TstOnlineOrders::orderListStraightFromTheStatement()
{
    QFETCH(QString, office);
    // Both lists held GY01's orders, the current cell and the selection inside them.
    FlexGridModel loaded, shown;
    // Both grids start filled with GY01 and with a current cell and selection inside the rows, so
    // the test sees what a refill does to a grid already in use.
    for (FlexGridModel *g : {&loaded, &shown}) {
        InitOrderListGrid(*g);
        FillOrderListGrid(*g, LoadOnlineOrders(m_db->db(), QStringLiteral("GY01")));
        g->setRow(3);
        g->setCol(4);
        g->setRowSel(4);
        g->setColSel(5);
    }
    // The loaded grid goes the two-step way, load then fill, and the shown grid goes through
    // ShowOnlineOrders. The two must then match cell by cell, colour by colour and width by width.
    FillOrderListGrid(loaded, LoadOnlineOrders(m_db->db(), office));
    ShowOnlineOrders(shown, m_db->db(), office);

    QCOMPARE(shown.Rows(), loaded.Rows());
    QCOMPARE(shown.Cols(), loaded.Cols());
    for (int r = 0; r < shown.Rows(); ++r) {
        for (int c = 0; c < shown.Cols(); ++c) {
            QCOMPARE(shown.TextMatrix(r, c), loaded.TextMatrix(r, c));
            QCOMPARE(shown.CellForeColor(r, c), loaded.CellForeColor(r, c));
        }
        // Row 0 is the header; only data rows carry the blue Details link.
        if (r > 0)
            QCOMPARE(shown.CellForeColor(r, OrderListColumns::Details), QColor(0, 0, 255));
    }
    for (int c = 0; c < shown.Cols(); ++c)
        QCOMPARE(shown.ColWidth(c), loaded.ColWidth(c));
    // The current cell goes back to the header in its column, as it does when the rows are cut to the header.
    for (const FlexGridModel *g : {&loaded, &shown}) {
        // Whatever the new row count, the row and row selection return to 0 while the columns keep
        // 4 and 5, the same as when the "none" case cuts the grid to its header.
        QCOMPARE(g->Row(), 0);
        QCOMPARE(g->RowSel(), 0);
        QCOMPARE(g->Col(), 4);
        QCOMPARE(g->ColSel(), 5);
    }

    // A statement that cannot run leaves the list as it was.
    QVERIFY_THROWS_EXCEPTION(DbError, ShowOnlineOrders(shown, QSqlDatabase(), QStringLiteral("GY01")));
    QCOMPARE(shown.Rows(), loaded.Rows());
    if (shown.Rows() > 1)
        QCOMPARE(shown.TextMatrix(1, OrderListColumns::OrderNumber),
                 loaded.TextMatrix(1, OrderListColumns::OrderNumber));
}

void TstOnlineOrders::orderListWidthsAsTheGridMeasuresThem_data()
{
    // An order in a room of its own, whose texts are the widest of their columns.
    QTest::addColumn<QString>("room");
    // QVariant columns let a case insert NULL: a null QVariant() goes in as no unit word or no
    // owner's name.
    QTest::addColumn<QVariant>("unitWord");
    QTest::addColumn<QVariant>("name");
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QString>("order");
    QTest::newRow("room without a unit word") << "1010101" << QVariant() << QVariant("甲") << "1.00"
                                              << "A1";
    QTest::newRow("room with its unit word") << "1010101" << QVariant("号房") << QVariant("甲") << "1.00"
                                             << "A1";
    QTest::newRow("long name") << "9" << QVariant() << QVariant("欧阳某某某某某") << "1.00"
                               << "A1";
    QTest::newRow("no name") << "9" << QVariant() << QVariant() << "1.00"
                             << "A1";
    QTest::newRow("large amount") << "9" << QVariant() << QVariant("甲") << "1234567.5"
                                  << "A1";
    QTest::newRow("negative amount") << "9" << QVariant() << QVariant("甲") << "-9876543.25"
                                     << "A1";
    QTest::newRow("long order number") << "9" << QVariant() << QVariant("甲") << "1.00"
                                       << "WX202405061234567890";
}

void TstOnlineOrders::orderListWidthsAsTheGridMeasuresThem()
{
    QFETCH(QString, room);
    QFETCH(QVariant, unitWord);
    QFETCH(QVariant, name);
    QFETCH(QString, amount);
    QFETCH(QString, order);
    // Room 9 is added in building 1 with account 9, and one WY charge is added for it.
    m_db->exec(QStringLiteral("INSERT INTO 室表 (S_ID, L_ID, 室, 字) VALUES (9, 1, ?, ?)"), {room, unitWord});
    m_db->exec(QStringLiteral("INSERT INTO 业主表 (ZH_ID, S_ID, 姓名) VALUES (9, 9, ?)"), {name});
    // With GY01's four seeded orders this makes five, so the grid has 6 rows with its header.
    charge(*m_db, 9, QStringLiteral("WY"), QStringLiteral("202405"), amount, order);

    // Narrow columns, so that each column the list widens comes out as wide as its widest text asks.
    namespace C = OrderListColumns;
    FlexGridModel grid;
    InitOrderListGrid(grid);
    // Every column from Seq to Details starts at 10, so any widening shows.
    for (int c = C::Seq; c <= C::Details; ++c)
        grid.setColWidth(c, 10);
    ShowOnlineOrders(grid, m_db->db(), QStringLiteral("GY01"));
    QCOMPARE(grid.Rows(), 6);

    FlexGridModel measured;
    // The measured grid gets the same texts and starting widths and is widened directly from row 1
    // (leaving out the header) up to Details. The list's widths must equal these.
    CopyGridTexts(grid, measured);
    for (int c = 0; c < grid.Cols(); ++c)
        measured.setColWidth(c, c <= C::Details ? 10 : grid.ColWidth(c));
    GridWidening how;
    how.firstRow = 1;
    how.lastCol = C::Details;
    WidenGridColumnsToText(measured, gridTextWidthMeasure(measured), how);
    for (int c = 0; c < grid.Cols(); ++c) {
        QCOMPARE(grid.ColWidth(c), measured.ColWidth(c));
        // Each column up to Details except Tick must grow past 10. Tick has no text in unticked
        // rows and stays at 10, and the hidden Account column stays at 0.
        if (c <= C::Details && c != C::Tick)
            QVERIFY(grid.ColWidth(c) > 10);
    }
    QCOMPARE(grid.ColWidth(C::Tick), 10);
    QCOMPARE(grid.ColWidth(C::Account), 0);
}

void TstOnlineOrders::tickUntickAndRenumber()
{
    FlexGridModel orders, buyers;
    InitOrderListGrid(orders);
    InitBuyerGrid(buyers);
    // The buyer grid has 11 columns, with Account hidden at width 0.
    QCOMPARE(buyers.Cols(), 11);
    QCOMPARE(buyers.ColWidth(BuyerColumns::Account), 0);
    FillOrderListGrid(orders, LoadOnlineOrders(m_db->db(), QStringLiteral("GY01")));

    // A click on the header row, or on column 3, does nothing; column 6 opens the details, and
    // columns 5 and 4 tick.
    QCOMPARE(OrderListClick(orders, buyers, m_db->db(), 0, 5), OrderClick::Nothing);
    QCOMPARE(OrderListClick(orders, buyers, m_db->db(), 1, 3), OrderClick::Nothing);
    QCOMPARE(OrderListClick(orders, buyers, m_db->db(), 1, 6), OrderClick::Details);
    QCOMPARE(OrderListClick(orders, buyers, m_db->db(), 1, 5), OrderClick::Ticked);
    QCOMPARE(orders.TextMatrix(1, OrderListColumns::Tick), QStringLiteral("√"));
    QCOMPARE(orders.CellForeColor(1, OrderListColumns::Tick), QColor(255, 0, 0));
    QCOMPARE(OrderListClick(orders, buyers, m_db->db(), 2, 4), OrderClick::Ticked);
    QCOMPARE(OrderListClick(orders, buyers, m_db->db(), 4, 5), OrderClick::Ticked);
    // Rows 1, 2 and 4 are ticked, so the buyer list holds A001, A002 and A003 for account 3, in
    // that order.
    QCOMPARE(BuyerCount(buyers), 3);
    // The owner's mobile comes with the row; the other buyer fields start empty.
    QCOMPARE(buyers.TextMatrix(1, BuyerColumns::Mobile), QStringLiteral("13800000001"));
    QVERIFY(buyers.TextMatrix(2, BuyerColumns::Mobile).isEmpty());
    QCOMPARE(buyers.TextMatrix(3, BuyerColumns::Mobile), QStringLiteral("13900000003"));
    QCOMPARE(buyers.TextMatrix(3, BuyerColumns::Account), QStringLiteral("3"));
    QCOMPARE(buyers.TextMatrix(2, BuyerColumns::Amount), QStringLiteral("30.50"));

    // Unticking the middle order renumbers the rest.
    QCOMPARE(OrderListClick(orders, buyers, m_db->db(), 2, 5), OrderClick::Unticked);
    QVERIFY(orders.TextMatrix(2, OrderListColumns::Tick).isEmpty());
    QCOMPARE(BuyerCount(buyers), 2);
    QCOMPARE(buyers.TextMatrix(2, BuyerColumns::OrderNumber), QStringLiteral("A003"));
    QCOMPARE(buyers.TextMatrix(2, BuyerColumns::Seq), QStringLiteral("2"));

    // The same order over two accounts: row 3 (张三's part of A003) is separate from row 4 (owner 3's part).
    QCOMPARE(OrderListClick(orders, buyers, m_db->db(), 3, 5), OrderClick::Ticked);
    QCOMPARE(BuyerCount(buyers), 3);
    QCOMPARE(OrderListClick(orders, buyers, m_db->db(), 4, 5), OrderClick::Unticked);
    QCOMPARE(FindBuyerRow(buyers, QStringLiteral("A003"), QStringLiteral("1")), 2);
    QCOMPARE(FindBuyerRow(buyers, QStringLiteral("A003"), QStringLiteral("3")), -1);

    // Each removal returns true when a row went. Once only the header is left, removing again
    // returns false.
    QVERIFY(RemoveOrderFromBuyerGrid(buyers, QStringLiteral("A001"), QStringLiteral("1")));
    QVERIFY(RemoveOrderFromBuyerGrid(buyers, QStringLiteral("A003"), QStringLiteral("1")));
    QCOMPARE(buyers.Rows(), 1);
    QVERIFY(!RemoveOrderFromBuyerGrid(buyers, QStringLiteral("A003"), QStringLiteral("1")));
}

void TstOnlineOrders::anOrderIsNotAddedTwice()
{
    FlexGridModel orders, buyers;
    InitOrderListGrid(orders);
    InitBuyerGrid(buyers);
    FillOrderListGrid(orders, LoadOnlineOrders(m_db->db(), QStringLiteral("GY01")));
    // After the refill the tick column is empty, but the buyer list still holds A001 for account
    // 1. A second click is Refused and adds nothing.
    QCOMPARE(OrderListClick(orders, buyers, m_db->db(), 1, 5), OrderClick::Ticked);
    // The list rebuilt while the buyer list kept its row: the tick is gone, the order stays listed once.
    FillOrderListGrid(orders, LoadOnlineOrders(m_db->db(), QStringLiteral("GY01")));
    QCOMPARE(OrderListClick(orders, buyers, m_db->db(), 1, 5), OrderClick::Refused);
    QVERIFY(orders.TextMatrix(1, OrderListColumns::Tick).isEmpty());
    QCOMPARE(BuyerCount(buyers), 1);
    OnlineOrder again;
    again.orderNumber = QStringLiteral("A001");
    again.account = QStringLiteral("1");
    // Adding directly is refused too, for the same order number and account.
    QVERIFY(!AddOrderToBuyerGrid(buyers, m_db->db(), again));
    QCOMPARE(BuyerCount(buyers), 1);
}

void TstOnlineOrders::editorMovesAndEmailCheck_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("col");
    QTest::addColumn<int>("nextRow");
    QTest::addColumn<int>("nextCol");
    // Moves go right along a row; from the remark (column 9) they go to the next row's mobile
    // (column 5). The last row's remark returns -1, -1.
    QTest::newRow("mobile to e-mail") << 1 << 5 << 1 << 6;
    QTest::newRow("tax number to remark") << 2 << 8 << 2 << 9;
    QTest::newRow("remark to next row") << 1 << 9 << 2 << 5;
    QTest::newRow("remark of last row stops") << 2 << 9 << -1 << -1;
}

void TstOnlineOrders::editorMovesAndEmailCheck()
{
    QFETCH(int, row);
    QFETCH(int, col);
    FlexGridModel buyers;
    InitBuyerGrid(buyers);
    // Three rows are the header and rows 1 and 2, so row 2 is the last.
    buyers.setRows(3);
    const EditorCell next = NextEditorCell(buyers, row, col);
    QTEST(next.row, "nextRow");
    QTEST(next.col, "nextCol");

    // The check is loose: an empty e-mail and "a@" both pass, while a text with no @ fails.
    QVERIFY(EmailAcceptable(QString()));
    QVERIFY(EmailAcceptable(QStringLiteral("a@")));
    QVERIFY(!EmailAcceptable(QStringLiteral("someone.example.com")));
}

void TstOnlineOrders::taxLookupNeverLendsCodes()
{
    FeeItemTaxList taxes;
    // Entries are loaded for GY01. Each lookup returns the item's rate and writes its three codes
    // into the TaxCodes it is given.
    taxes.load(m_db->db(), QStringLiteral("GY01"));
    // Active items only (TC has ended), by category then code.
    QCOMPARE(taxes.entries().size(), 2);
    QCOMPARE(taxes.entries()[0].code, QStringLiteral("WY"));
    TaxCodes remembered;
    QCOMPARE(taxes.lookup(QStringLiteral("WY"), remembered).format(4), QStringLiteral("0.0600"));
    QCOMPARE(remembered.taxItemName, QStringLiteral("物业服务费"));
    QCOMPARE(remembered.taxItemCode, QStringLiteral("3040801"));
    QCOMPARE(remembered.taxableSubject, QStringLiteral("应税物业"));
    // 水费 has no setting at GY01, 停车费 is not listed at all: rate 0 and no codes of 物业费.
    QCOMPARE(taxes.lookup(QStringLiteral("SF"), remembered).format(4), QStringLiteral("0.0000"));
    QVERIFY(remembered.taxItemName.isEmpty() && remembered.taxItemCode.isEmpty()
            && remembered.taxableSubject.isEmpty());
    // WY first fills the codes, so the empty codes after TC show that a miss clears what the last
    // hit left behind.
    taxes.lookup(QStringLiteral("WY"), remembered);
    QCOMPARE(taxes.lookup(QStringLiteral("TC"), remembered).format(4), QStringLiteral("0.0000"));
    QVERIFY(remembered.taxItemName.isEmpty());
    // Codes compare exactly.
    QCOMPARE(taxes.lookup(QStringLiteral("wy"), remembered).format(4), QStringLiteral("0.0000"));

    // The invoice lines of a mixed order: the 水费 line carries no tax codes.
    QList<InvoiceCharge> charges;
    // There are two lines of one order, one item with tax settings and one without, each 100.00
    // for 202401.
    for (const auto &[item, code] : {std::pair{"物业费", "WY"}, std::pair{"水费", "SF"}}) {
        InvoiceCharge c;
        c.itemName = QString::fromUtf8(item);
        c.itemCode = QString::fromUtf8(code);
        c.month = QStringLiteral("202401");
        c.amountText = QStringLiteral("100.00");
        charges << c;
    }
    TaxCodes carried;
    // Each line is looked up on its own. The second line gets rate "0.00" and no codes rather than
    // those carried from the first.
    const BillItemLines lines = BuildOrderBillItems(charges, taxes.lookupFunction(), carried);
    QCOMPARE(lines.rowCount(), 2);
    QCOMPARE(lines.lines()[0].taxItemName, QStringLiteral("物业服务费"));
    QVERIFY(lines.lines()[1].taxItemName.isEmpty());
    QCOMPARE(lines.lines()[1].rate, QStringLiteral("0.00"));
}

void TstOnlineOrders::taxListWithoutOfficeOrSettings()
{
    FeeItemTaxList taxes;
    // The codes start filled, so that clearing them can be seen.
    TaxCodes remembered{QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")};
    // A list that has never been loaded already holds one entry, and a lookup in it gives zero.
    QCOMPARE(taxes.entries().size(), 1);
    QVERIFY(taxes.lookup(QStringLiteral("WY"), remembered).isZero());
    // GY03 lists two items but has no settings for WY: the rate is zero and the codes are cleared.
    taxes.load(m_db->db(), QStringLiteral("GY03"));
    QCOMPARE(taxes.entries().size(), 2);
    QVERIFY(taxes.lookup(QStringLiteral("WY"), remembered).isZero());
    QVERIFY(remembered.taxItemCode.isEmpty());
    // An empty office gives one entry with an empty code, the same count as a list never loaded.
    taxes.load(m_db->db(), QString());
    QCOMPARE(taxes.entries().size(), 1);
    QVERIFY(taxes.entries()[0].code.isEmpty());
    // The office code is bound: a quote loads nothing and breaks nothing.
    taxes.load(m_db->db(), QStringLiteral("GY01'--"));
    QVERIFY(taxes.lookup(QStringLiteral("WY"), remembered).isZero());
}

void TstOnlineOrders::openChargesOfAnOrder()
{
    // A002 has one open charge of 30.50, with no payment method and the address of its room.
    const QList<OrderFeeCharge> rows =
        LoadOrderFeeChargeRows(m_db->db(), QStringLiteral("GY01"), QStringLiteral("A002"));
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].amount.format(2), QStringLiteral("30.50"));
    QVERIFY(rows[0].paymentMethod.isEmpty());
    QCOMPARE(rows[0].address, QStringLiteral("阳光小区1栋102号"));

    FlexGridModel grid;
    InitFeeChargeGrid(grid);
    // The grid has 14 columns, and A001 has three open charges.
    QCOMPARE(grid.Cols(), 14);
    QCOMPARE(showCharges(grid, m_db->db(), QStringLiteral("GY01"), QStringLiteral("A001")), 3);
    QCOMPARE(grid.TextMatrix(1, FeeChargeColumns::PayDate), QStringLiteral("2024-05-06"));
    QCOMPARE(grid.TextMatrix(1, FeeChargeColumns::Item), QStringLiteral("物业费"));
    QCOMPARE(grid.TextMatrix(3, FeeChargeColumns::Month), QStringLiteral("202403"));
    QCOMPARE(grid.TextMatrix(1, FeeChargeColumns::Amount), QStringLiteral("100.00"));
    QCOMPARE(grid.TextMatrix(1, FeeChargeColumns::Subject), QStringLiteral("5101"));
    QCOMPARE(grid.TextMatrix(1, FeeChargeColumns::PaymentMethod), QStringLiteral("微信"));
    QCOMPARE(grid.TextMatrix(1, FeeChargeColumns::ItemCode), QStringLiteral("WY"));
    QCOMPARE(grid.TextMatrix(1, FeeChargeColumns::Account), QStringLiteral("0"));
    QCOMPARE(grid.TextMatrix(1, FeeChargeColumns::Tax), QStringLiteral("0"));
    QCOMPARE(grid.TextMatrix(1, FeeChargeColumns::ChargeId), QStringLiteral("1"));
    // The order of another office, and a quote in the order number, give nothing.
    QCOMPARE(showCharges(grid, m_db->db(), QStringLiteral("GY02"), QStringLiteral("A001")), 0);
    QCOMPARE(showCharges(grid, m_db->db(), QStringLiteral("GY01"), QStringLiteral("A001' OR 'a'='a")), 0);
    QCOMPARE(grid.Rows(), 1);

    FlexGridModel details;
    InitDetailGrid(details);
    // A003's details show the header plus one row per account's charge, and row 2 is account 3's.
    ShowOrderFeeChargeDetails(details, m_db->db(), QStringLiteral("GY01"), QStringLiteral("A003"));
    QCOMPARE(details.Rows(), 3);
    QCOMPARE(details.TextMatrix(2, DetailColumns::Address), QStringLiteral("阳光小区2栋201室"));
    QCOMPARE(details.TextMatrix(2, DetailColumns::Amount), QStringLiteral("40.00"));
    QVERIFY(details.MergeCol(DetailColumns::OrderNumber));
}

void TstOnlineOrders::billTypesBooksAndNumbers()
{
    const QList<OnlineBillTypeItem> types = LoadOnlineBillTypes(m_db->db(), QStringLiteral("D01"));
    QStringList texts;
    QList<int> kinds;
    for (const OnlineBillTypeItem &t : types) {
        texts << t.text;
        kinds << int(t.kind);
    }
    QCOMPARE(texts, QStringList({QStringLiteral("DZFP 电子发票"), QStringLiteral("PJ01 收据"),
                                 QStringLiteral("WB01 无号 收据"), QStringLiteral("ZDY 自定义收据"),
                                 QStringLiteral("ZD1 本部门格式")}));
    // The kinds follow the list order: the first two are kind 1, then 4, 3 and 2.
    QCOMPARE(kinds, QList<int>({1, 1, 4, 3, 2}));

    // D01 holds B1 (B3's line is written off); with sharing from D02 it also sees B2.
    QCOMPARE(LoadOnlineHeldBillBooks(m_db->db(), QStringLiteral("D01"), QStringLiteral("PJ01 收据")),
             QStringList{QStringLiteral("B1 收据")});
    // The padded " D02 " still takes effect, so D01 also sees B2.
    m_db->exec(QStringLiteral("INSERT INTO 票据共用设置 (共用部门编号, 领用部门编号) VALUES ('D01', ' D02 ')"));
    QCOMPARE(LoadOnlineHeldBillBooks(m_db->db(), QStringLiteral("D01"), QStringLiteral("PJ01 收据")),
             QStringList({QStringLiteral("B1 收据"), QStringLiteral("B2 收据")}));
    // The WB01 type lists no books at all.
    QCOMPARE(LoadOnlineHeldBillBooks(m_db->db(), QStringLiteral("D01"), QStringLiteral("WB01 无号 收据")).size(), 0);

    const QList<BillNumberItem> numbers = LoadOnlineBillNumbers(m_db->db(), QStringLiteral("B1 收据"));
    // B1 has three numbers; the first reads "0001" and has a positive id.
    QCOMPARE(numbers.size(), 3);
    QCOMPARE(numbers[0].number, QStringLiteral("0001"));
    QVERIFY(numbers[0].id > 0);
    // A quoted book text gives no numbers.
    QVERIFY(LoadOnlineBillNumbers(m_db->db(), QStringLiteral("B1' OR '1'='1 x")).isEmpty());
}

void TstOnlineOrders::unprintedChecksCountOrdersLeft_data()
{
    QTest::addColumn<bool>("type");
    QTest::addColumn<bool>("book");
    QTest::addColumn<bool>("number");
    QTest::addColumn<int>("listed");
    QTest::addColumn<int>("left");
    QTest::addColumn<QString>("message");
    // Missing choices are reported type first, then book, then number, even when the counts would
    // also fail.
    QTest::newRow("no type") << false << true << true << 3 << 1 << QStringLiteral("请选择票据类型！");
    QTest::newRow("no book") << true << false << false << 0 << 1 << QStringLiteral("请选择票据簿！");
    QTest::newRow("no number") << true << true << false << 0 << 1 << QStringLiteral("请选择票据！");
    // A run of three orders from a book of three numbers: order 2 finds two numbers for its two orders.
    QTest::newRow("first of three") << true << true << true << 3 << 3 << QString();
    QTest::newRow("second of three") << true << true << true << 2 << 2 << QString();
    QTest::newRow("last of three") << true << true << true << 1 << 1 << QString();
    QTest::newRow("too few") << true << true << true << 2 << 3
                             << QStringLiteral("所选择的票据簿中票据数量小于要开票的张数，请重新选择票据簿！");
}

void TstOnlineOrders::unprintedChecksCountOrdersLeft()
{
    QFETCH(bool, type);
    QFETCH(bool, book);
    QFETCH(bool, number);
    QFETCH(int, listed);
    QFETCH(int, left);
    // An empty message means the choice passes. Otherwise it is the text the clerk is shown.
    QTEST(UnprintedChoiceMessage(CheckUnprintedChoice(type, book, number, listed, left)), "message");
}

QTEST_MAIN(TstOnlineOrders)
#include "tst_onlineorders.moc"
