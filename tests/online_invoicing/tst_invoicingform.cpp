/*
 * Tests the online invoicing window's rules on a seeded test database without showing a window.
 * LoadingSteps is stepped over three lists to see which refusals stop the loading and which only
 * report an error; CompletedPanel merges the clerk's box texts with the prepared order and the
 * shared defaults; GuardDesk::showOffice fills the order grid and the tax list together or not at
 * all. The PanelRun tests share a RunBench, where guard, run, tax list and defaults are set up for
 * office GY01, and drive start, prepare, markAndCheck and the unprinted, custom and paper roads,
 * checking each PanelNext and the rows left in the database.
 */
#include "Database.h"
#include "FlexGrid.h"
#include "GuardDesk.h"
#include "InvoicingForm.h"
#include "IssuedInvoiceJournal.h"
#include "OnlineOrders.h"
#include "OnlineOrdersFixture.h"
#include "ScriptedPrompter.h"

#include <QTemporaryDir>
#include <QtTest>

#include <stdexcept>

using namespace OnlineOrdersFixture;
namespace W = FrmOnlineInvoicingTexts;

// The online invoicing window's rules without a window: its loading, the panel as the clerk completed it, the
// order list of an office, and the run of the invoice panel from order to order.
class TstInvoicingForm : public QObject {
    Q_OBJECT
private slots:
    void theLoadingStopsAtTheFirstPassingRefusal_data();
    void theLoadingStopsAtTheFirstPassingRefusal();
    void theCompletedPanelTakesTheBoxesAndTheSharedFields();
    void anOfficeListIsWholeOrEmpty_data();
    void anOfficeListIsWholeOrEmpty();
    void anUnprintedRunGoesFromOrderToOrder_data();
    void anUnprintedRunGoesFromOrderToOrder();
    void aCustomBillEndsTheRunOrLeavesThePanel();
    void aPaperRunEndsAtTheFirstOrderNotRecorded_data();
    void aPaperRunEndsAtTheFirstOrderNotRecorded();

private:
    // A panel run on a seeded database with its own guard, as the window would hold it.
    struct RunBench {
        // Members are destroyed in reverse order, so run and guard go before the temporary
        // directory holding the journal file and before the database they were given.
        TestDatabase db;
        ScriptedPrompter prompter;
        QTemporaryDir dir;
        // Made in the constructor body, after the database is seeded and login() has run.
        std::unique_ptr<InvoiceGuard> guard;
        // Bound to guard and db in the constructor; the tests then drive it directly.
        PanelRun run;
        FeeItemTaxList taxes;
        PanelDefaults defaults;
        RunBench();
        // Counts rows of the mark table; the tests expect 0 after a refused number, after a custom
        // dialog closed without a bill, and after a finished custom or paper run.
        int marks() { return db.scalar(QStringLiteral("SELECT COUNT(*) FROM 线上开票标记")).toInt(); }
    };
    // Builds a buyer row with only row, order number and owner account set; the account stays
    // text, so "01" and "1" differ.
    static BuyerOrder order(const QString &number, const QString &account, int row);
};

// Seeds orders and bills, logs in, then builds the guard with its journal in the temporary
// directory, limits it to GY01, binds the run, loads GY01's tax list and fixes the defaults each
// panel takes.
TstInvoicingForm::RunBench::RunBench()
{
    seed(db);
    seedBills(db);
    login();
    guard = std::make_unique<InvoiceGuard>(db.db(),
                                           IssuedInvoiceJournal(dir.filePath(QStringLiteral("issued-invoices.json"))));
    guard->setOffices({QStringLiteral("GY01")});
    run.use(*guard, db.db(), QStringLiteral("GY01"));
    taxes.load(db.db(), QStringLiteral("GY01"));
    defaults.invoiceDate = QDate(2024, 6, 1);
    defaults.issuer = QStringLiteral("张会计");
    defaults.officeCode = QStringLiteral("GY01");
    defaults.issuingDepartment = QStringLiteral("D01");
}

BuyerOrder TstInvoicingForm::order(const QString &number, const QString &account, int row)
{
    BuyerOrder o;
    o.row = row;
    o.orderNumber = number;
    o.account = account;
    return o;
}

// A busy or lost server stops the loading, and the message names the refused list and every one
// after it; an error with its own code is handed back as text and the loading goes on.
void TstInvoicingForm::theLoadingStopsAtTheFirstPassingRefusal_data()
{
    QTest::addColumn<QStringList>("outcomes"); // per list: ok, busy, lost or error
    QTest::addColumn<QStringList>("loaded");
    QTest::addColumn<QStringList>("errors");
    QTest::addColumn<QString>("said");
    const QStringList lists{QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙")};
    QTest::newRow("all load") << QStringList{"ok", "ok", "ok"} << lists << QStringList() << QString();
    QTest::newRow("busy first") << QStringList{"busy", "ok", "ok"} << QStringList() << QStringList()
                                << W::NotLoaded(DbText::Busy, lists);
    QTest::newRow("lost in the middle") << QStringList{"ok", "lost", "ok"} << QStringList{lists[0]} << QStringList()
                                        << W::NotLoaded(DbText::ServerNoAnswer, {lists[1], lists[2]});
    QTest::newRow("an error of its own goes on")
        << QStringList{"error", "ok", "ok"} << QStringList{lists[1], lists[2]}
        << QStringList{QStringLiteral("错误码: 7 错误描述: 坏了")} << QString();
}

// Steps the three lists in order, throwing the row's outcome from inside each step, and checks
// after each step whether it ran and whether it was left for later.
void TstInvoicingForm::theLoadingStopsAtTheFirstPassingRefusal()
{
    QFETCH(QStringList, outcomes);
    QFETCH(QStringList, loaded);
    QFETCH(QStringList, errors);
    QFETCH(QString, said);
    const QStringList lists{QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙")};
    LoadingSteps steps;
    // Twice: a loading after a finished one starts afresh.
    for (int round = 0; round < 2; ++round) {
        QStringList ran, gotErrors;
        for (int i = 0; i < lists.size(); ++i) {
            QString error;
            // The lambda turns the row's outcome into the matching DbError; only a normal return
            // appends the list to ran.
            const bool ok = steps.step(
                lists[i], InvoicingRunTexts::ErrorCode,
                [&] {
                    if (outcomes[i] == QLatin1String("busy"))
                        throw DbError(DbText::Busy, 5);
                    if (outcomes[i] == QLatin1String("lost"))
                        throw DbError(DbText::ServerNoAnswer);
                    if (outcomes[i] == QLatin1String("error"))
                        throw DbError(QStringLiteral("坏了"), 7);
                    ran << lists[i];
                },
                &error);
            // ok is true exactly when the body ran to its end.
            QCOMPARE(ok, ran.contains(lists[i]));
            // A list counts as left only when it failed without an error text: the refused list
            // and, in the busy and lost rows, each later list, whose body never runs.
            QCOMPARE(steps.left(lists[i]), !ok && error.isEmpty());
            if (!error.isEmpty())
                gotErrors << error;
        }
        QCOMPARE(ran, loaded);
        QCOMPARE(gotErrors, errors);
        // finish returns the not-loaded message, empty when nothing was refused, and clears the
        // left lists, as the next line and the second round check.
        QCOMPARE(steps.finish(), said);
        QVERIFY(!steps.left(lists.last()));
    }
}

// The completed panel takes buyer name, remark, mobile and payment method from boxes 0, 4, 5 and
// 8; date, issuer, payee, office and department from the defaults, replacing the prepared issuer;
// and order number and owner account from the prepared panel.
void TstInvoicingForm::theCompletedPanelTakesTheBoxesAndTheSharedFields()
{
    InvoicePanel prepared;
    prepared.orderNumber = QStringLiteral("A001");
    prepared.buyerName = QStringLiteral("张三");
    prepared.issuer = QStringLiteral("旧开票人");
    prepared.ownerAccountId = QStringLiteral("0001");
    QStringList texts;
    // One text per PanelTextFields entry, each naming its index, so a wrong mapping shows up as a
    // wrong box number.
    for (int i = 0; i < int(PanelTextFields.size()); ++i)
        texts << QStringLiteral("框%1").arg(i);
    PanelDefaults defaults;
    defaults.invoiceDate = QDate(2024, 6, 1);
    defaults.issuer = QStringLiteral("张会计");
    defaults.payee = QStringLiteral("李出纳");
    defaults.officeCode = QStringLiteral("GY01");
    defaults.issuingDepartment = QStringLiteral("D01");

    const InvoicePanel p = CompletedPanel(prepared, texts, defaults);
    QCOMPARE(p.orderNumber, QStringLiteral("A001"));
    QCOMPARE(p.buyerName, QStringLiteral("框0"));
    QCOMPARE(p.remark, QStringLiteral("框4"));
    QCOMPARE(p.buyerMobile, QStringLiteral("框5"));
    QCOMPARE(p.paymentMethod, QStringLiteral("框8"));
    QCOMPARE(p.invoiceDate, QDate(2024, 6, 1));
    QCOMPARE(p.issuer, QStringLiteral("张会计"));
    QCOMPARE(p.payee, QStringLiteral("李出纳"));
    QCOMPARE(p.officeCode, QStringLiteral("GY01"));
    QCOMPARE(p.issuingDepartment, QStringLiteral("D01"));
    // The prepared account as it stands: a leading zero kept.
    QCOMPARE(p.ownerAccountId, QStringLiteral("0001"));
}

// Each row drops one of the three tables showOffice reads.
void TstInvoicingForm::anOfficeListIsWholeOrEmpty_data()
{
    QTest::addColumn<QString>("dropped");
    QTest::newRow("tax settings refused") << QStringLiteral("税控盘收费项目设置");
    QTest::newRow("orders refused") << QStringLiteral("楼表");
    QTest::newRow("states refused") << QStringLiteral("线上开票标记");
}

// A refusal at any of the three reads leaves no list of the office that was shown before, and no tax settings.
void TstInvoicingForm::anOfficeListIsWholeOrEmpty()
{
    QFETCH(QString, dropped);
    TestDatabase db;
    seed(db);
    login();
    QTemporaryDir dir;
    InvoiceGuard guard(db.db(), IssuedInvoiceJournal(dir.filePath(QStringLiteral("issued-invoices.json"))));
    guard.setOffices({QStringLiteral("GY01")});
    guard.setChosenOffice(QStringLiteral("GY01"));
    const GuardDesk desk(guard, db.db(), {});
    FlexGridModel orders;
    InitOrderListGrid(orders);
    FeeItemTaxList taxes;

    // A good read of GY01 fills five grid rows and more than one tax entry, so the failing read
    // below has data to clear.
    desk.showOffice(orders, QStringLiteral("GY01"), taxes);
    QCOMPARE(orders.Rows(), 5);
    QVERIFY(taxes.entries().size() > 1);

    // With the table gone the next show throws DbError and leaves the grid at one row and the tax
    // list at one entry instead of the earlier office's data.
    db.exec(QStringLiteral("DROP TABLE ") + dropped);
    QVERIFY_THROWS_EXCEPTION(DbError, desk.showOffice(orders, QStringLiteral("GY01"), taxes));
    QCOMPARE(orders.Rows(), 1);
    QCOMPARE(taxes.entries().size(), 1);
}

// Runs once with both orders recordable and once with a mark row for A002 inserted directly before
// its last number.
void TstInvoicingForm::anUnprintedRunGoesFromOrderToOrder_data()
{
    QTest::addColumn<bool>("secondMarkedElsewhere");
    QTest::newRow("both recorded") << false;
    QTest::newRow("the second marked elsewhere") << true;
}

// Each recorded order moves the panel on; a refused number keeps it on its order for another; after the last order
// the closing message says whether every order was recorded.
void TstInvoicingForm::anUnprintedRunGoesFromOrderToOrder()
{
    QFETCH(bool, secondMarkedElsewhere);
    RunBench b;
    PanelRun &run = b.run;
    // Two orders with accounts "01" and "2" on grid rows 1 and 2; start puts the panel on row 1
    // with two orders left.
    run.start({order(QStringLiteral("A001"), QStringLiteral("01"), 1),
               order(QStringLiteral("A002"), QStringLiteral("2"), 2)});
    QCOMPARE(run.row, 1);
    QCOMPARE(run.ordersLeft(), 2);
    // The paper road keeps the owner account as the buyer row holds it, the no-print road as a whole number.
    QCOMPARE(run.prepare(b.defaults, b.taxes, false).panel.ownerAccountId, QStringLiteral("01"));
    QCOMPARE(run.prepare(b.defaults, b.taxes, true).panel.ownerAccountId, QStringLiteral("1"));
    // Number 0001 of bill B1 is recorded, so the run moves to row 2 with one order left.
    PanelNext next = run.unprinted(run.current.panel, QStringLiteral("B1"), QStringLiteral("0001"));
    QCOMPARE(next.step, PanelNext::NextOrder);
    QVERIFY(run.lastSucceeded);
    QCOMPARE(run.row, 2);
    QCOMPARE(run.ordersLeft(), 1);

    run.prepare(b.defaults, b.taxes, true);
    QCOMPARE(run.current.panel.orderNumber, QStringLiteral("A002"));
    // 0004 was voided: nothing written, the order free again, the panel on it.
    next = run.unprinted(run.current.panel, QStringLiteral("B1"), QStringLiteral("0004"));
    QCOMPARE(next.step, PanelNext::Retry);
    QVERIFY(!run.lastSucceeded);
    QCOMPARE(run.row, 2);
    QCOMPARE(b.marks(), 0);

    // The inserted mark row for A002 makes its last number fail to record, and the closing message
    // then lists A002.
    if (secondMarkedElsewhere)
        b.db.exec(QStringLiteral("INSERT INTO 线上开票标记 (交易订单号, 管理处) VALUES ('A002', 'GY01')"));
    // 0002 ends the run either way, with a reload and no current order; the count of bills with an
    // invoice date shows whether A002 was recorded.
    next = run.unprinted(run.current.panel, QStringLiteral("B1"), QStringLiteral("0002"));
    QCOMPARE(next.step, PanelNext::End);
    QVERIFY(next.reload);
    QVERIFY(!run.hasOrder());
    if (secondMarkedElsewhere) {
        QCOMPARE(next.closing, InvoicingRunTexts::UnprintedNotAll
                                   + QStringLiteral("\r\n已开具 1 张，以下 1 个交易订单没有开具：\r\nA002"));
    } else {
        QCOMPARE(next.closing, InvoicingRunTexts::UnprintedDone);
        QVERIFY(run.lastSucceeded);
    }
    QCOMPARE(b.db.scalar(QStringLiteral("SELECT COUNT(*) FROM 票据 WHERE 开票日期 IS NOT NULL")).toInt(),
             secondMarkedElsewhere ? 1 : 2);
}

// The custom dialog without a bill leaves the order free and the panel on it; with its bill the run ends, the bill
// recorded on the order's charges.
void TstInvoicingForm::aCustomBillEndsTheRunOrLeavesThePanel()
{
    RunBench b;
    PanelRun &run = b.run;
    run.start({order(QStringLiteral("A001"), QStringLiteral("1"), 1)});
    run.prepare(b.defaults, b.taxes, true);
    // On the custom road markAndCheck is Ready, and a hand-back holding only an empty string keeps
    // the panel on the order with no mark left.
    QCOMPARE(run.markAndCheck(InvoiceRoad::Custom), MarkCheck::Ready);
    QCOMPARE(run.customPrinted(run.current.panel, {QString()}).step, PanelNext::Stay);
    QCOMPARE(b.marks(), 0);

    // The order is free again, so a second mark succeeds; bill ZD1/00000001 is inserted with an
    // invoice date before it is handed back.
    QCOMPARE(run.markAndCheck(InvoiceRoad::Custom), MarkCheck::Ready);
    b.db.exec(QStringLiteral("INSERT INTO 票据 (入库单编号, 票据编号, 开票日期, 开票部门编号) VALUES"
                             " ('ZD1', '00000001', '2024-06-01 00:00:00', 'D01')"));
    const PanelNext end = run.customPrinted(run.current.panel, {QStringLiteral("ZD1"), QStringLiteral("00000001")});
    QCOMPARE(end.step, PanelNext::End);
    QCOMPARE(end.closing, InvoicingRunTexts::CustomPrinted);
    QVERIFY(end.reload);
    QVERIFY(run.lastSucceeded);
    QCOMPARE(b.marks(), 0);
    // Recording writes the invoice number onto A001's rows in WYZJ; the check expects three such
    // rows.
    QCOMPARE(
        b.db.scalar(QStringLiteral("SELECT COUNT(*) FROM WYZJ WHERE 交易订单号 = 'A001' AND 发票号码 = '00000001'"))
            .toInt(),
        3);
}

// firstShown puts the panel on A001 before the run; secondPrinted decides whether A003's print
// hands back a recorded invoice, and without one the closing message names A003.
void TstInvoicingForm::aPaperRunEndsAtTheFirstOrderNotRecorded_data()
{
    QTest::addColumn<bool>("firstShown");
    QTest::addColumn<bool>("secondPrinted");
    QTest::addColumn<QString>("closing");
    QTest::newRow("both printed") << false << true << InvoicingRunTexts::PaperDone;
    QTest::newRow("the first shown, the second not printed")
        << true << false
        << InvoicingRunTexts::PaperCancelled + QStringLiteral("\r\n已开具 1 张，以下 1 个交易订单没有开具：\r\nA003");
}

// The run prepares each order but one the panel already shows, prints it, and stops at the first order whose
// invoice is not recorded.
void TstInvoicingForm::aPaperRunEndsAtTheFirstOrderNotRecorded()
{
    QFETCH(bool, firstShown);
    QFETCH(bool, secondPrinted);
    QFETCH(QString, closing);
    RunBench b;
    PanelRun &run = b.run;
    const QList<BuyerOrder> orders{order(QStringLiteral("A001"), QStringLiteral("1"), 1),
                                   order(QStringLiteral("A003"), QStringLiteral("1"), 2)};
    // When shown, the run is started and the first order prepared here, so paperRun must not
    // prepare it again.
    if (firstShown) {
        run.start(orders);
        run.prepare(b.defaults, b.taxes, false);
    }
    QList<int> prepared, printed;
    // Both callbacks record the row they are called on; prepare always reports success.
    const auto prepare = [&] {
        prepared << run.row;
        run.prepare(b.defaults, b.taxes, false);
        return true;
    };
    const auto print = [&] {
        printed << run.row;
        // A refused mark ends the order as Refused before anything is printed.
        if (run.markAndCheck(InvoiceRoad::PaperVat) != MarkCheck::Ready)
            return PaperEnd::Refused;
        VatPrint vat;
        // Row 1 always, and row 2 only when secondPrinted, hands back bill B1, number "000%1"
        // (0001 or 0002) and that bill's ID from 票据; an empty hand-back is a print that is not
        // recorded.
        if (run.row == 1 || secondPrinted) {
            const QString number = QStringLiteral("000%1").arg(run.row);
            vat.handBack = QStringList{QStringLiteral("B1"), number,
                                       b.db.scalar(QStringLiteral("SELECT ID FROM 票据 WHERE 入库单编号 = 'B1'"
                                                                  " AND 票据编号 = ?"),
                                                   {number})
                                           .toString()};
        }
        return run.paperPrinted(vat, run.current.panel);
    };
    // paperRun prepares each order the panel does not already show and prints each, stopping at
    // the first that is not recorded.
    const PanelNext end = run.paperRun(orders, firstShown, prepare, print);
    QVERIFY(!run.paperRunning());
    QCOMPARE(prepared, firstShown ? QList<int>{2} : (QList<int>{1, 2}));
    QCOMPARE(printed, (QList<int>{1, 2}));
    QCOMPARE(end.step, PanelNext::End);
    QCOMPARE(end.closing, closing);
    QVERIFY(end.reload);
    // lastSucceeded follows the last order's print, so it is true only when A003 was recorded.
    QCOMPARE(run.lastSucceeded, secondPrinted);
    QCOMPARE(b.marks(), 0);
}

QTEST_MAIN(TstInvoicingForm)
#include "tst_invoicingform.moc"
