#include "Database.h"
#include "InvoicingRoads.h"
#include "IssuedInvoiceJournal.h"
#include "OnlineOrders.h"
#include "OnlineOrdersFixture.h"
#include "Prompter.h"
#include "ScriptedPrompter.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace OnlineOrdersFixture;

// The roads of the invoice panel without a window: the window's guard and connection, a buyer row, its panel.
class TstInvoicingRoads : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void unprintedRecordsOnceAndLeavesOutWhatChanged();
    void aRefusedNumberLeavesTheOrderFree();
    void paperEndsAsTheDialogSays_data();
    void paperEndsAsTheDialogSays();
    void aCustomBillIsNamedAlikeInEveryMessage();
    void aStepSpeaksOnceItsWaitIsOver();

private:
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<ScriptedPrompter> m_prompter;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<InvoiceGuard> m_guard;
    PanelRoads m_roads;

    static BuyerOrder order(const QString &number, const QString &account, int row = 1);
    PreparedOrder prepare(const BuyerOrder &order);
    int marks() const { return m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM 线上开票标记")).toInt(); }
    QStringList noteTexts();
};

void TstInvoicingRoads::init()
{
    m_db = std::make_unique<TestDatabase>();
    seed(*m_db);
    seedBills(*m_db);
    login();
    m_prompter = std::make_unique<ScriptedPrompter>();
    m_dir = std::make_unique<QTemporaryDir>();
    m_guard = std::make_unique<InvoiceGuard>(
        m_db->db(), IssuedInvoiceJournal(m_dir->filePath(QStringLiteral("issued-invoices.json"))));
    m_guard->setOffices({QStringLiteral("GY01")});
    m_roads = PanelRoads();
    m_roads.use(*m_guard, m_db->db(), QStringLiteral("GY01"));
}

void TstInvoicingRoads::cleanup()
{
    m_roads = PanelRoads();
    m_guard.reset();
    m_prompter.reset();
    m_db.reset();
}

BuyerOrder TstInvoicingRoads::order(const QString &number, const QString &account, int row)
{
    BuyerOrder o;
    o.row = row;
    o.orderNumber = number;
    o.account = account;
    o.name = QStringLiteral("张三");
    return o;
}

PreparedOrder TstInvoicingRoads::prepare(const BuyerOrder &order)
{
    PanelDefaults d;
    d.invoiceDate = QDate(2024, 6, 1);
    d.issuer = QStringLiteral("张会计");
    d.payee = QStringLiteral("李出纳");
    d.officeCode = QStringLiteral("GY01");
    d.issuingDepartment = QStringLiteral("D01");
    FeeItemTaxList taxes;
    taxes.load(m_db->db(), QStringLiteral("GY01"));
    TaxCodes remembered;
    return PrepareOrder(m_db->db(), order, d, taxes, remembered);
}

QStringList TstInvoicingRoads::noteTexts()
{
    QStringList texts;
    for (const RoadNote &n : m_roads.takeNotes())
        texts << n.text;
    return texts;
}

// A bill recorded without printing is recorded with its write-back and the mark's clearing; the same order taken
// again from a panel read before (another window) is left out, its mark not left behind, nothing recorded twice.
void TstInvoicingRoads::unprintedRecordsOnceAndLeavesOutWhatChanged()
{
    const BuyerOrder a001 = order(QStringLiteral("A001"), QStringLiteral("1"));
    const PreparedOrder prepared = prepare(a001);
    QVERIFY(prepared.hasLines());
    m_roads.startRun({a001}, InvoiceRoad::Unprinted);
    bool retry = true;
    QVERIFY(m_roads.recordUnprinted(0, a001, prepared, prepared.panel, QStringLiteral("B1"), QStringLiteral("0001"),
                                    &retry));
    QVERIFY(!retry);
    QCOMPARE(m_roads.tally().end(0), OrderEnd::Invoiced);
    QCOMPARE(m_roads.tally().closingMessage(QStringLiteral("done"), QStringLiteral("head")), QStringLiteral("done"));
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM WYZJ WHERE 交易订单号 = 'A001' AND 发票号码 = '0001'"))
                 .toInt(),
             3);
    QCOMPARE(marks(), 0);

    PanelRoads other;
    other.use(*m_guard, m_db->db(), QStringLiteral("GY01"));
    other.startRun({a001}, InvoiceRoad::Unprinted);
    QVERIFY(!other.recordUnprinted(0, a001, prepared, prepared.panel, QStringLiteral("B1"), QStringLiteral("0002"),
                                   &retry));
    QVERIFY(!retry);
    const QList<RoadNote> notes = other.takeNotes();
    QCOMPARE(notes.size(), 1);
    QVERIFY2(notes.first().text.contains(QStringLiteral("A001")), qPrintable(notes.first().text));
    QCOMPARE(other.tally().end(0), OrderEnd::NotIssued);
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM 票据 WHERE 开票日期 IS NOT NULL")).toInt(), 1);
    QCOMPARE(marks(), 0);
}

// A number the recording refuses (voided meanwhile) writes nothing: the order is free again and the clerk may pick
// another number.
void TstInvoicingRoads::aRefusedNumberLeavesTheOrderFree()
{
    const BuyerOrder a003 = order(QStringLiteral("A003"), QStringLiteral("1"));
    const PreparedOrder prepared = prepare(a003);
    const QString open = QStringLiteral("SELECT COUNT(*) FROM WYZJ WHERE 交易订单号 = 'A003' AND 发票号码 IS NULL");
    const int before = m_db->scalar(open).toInt();
    m_roads.startRun({a003}, InvoiceRoad::Unprinted);
    bool retry = false;
    QVERIFY(!m_roads.recordUnprinted(0, a003, prepared, prepared.panel, QStringLiteral("B1"), QStringLiteral("0004"),
                                     &retry));
    QVERIFY(retry);
    QVERIFY(!m_prompter->texts().isEmpty());
    QCOMPARE(m_roads.tally().end(0), OrderEnd::NotIssued);
    QCOMPARE(marks(), 0);
    QCOMPARE(m_db->scalar(open).toInt(), before);
}

// After the VAT dialog: nothing printed frees the order; a print that may have happened keeps the mark as 结果不明
// and sends the clerk to the tax software; a printed invoice no held book holds is kept, never to be printed again.
// No word of the paper road points to the platform.
void TstInvoicingRoads::paperEndsAsTheDialogSays_data()
{
    QTest::addColumn<int>("sent");
    QTest::addColumn<int>("end");
    QTest::addColumn<bool>("markStays");
    QTest::addColumn<QString>("closing");
    namespace R = InvoicingRunTexts;
    QTest::newRow("nothing printed") << int(VatPrint::Nothing) << int(OrderEnd::NotIssued) << false
                                     << R::PaperCancelled
                                            + QStringLiteral("\r\n已开具 0 张，以下 2 个交易订单没有开具："
                                                             "\r\nA001、A003");
    QTest::newRow("may have printed")
        << int(VatPrint::MayHavePrinted) << int(OrderEnd::Unknown) << true
        << R::PaperUnknown
               + QStringLiteral("\r\n已开具 0 张，以下 1 个交易订单无法确定是否已经开具，请先在开票软件中查询，"
                                "不要直接重新开具：\r\nA001（开票软件单据 700000001）\r\n以下 1 个交易订单没有开具："
                                "\r\nA003");
    QTest::newRow("printed, no book holds it")
        << int(VatPrint::Printed) << int(OrderEnd::IssuedNotRecorded) << true
        << R::PaperIssuedNotRecorded
               + QStringLiteral("\r\n已开具 1 张，以下 1 个交易订单的发票已经开具，但没有记录完整，不要重新开具：\r\n"
                                "A001（发票号码：12345678）：")
               + InvoiceGuardText::NotRecordedWhy(InvoiceGuard::Kept::KeptLasting)
               + QStringLiteral("\r\n以下 1 个交易订单没有开具：\r\nA003");
}

void TstInvoicingRoads::paperEndsAsTheDialogSays()
{
    QFETCH(int, sent);
    QFETCH(int, end);
    QFETCH(bool, markStays);
    QFETCH(QString, closing);
    const BuyerOrder a001 = order(QStringLiteral("A001"), QStringLiteral("1"));
    const PreparedOrder prepared = prepare(a001);
    m_roads.startRun({a001, order(QStringLiteral("A003"), QStringLiteral("1"), 2)}, InvoiceRoad::PaperVat);
    QCOMPARE(m_roads.markAndCheck(InvoiceRoad::PaperVat, a001, prepared), MarkCheck::Ready);
    QCOMPARE(marks(), 1);

    VatPrint print;
    print.sent = VatPrint::Sent(sent);
    print.printedNumber = QStringLiteral("12345678");
    print.documentNumber = QStringLiteral("700000001");
    QVERIFY(!m_roads.paperPrinted(0, print, prepared.panel, prepared.charges));
    QCOMPARE(int(m_roads.tally().end(0)), end);
    QCOMPARE(marks(), markStays ? 1 : 0);
    if (print.sent == VatPrint::MayHavePrinted)
        QVERIFY(m_guard->stateOf(QStringLiteral("A001")).outcomeUnknown());
    const QString said = m_roads.paperClosing(0, print.sent == VatPrint::Nothing);
    QCOMPARE(said, closing);
    const QStringList texts = noteTexts() << said;
    for (const QString &text : texts)
        QVERIFY2(!text.contains(QStringLiteral("开票平台")), qPrintable(text));
    // Whatever was or may have been printed is never printed again.
    if (markStays) {
        PanelRoads again;
        again.use(*m_guard, m_db->db(), QStringLiteral("GY01"));
        QVERIFY(again.markAndCheck(InvoiceRoad::PaperVat, a001, prepare(a001)) != MarkCheck::Ready);
        QCOMPARE(marks(), 1);
    }
}

// A custom bill printed whose write-back is refused for now: kept, and named alike in the box that says so and in
// the closing message; a receipt is no invoice, and nothing points to the platform.
void TstInvoicingRoads::aCustomBillIsNamedAlikeInEveryMessage()
{
    const BuyerOrder a001 = order(QStringLiteral("A001"), QStringLiteral("1"));
    const PreparedOrder prepared = prepare(a001);
    QCOMPARE(m_roads.markAndCheck(InvoiceRoad::Custom, a001, prepared), MarkCheck::Ready);
    // The custom dialog records its bill row before it prints.
    m_db->exec(QStringLiteral("INSERT INTO 票据 (入库单编号, 票据编号, 开票日期, 开票部门编号) VALUES"
                              " ('ZD1', '00000001', '2024-06-01 00:00:00', 'D01')"));
    m_db->exec(QStringLiteral(
        "CREATE TRIGGER failing BEFORE UPDATE ON WYZJ BEGIN SELECT RAISE(ABORT, 'database is locked'); END"));
    bool recorded = true;
    const QString closing = m_roads.customPrinted(a001, prepared.panel, prepared.charges, QStringLiteral("ZD1"),
                                                  QStringLiteral("00000001"), &recorded);
    QVERIFY(!recorded);
    QVERIFY(m_roads.metPassingRefusal());
    const QString named = QStringLiteral("A001（自定义票据 ZD1，票据 00000001）");
    const QStringList notes = noteTexts();
    QCOMPARE(notes.size(), 1);
    QVERIFY2(notes.first().contains(named), qPrintable(notes.first()));
    QVERIFY2(closing.startsWith(InvoicingRunTexts::CustomNotRecorded) && closing.contains(named), qPrintable(closing));
    for (const QString &text : notes + QStringList{closing}) {
        QVERIFY2(!text.contains(QStringLiteral("发票")), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("票据入库单")), qPrintable(text));
    }
    QCOMPARE(marks(), 1);
}

// Through the window's voice a step runs inside the wait and its notes are said after it, in their order, once: a
// nested step (the no-print road's check) neither waits again nor says its note before the step ends.
void TstInvoicingRoads::aStepSpeaksOnceItsWaitIsOver()
{
    QStringList heard;
    m_roads.speakThrough({[&](const std::function<void()> &step) {
                              heard << QStringLiteral("wait");
                              step();
                              heard << QStringLiteral("done");
                          },
                          [&](const RoadNote &note) { heard << note.text; }});
    const BuyerOrder a001 = order(QStringLiteral("A001"), QStringLiteral("1"));
    const PreparedOrder prepared = prepare(a001);
    m_db->exec(QStringLiteral("INSERT INTO 线上开票标记 (交易订单号, 管理处) VALUES ('A001', 'GY01')"));
    m_roads.startRun({a001}, InvoiceRoad::Unprinted);
    bool retry = true;
    QVERIFY(!m_roads.recordUnprinted(0, a001, prepared, prepared.panel, QStringLiteral("B1"), QStringLiteral("0001"),
                                     &retry));
    QCOMPARE(heard.size(), 3);
    QCOMPARE(heard.mid(0, 2), (QStringList{QStringLiteral("wait"), QStringLiteral("done")}));
    QVERIFY2(heard.at(2).contains(QStringLiteral("A001")), qPrintable(heard.at(2)));
    QVERIFY(m_roads.takeNotes().isEmpty());
    QCOMPARE(marks(), 1);
}

QTEST_MAIN(TstInvoicingRoads)
#include "tst_invoicingroads.moc"
