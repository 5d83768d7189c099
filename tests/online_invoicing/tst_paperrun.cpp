// The paper road of the online invoicing window end to end: the run over the ticked orders opens the VAT invoice
// dialog for each, the stand-in tax program prints, and each handed-back invoice is recorded and written back.

#include "Base64Gbk.h"
#include "FeeWriteBack.h"
#include "FlexGrid.h"
#include "FrmOnlineInvoicing.h"
#include "FrmVatInvoicePrint.h"
#include "InvoicingRun.h"
#include "OnlineOrders.h"
#include "OnlineOrdersFixture.h"
#include "Prompter.h"
#include "ScriptedPrompter.h"
#include "WindowGeometry.h"

#include "AnsweringPrompter.h"

#include "../fakes/FakeEInvoiceService.h"
#include "../printing/VatFixture.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QtTest>

#include <functional>

using namespace OnlineOrdersFixture;
using namespace VatFixture;

class TstPaperRun : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void threeOrdersPrintedRecordedAndWrittenBack();
    void aCancelledDialogEndsTheRun();
    void aRefusedWriteBackKeepsThePrintedInvoiceAndStopsTheRun();
    void anOrderWithNothingLeftToInvoiceEndsTheRunUnsuccessfully();
    void typesThatAreNoPaperVatTypeAreRefused_data();
    void typesThatAreNoPaperVatTypeAreRefused();
    void closingMessageSortsEveryOrderByItsEnd_data();
    void closingMessageSortsEveryOrderByItsEnd();
    void aPrintedInvoiceIsNeverPrintedAgain_data();
    void aPrintedInvoiceIsNeverPrintedAgain();
    void anUnknownOutcomeIsPrintedAgainOnlyWhenTheClerkConfirms();
    void aStalePanelIssuesNothingOnAnyRoad_data();
    void aStalePanelIssuesNothingOnAnyRoad();
    void aLastingFailureIsSaidOnceAndSettledByAFinanceManager();
    void aFinanceManagerRecordsAgainOnceTheCauseHasGone();

private:
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<ScriptedPrompter> m_prompter;
    std::unique_ptr<Exchange> m_ex;
    std::unique_ptr<FrmOnlineInvoicing> m_window;
    int m_dialogs = 0;
    // The order each VAT dialog was opened for.
    QStringList m_dialogOrders;
    // The journal of issued invoices of the test's windows.
    std::unique_ptr<QTemporaryDir> m_journal;
    // A new window on the test's journal.
    void newWindow()
    {
        m_window = std::make_unique<FrmOnlineInvoicing>();
        m_window->JournalFile = m_journal->filePath(QStringLiteral("issued-invoices.json"));
    }

    // Ticks the three orders and runs the paper method (or the electronic one); `beforeRun` comes between.
    void startRun(const QString &typeItem, InvoiceMethod method = InvoiceMethod::Paper,
                  const std::function<void()> &beforeRun = {});
    // Prints in the dialog: automatic export, wait, 打印完成.
    static int print(QDialog *dialog);
    int issued(const QString &book) const
    {
        return m_db
            ->scalar(QStringLiteral("SELECT COUNT(*) FROM 票据 WHERE 入库单编号 = ? AND 开票日期 IS NOT NULL"), {book})
            .toInt();
    }
};

void TstPaperRun::initTestCase()
{
    UseIsolatedSettings();
}

void TstPaperRun::init()
{
    m_db = std::make_unique<TestDatabase>();
    m_db->installAsSession();
    seed(*m_db);
    seedStaff(*m_db);
    seedBills(*m_db);
    login();
    m_ex = std::make_unique<Exchange>(3);
    m_ex->writeConfig(
        QStringLiteral("增值税普通发票"),
        StringToGbkBytes(QStringLiteral("T:\\税控\\导入\r\nT:\\税控\\结果\r\n\r\nT:\\税控\\手动\r\n")).value());
    m_db->exec(QStringLiteral("INSERT INTO 税控盘收费项目设置 (管理处, DH, 税率, 应税科目, SKDH, SKXM) VALUES"
                              " ('GY01', 'SF', 3, '应税水费', '1100301', '自来水')"));
    m_db->exec(QStringLiteral("INSERT INTO 票据类型 (票据类型代号, 票据类型, 定额, 无票据编号) VALUES"
                              " ('SK01', '增值税普通发票', 0, 0)"));
    m_db->exec(QStringLiteral("INSERT INTO 设置管理处 (GYD_DH, 编号字, 起始编号) VALUES ('SK01', '7', 0)"));
    m_db->exec(QStringLiteral("INSERT INTO 票据入库单 (入库单编号, 票据类型编号, 状态) VALUES ('V1', 'SK01', '领用')"));
    m_db->exec(QStringLiteral("INSERT INTO 票据领用清单 (领用记录编号, 入库单编号) VALUES ('PL-1', 'V1')"));
    for (int n = 12345611; n <= 12345616; ++n)
        m_db->exec(QStringLiteral("INSERT INTO 票据 (入库单编号, 票据编号) VALUES ('V1', ?)"), {QString::number(n)});
    m_prompter = std::make_unique<AnsweringPrompter>();
    static_cast<AnsweringPrompter &>(*m_prompter).defaultNoAnswer = PromptAnswer::No;
    m_dialogs = 0;
    m_prompter->dialogHandler = [this](QDialog *d) {
        ++m_dialogs;
        return print(d);
    };
    m_dialogOrders.clear();
    m_journal = std::make_unique<QTemporaryDir>();
}

void TstPaperRun::cleanup()
{
    m_window.reset();
    m_prompter.reset();
    m_ex.reset();
    m_db.reset();
}

// Loads a new window (unless `loaded`) on GY01, ticks every row of `order` that the list lets tick and runs the
// paper method with every question answered as the prompter does (Yes unless told); the run's dialogs print as the
// handler says.
static void invoiceAgain(FrmOnlineInvoicing &w, const QString &order, bool loaded = false)
{
    if (!loaded) {
        w.Form_Load();
        w.show();
    }
    for (int i = 0; i < w.Combo1->count(); ++i)
        if (ChosenOfficeCode(w.Combo1->itemText(i)) == QLatin1String("GY01"))
            w.Combo1->setCurrentIndex(i);
    w.Combo1_Click();
    // Each row is clicked twice unless ticked by the first click (which may have released a mark).
    for (int row = 1; row < w.orderGrid()->Rows(); ++row) {
        for (int click = 0; click < 2; ++click) {
            if (w.orderGrid()->TextMatrix(row, OrderListColumns::OrderNumber) != order
                || w.orderGrid()->TextMatrix(row, OrderListColumns::Tick) == OnlineInvoicingTexts::Tick)
                break;
            w.orderGrid()->setRow(row);
            w.orderGrid()->setCol(OrderListColumns::Tick);
            w.MSFlexGrid1_Click();
        }
    }
    w.Combo3->setCurrentIndex(w.Combo3->findText(QStringLiteral("SK01 增值税普通发票")));
    w.Option3[int(InvoiceMethod::Paper)]->setChecked(true);
    w.Command3_Click();
    if (w.Picture6->isVisible())
        w.Command4_Click();
}

int TstPaperRun::print(QDialog *dialog)
{
    auto *vat = qobject_cast<FrmVatInvoicePrint *>(dialog);
    if (!vat)
        return QDialog::Rejected;
    vat->show();
    vat->Command1_Click();
    if (!QTest::qWaitFor([vat] { return !vat->waiting(); }, 10000))
        return QDialog::Rejected;
    if (!vat->Command2->isEnabled())
        return QDialog::Rejected;
    vat->Command2_Click();
    return vat->result();
}

void TstPaperRun::startRun(const QString &typeItem, InvoiceMethod method, const std::function<void()> &beforeRun)
{
    newWindow();
    FrmOnlineInvoicing &w = *m_window;
    w.Form_Load();
    w.show();
    for (int i = 0; i < w.Combo1->count(); ++i)
        if (ChosenOfficeCode(w.Combo1->itemText(i)) == QLatin1String("GY01"))
            w.Combo1->setCurrentIndex(i);
    w.Combo1_Click();
    for (int row = 1; row <= 3; ++row) {
        w.orderGrid()->setRow(row);
        w.orderGrid()->setCol(OrderListColumns::Tick);
        w.MSFlexGrid1_Click();
    }
    QCOMPARE(w.Text4->text(), QStringLiteral("3"));
    w.Combo3->setCurrentIndex(w.Combo3->findText(typeItem));
    w.Option3[int(method)]->setChecked(true);
    if (beforeRun)
        beforeRun();
    w.Command3_Click();
}

void TstPaperRun::threeOrdersPrintedRecordedAndWrittenBack()
{
    TaxProgram tax(*m_ex, QStringLiteral("success"), 0, QStringLiteral("12345612"));
    startRun(QStringLiteral("SK01 增值税普通发票"));
    FrmOnlineInvoicing &w = *m_window;
    QCOMPARE(m_dialogs, 3);
    QCOMPARE(m_prompter->texts().first(), InvoicingRunTexts::ConfirmPaper(3));
    QCOMPARE(m_prompter->texts().last(), InvoicingRunTexts::PaperDone);
    QVERIFY(w.panelRun().lastSucceeded);
    QCOMPARE(issued(QStringLiteral("V1")), 3);
    // 12345611 was skipped when 12345612 printed, and stays unused unless voided.
    QVERIFY(m_db->scalar(QStringLiteral("SELECT 开票日期 FROM 票据 WHERE 票据编号 = '12345611'")).isNull());
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT 管理处 || '|' || 付款人 || '|' || 开票部门编号 FROM 票据"
                                         " WHERE 票据编号 = '12345612'"))
                 .toString(),
             QStringLiteral("GY01|张三|D01"));
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM 票据开票数据 i JOIN 票据 b ON b.ID = i.票据ID"
                                         " WHERE b.入库单编号 = 'V1' AND i.入库单编号 = 'V1'"
                                         " AND i.票据编号 = b.票据编号"))
                 .toInt(),
             4); // A003 has two lines
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM WYZJ WHERE 票据入库单编号 = 'V1'")).toInt(), 6);
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT 起始编号 FROM 设置管理处 WHERE GYD_DH = 'SK01'")).toInt(), 3);
    // The run is over: the lists are reset and the invoiced orders gone.
    QCOMPARE(w.Text4->text(), QStringLiteral("0"));
    QCOMPARE(w.orderGrid()->Rows(), 1);
    QVERIFY(!w.runActive());
}

void TstPaperRun::aCancelledDialogEndsTheRun()
{
    TaxProgram tax(*m_ex, QStringLiteral("success"), 0, QStringLiteral("12345611"));
    m_prompter->dialogHandler = [this](QDialog *d) {
        ++m_dialogs;
        return m_dialogs == 2 ? QDialog::Rejected : print(d);
    };
    startRun(QStringLiteral("SK01 增值税普通发票"));
    QCOMPARE(m_dialogs, 2);
    QCOMPARE(m_prompter->texts().last(),
             QStringLiteral("您取消了纸质发票开具！\r\n已开具 1 张，以下 2 个交易订单没有开具：\r\nA002、A003"));
    QCOMPARE(issued(QStringLiteral("V1")), 1);
    QVERIFY(!m_window->panelRun().lastSucceeded);
    QCOMPARE(m_window->orderGrid()->Rows(), 4); // orders 2 and 3 (A003 of two accounts) still to invoice
}

// A charge of the second order is invoiced by the host while its invoice prints: the invoice is kept, not recorded
// (the bill, its lines and the write-back go together), and the run stops there.
void TstPaperRun::aRefusedWriteBackKeepsThePrintedInvoiceAndStopsTheRun()
{
    TaxProgram tax(*m_ex, QStringLiteral("success"), 0, QStringLiteral("12345611"));
    m_prompter->dialogHandler = [this](QDialog *d) {
        ++m_dialogs;
        // Meanwhile the host invoices one charge of the second order.
        if (m_dialogs == 2)
            m_db->exec(QStringLiteral("UPDATE WYZJ SET 发票号码 = 'HOST' WHERE ZJ_ID = 4"));
        return print(d);
    };
    startRun(QStringLiteral("SK01 增值税普通发票"));
    QCOMPARE(m_dialogs, 2);
    // The printed invoice is named as kept, never to be issued again; it can never be recorded as it stands (a
    // charge of its order was invoiced meanwhile), which is said once, with what to do.
    const QString kept = m_prompter->texts().value(m_prompter->texts().size() - 2);
    QVERIFY2(kept.contains(QStringLiteral("A002（票据入库单 V1，票据 12345612）"))
                 && kept.contains(QStringLiteral("请不要重新开具")) && kept.contains(QStringLiteral("不会自动记录")),
             qPrintable(kept));
    // That message and the closing, beside the dialog's own box that asks to check the book of the number it found.
    QStringList naming = m_prompter->texts().filter(QStringLiteral("12345612"));
    naming.removeIf([](const QString &t) { return t.endsWith(QStringLiteral("请核对票据入库单编号")); });
    QCOMPARE(naming.size(), 2);
    QCOMPARE(m_prompter->texts().last(),
             QStringLiteral(
                 "纸质发票已经打印，但没有记录完整！\r\n已开具 2 张，以下 1 个交易订单的发票已经开具，但没有记录完整，"
                 "不要重新开具：\r\nA002（票据入库单 V1，票据 12345612）：")
                 + InvoiceGuardText::NotRecordedWhy(InvoiceGuard::Kept::KeptLasting)
                 + QStringLiteral("\r\n以下 1 个交易订单没有开具：\r\nA003"));
    // The first invoice is recorded; the second waits with its bill untouched and the host's charge as it was.
    QCOMPARE(issued(QStringLiteral("V1")), 1);
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM 票据开票数据 WHERE 票据编号 = '12345612'")).toInt(), 0);
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT 发票号码 FROM WYZJ WHERE ZJ_ID = 4")).toString(),
             QStringLiteral("HOST"));
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT 交易订单号 FROM 线上开票标记")).toString(), QStringLiteral("A002"));
    QVERIFY(!m_window->panelRun().lastSucceeded);
}

void TstPaperRun::anOrderWithNothingLeftToInvoiceEndsTheRunUnsuccessfully()
{
    TaxProgram tax(*m_ex, QStringLiteral("success"), 0, QStringLiteral("12345611"));
    m_prompter->dialogHandler = [this](QDialog *d) {
        ++m_dialogs;
        // While the first invoice prints, the host invoices the second order's only open charge.
        m_db->exec(QStringLiteral("UPDATE WYZJ SET 发票号码 = 'HOST' WHERE ZJ_ID = 4"));
        return print(d);
    };
    startRun(QStringLiteral("SK01 增值税普通发票"));
    QCOMPARE(m_dialogs, 1);
    QVERIFY(m_prompter->texts().contains(InvoicingRunTexts::NoOpenCharges(QStringLiteral("A002"))));
    QCOMPARE(
        m_prompter->texts().last(),
        QStringLiteral("纸质发票开具失败，请检查原因！\r\n已开具 1 张，以下 2 个交易订单没有开具：\r\nA002、A003"));
    QVERIFY(!m_window->panelRun().lastSucceeded);
    QCOMPARE(issued(QStringLiteral("V1")), 1);
}

void TstPaperRun::typesThatAreNoPaperVatTypeAreRefused_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("message");
    QTest::newRow("none") << QString() << OnlineInvoicingTexts::ChoosePaperType;
    QTest::newRow("e-invoice type") << "DZFP 电子发票" << InvoicingRunTexts::PaperTypeRefused("DZFP 电子发票");
    QTest::newRow("custom format") << "ZD1 本部门格式" << InvoicingRunTexts::PaperTypeRefused("ZD1 本部门格式");
}

// Without a paper VAT type the invoice panel opens on the first order, where the message asks for the type; its
// button runs the paper invoices once a paper VAT type is chosen there.
void TstPaperRun::typesThatAreNoPaperVatTypeAreRefused()
{
    QFETCH(QString, type);
    QFETCH(QString, message);
    TaxProgram tax(*m_ex, QStringLiteral("success"), 0, QStringLiteral("12345612"));
    startRun(type);
    FrmOnlineInvoicing &w = *m_window;
    QCOMPARE(m_dialogs, 0);
    QCOMPARE(m_prompter->texts(), QStringList({InvoicingRunTexts::ConfirmPaper(3), message}));
    QCOMPARE(issued(QStringLiteral("V1")), 0);
    QVERIFY(w.Picture6->isVisible());
    QVERIFY(w.Combo3->isEnabled());
    QCOMPARE(w.Command16->text(), InvoicingRunTexts::CaptionPaper);
    QCOMPARE(w.Text5[0]->text(), QStringLiteral("张三"));
    QVERIFY(w.runActive());
    w.resize(1366, 700);
    saveWindowPicture(&w, QStringLiteral("frm线上收费开票处理 纸质发票的票据类型 %1").arg(QTest::currentDataTag()));

    // The button with the type still not a paper VAT type says so again.
    m_prompter->clear();
    w.Command16_Click();
    QCOMPARE(m_prompter->texts(), QStringList{message});
    QCOMPARE(m_dialogs, 0);

    m_prompter->clear();
    w.Combo3->setCurrentIndex(w.Combo3->findText(QStringLiteral("SK01 增值税普通发票")));
    w.Combo3_Click();
    w.Command16_Click();
    QCOMPARE(m_dialogs, 3);
    QCOMPARE(m_prompter->texts().last(), InvoicingRunTexts::PaperDone);
    QVERIFY(!m_prompter->texts().contains(message));
    QCOMPARE(issued(QStringLiteral("V1")), 3);
    QVERIFY(!w.Picture6->isVisible());
    QCOMPARE(w.Text4->text(), QStringLiteral("0"));
    QVERIFY(!w.runActive());
}

namespace {
const QString kNotRecorded = QStringLiteral("以下 1 个交易订单的发票已经开具，但没有记录完整，不要重新开具：\r\n");
const QString kUnknown =
    QStringLiteral("以下 1 个交易订单无法确定是否已经开具，请先在开票平台查询，不要直接重新开具：\r\n");
// A paper VAT invoice is printed by the tax software: that is where it is looked up, never on the platform.
const QString kPaperUnknown =
    QStringLiteral("以下 1 个交易订单无法确定是否已经开具，请先在开票软件中查询，不要直接重新开具：\r\n");
const QString kRestNotIssued = QStringLiteral("\r\n以下 2 个交易订单没有开具：\r\nA002、A003");
} // namespace

// Every way the first order of a run can end, on both roads: the closing message puts it in the group of what
// became of it, names it (with its invoice where one exists) and never asks for an invoice issued, or perhaps
// issued, again. The run stops at it, so the orders after it are not issued.
void TstPaperRun::closingMessageSortsEveryOrderByItsEnd_data()
{
    namespace R = InvoicingRunTexts;
    QTest::addColumn<QString>("ending");
    QTest::addColumn<QString>("closing");
    const QString eFailed = R::EInvoiceFailed + QStringLiteral("\r\n");
    // A run that ended at an invoice issued and kept, or at an outcome the service did not tell, is headed by that.
    const QString eKept = R::EInvoiceIssuedNotRecorded + QStringLiteral("\r\n");
    const QString eUnknown = R::EInvoiceUnknown + QStringLiteral("\r\n");
    const QString eIssued = QStringLiteral("A001（发票代码：044031900111，发票号码：12000002）：");
    // Beside the issued bill that waits: why it was not recorded, and what becomes of it.
    const auto why = [](InvoiceGuard::Kept kept) { return InvoiceGuardText::NotRecordedWhy(kept); };
    using K = InvoiceGuard::Kept;
    QTest::newRow("e-invoice issued and recorded") << "e issued" << R::EInvoiceDone;
    QTest::newRow("e-invoice rejected")
        << "e rejected" << eFailed + QStringLiteral("已开具 0 张，以下 3 个交易订单没有开具：\r\nA001、A002、A003");
    QTest::newRow("e-invoice issued, recording failed")
        << "e recording failed"
        << eKept + QStringLiteral("已开具 1 张，") + kNotRecorded + eIssued + why(K::KeptRefused) + kRestNotIssued;
    // The service issued an invoice whose number is recorded on another order's bill: it is issued and kept, and
    // counted as issued, never as of unknown outcome.
    QTest::newRow("e-invoice issued, its number recorded before")
        << "e recorded before"
        << eKept + QStringLiteral("已开具 1 张，") + kNotRecorded + eIssued + why(K::Conflict) + kRestNotIssued;
    QTest::newRow("e-invoice issued and recorded, write-back failed")
        << "e write-back failed"
        << eKept + QStringLiteral("已开具 1 张，") + kNotRecorded + eIssued + why(K::KeptRefused) + kRestNotIssued;
    QTest::newRow("e-invoice: empty reply")
        << "e empty reply"
        << eUnknown + QStringLiteral("已开具 0 张，") + kUnknown + QStringLiteral("A001") + kRestNotIssued;
    QTest::newRow("e-invoice: success without content")
        << "e unreadable"
        << eUnknown + QStringLiteral("已开具 0 张，") + kUnknown + QStringLiteral("A001") + kRestNotIssued;
    QTest::newRow("e-invoice: no reply in time")
        << "e time-out"
        << eUnknown + QStringLiteral("已开具 0 张，") + kUnknown + QStringLiteral("A001") + kRestNotIssued;
    QTest::newRow("e-invoice: order invoiced meanwhile, the others issued")
        << "e invoiced meanwhile"
        << R::EInvoiceNotAll + QStringLiteral("\r\n已开具 2 张，以下 1 个交易订单没有开具：\r\nA001");

    const QString pCancelled = R::PaperCancelled + QStringLiteral("\r\n");
    const QString pKept = InvoicingRunTexts::PaperIssuedNotRecorded + QStringLiteral("\r\n");
    const QString pUnknown = InvoicingRunTexts::PaperUnknown + QStringLiteral("\r\n");
    QTest::newRow("paper printed and recorded") << "p printed" << R::PaperDone;
    QTest::newRow("paper: dialog left before the export")
        << "p left" << pCancelled + QStringLiteral("已开具 0 张，以下 3 个交易订单没有开具：\r\nA001、A002、A003");
    QTest::newRow("paper: the tax software did not print")
        << "p not printed"
        << pCancelled + QStringLiteral("已开具 0 张，以下 3 个交易订单没有开具：\r\nA001、A002、A003");
    // The one held book that holds the printed number takes it; without such a book it waits with its number.
    QTest::newRow("paper printed, bill not handed back")
        << "p printed, left" << pCancelled + QStringLiteral("已开具 1 张，以下 2 个交易订单没有开具：\r\nA002、A003");
    QTest::newRow("paper printed on a number no held book holds, bill not handed back")
        << "p printed unknown number, left"
        << pKept + QStringLiteral("已开具 1 张，") + kNotRecorded + QStringLiteral("A001（发票号码：99999999）：")
               + why(K::KeptLasting) + kRestNotIssued;
    QTest::newRow("paper: the tax software took the document and never answered")
        << "p no answer"
        << pUnknown + QStringLiteral("已开具 0 张，") + kPaperUnknown + QStringLiteral("A001（开票软件单据 700000000）")
               + kRestNotIssued;
    // Printed and handed back, and meanwhile its number recorded on another order's bill: issued and kept, counted
    // as issued, never as of unknown outcome.
    QTest::newRow("paper printed, its number recorded meanwhile")
        << "p recorded meanwhile"
        << pKept + QStringLiteral("已开具 1 张，") + kNotRecorded
               + QStringLiteral("A001（票据入库单 V1，票据 12345611）：") + why(K::Conflict) + kRestNotIssued;
    QTest::newRow("paper printed, recording failed")
        << "p recording failed"
        << pKept + QStringLiteral("已开具 1 张，") + kNotRecorded
               + QStringLiteral("A001（票据入库单 V1，票据 12345611）：") + why(K::KeptRefused) + kRestNotIssued;
    QTest::newRow("paper printed and recorded, write-back failed")
        << "p write-back failed"
        << pKept + QStringLiteral("已开具 1 张，") + kNotRecorded
               + QStringLiteral("A001（票据入库单 V1，票据 12345611）：") + why(K::KeptRefused) + kRestNotIssued;
}

void TstPaperRun::closingMessageSortsEveryOrderByItsEnd()
{
    QFETCH(QString, ending);
    QFETCH(QString, closing);
    using Answer = FakeEInvoiceService::Answer;
    FakeEInvoiceService service;
    QVERIFY(service.isListening());
    QSettings settings(QStringLiteral("TessoraMIS2011"), QStringLiteral("TessoraMIS2011"));
    settings.remove(QStringLiteral("Http/TimeoutSeconds"));
    const auto failOn = [this](const QString &when, const QString &table) {
        m_db->exec(QStringLiteral("CREATE TRIGGER failing %1 ON %2 BEGIN SELECT RAISE(ABORT, '磁盘已满'); END")
                       .arg(when, table));
    };
    if (ending.startsWith(u'e')) {
        useEInvoiceService(*m_db, service.url());
        std::function<void()> beforeRun = [] {};
        if (ending == QLatin1String("e rejected"))
            service.script.enqueue(Answer::Reject);
        else if (ending == QLatin1String("e recording failed"))
            failOn(QStringLiteral("BEFORE INSERT"), QStringLiteral("票据开票数据"));
        else if (ending == QLatin1String("e recorded before"))
            m_db->exec(QStringLiteral("INSERT INTO 票据 (入库单编号, 票据编号, 开票日期) VALUES"
                                      " ('044031900111', '12000002', '2024-05-01 00:00:00')"));
        else if (ending == QLatin1String("e write-back failed"))
            failOn(QStringLiteral("BEFORE UPDATE"), QStringLiteral("WYZJ"));
        else if (ending == QLatin1String("e empty reply"))
            service.script.enqueue(Answer::Empty);
        else if (ending == QLatin1String("e unreadable"))
            service.script.enqueue(Answer::SuccessNoContent);
        else if (ending == QLatin1String("e time-out")) {
            settings.setValue(QStringLiteral("Http/TimeoutSeconds"), 1);
            service.script.enqueue(Answer::Stall);
        } else if (ending == QLatin1String("e invoiced meanwhile"))
            beforeRun = [this] { m_db->exec(QStringLiteral("UPDATE WYZJ SET 发票号码 = 'HOST' WHERE ZJ_ID = 2")); };
        startRun(QString(), InvoiceMethod::EInvoice, [this, beforeRun] {
            m_window->EInvoicePauseMs = 0;
            beforeRun();
        });
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->runActive(), 20000);
        settings.remove(QStringLiteral("Http/TimeoutSeconds"));
    } else {
        const QString mode = ending == QLatin1String("p not printed") ? QStringLiteral("code0")
                             : ending == QLatin1String("p no answer") ? QStringLiteral("taken")
                                                                      : QStringLiteral("success");
        TaxProgram tax(*m_ex, mode, 0,
                       ending.contains(QLatin1String("unknown number")) ? QStringLiteral("99999999")
                                                                        : QStringLiteral("12345611"));
        if (ending == QLatin1String("p recording failed"))
            failOn(QStringLiteral("BEFORE INSERT"), QStringLiteral("票据开票数据"));
        else if (ending == QLatin1String("p write-back failed"))
            failOn(QStringLiteral("BEFORE UPDATE"), QStringLiteral("WYZJ"));
        const bool leaves = ending == QLatin1String("p left") || ending == QLatin1String("p not printed")
                            || ending.endsWith(QLatin1String(", left")) || ending == QLatin1String("p no answer");
        m_prompter->dialogHandler = [this, leaves, ending](QDialog *d) {
            ++m_dialogs;
            if (!leaves) {
                const int printed = print(d);
                if (ending == QLatin1String("p recorded meanwhile"))
                    m_db->exec(QStringLiteral("UPDATE 票据 SET 开票日期 = '2024-05-01 00:00:00', 付款人 = '他人'"
                                              " WHERE 入库单编号 = 'V1' AND 票据编号 = '12345611'"));
                return printed;
            }
            auto *vat = qobject_cast<FrmVatInvoicePrint *>(d);
            if (vat && ending != QLatin1String("p left")) {
                vat->show();
                vat->Command1_Click();
                if (!QTest::qWaitFor([vat] { return !vat->waiting(); }, 15000))
                    return int(QDialog::Rejected);
            }
            if (vat)
                vat->reject();
            return int(QDialog::Rejected);
        };
        startRun(QStringLiteral("SK01 增值税普通发票"));
    }
    QCOMPARE(m_prompter->texts().last(), closing);
    QCOMPARE(m_prompter->records.last().title, QStringLiteral("系统提示"));
    if (ending.contains(QLatin1String("unknown number"))) {
        // Printed on a number no held book holds: kept in the journal like every issued invoice (not only in the
        // window's memory), so that a new window still shows it and a finance manager can settle it.
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM 线上开票标记 WHERE 发票号码 = '99999999'")).toInt(),
                 1);
        newWindow();
        m_window->Form_Load();
        m_window->show();
        // The clerk reads that a finance manager must act; the button is theirs.
        QVERIFY(!m_window->CommandSettle->isVisible() && m_window->LabelSettle->isVisible());
    }
}

// Every point where the paper invoice exists and its recording or write-back fails: the tax software printed it
// and the bill was not handed back, the bill row or its lines could not be written, the charges could not be written
// back. The order is never handed to the tax software again, in the same window, in a new one or after a restart,
// whatever is answered; once the database is free its bill is recorded and written back, exactly once.
void TstPaperRun::aPrintedInvoiceIsNeverPrintedAgain_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("named"); // how the closing message names the order; empty: recorded at once
    QTest::newRow("printed, dialog left") << "left"
                                          << "";
    QTest::newRow("printed, dialog left, busy") << "left|BEFORE UPDATE ON WYZJ|database is locked"
                                                << "A001（发票号码：12345611）";
    QTest::newRow("bill row refused (busy)") << "BEFORE UPDATE ON 票据|database is locked"
                                             << "A001（票据入库单 V1，票据 12345611）";
    QTest::newRow("item lines refused (full)") << "BEFORE INSERT ON 票据开票数据|database or disk is full"
                                               << "A001（票据入库单 V1，票据 12345611）";
    QTest::newRow("write-back refused (busy)") << "BEFORE UPDATE ON WYZJ|database is locked"
                                               << "A001（票据入库单 V1，票据 12345611）";
}

void TstPaperRun::aPrintedInvoiceIsNeverPrintedAgain()
{
    QFETCH(QString, fault);
    QFETCH(QString, named);
    TaxProgram tax(*m_ex, QStringLiteral("success"), 0, QStringLiteral("12345611"));
    const bool leaves = fault.startsWith(QLatin1String("left"));
    const QString trigger = leaves ? fault.section(u'|', 1) : fault;
    if (!trigger.isEmpty())
        m_db->exec(QStringLiteral("CREATE TRIGGER failing %1 BEGIN SELECT RAISE(ABORT, '%2'); END")
                       .arg(trigger.section(u'|', 0, 0), trigger.section(u'|', 1)));
    m_prompter->dialogHandler = [this, leaves](QDialog *d) {
        ++m_dialogs;
        m_dialogOrders << m_window->buyerGrid()->TextMatrix(m_window->panelRun().row, BuyerColumns::OrderNumber);
        if (!leaves)
            return print(d);
        // The tax software prints; the clerk leaves the dialog before the bill is located.
        auto *vat = qobject_cast<FrmVatInvoicePrint *>(d);
        vat->show();
        vat->Command1_Click();
        if (!QTest::qWaitFor([vat] { return !vat->waiting(); }, 10000))
            QTest::qFail("the tax software's result was not read in time", __FILE__, __LINE__);
        vat->reject();
        return int(QDialog::Rejected);
    };
    startRun(QStringLiteral("SK01 增值税普通发票"));
    QCOMPARE(m_dialogOrders, QStringList{QStringLiteral("A001")});
    const QString closing = m_prompter->texts().last();
    if (named.isEmpty()) {
        // The one held book that holds the printed number takes it at once.
        QCOMPARE(closing,
                 QStringLiteral("您取消了纸质发票开具！\r\n已开具 1 张，以下 2 个交易订单没有开具：\r\nA002、A003"));
        QCOMPARE(issued(QStringLiteral("V1")), 1);
    } else {
        QVERIFY2(closing.contains(QStringLiteral("不要重新开具")) && closing.contains(named), qPrintable(closing));
    }
    // The invoice is sound: nobody is asked to void it.
    for (const QString &text : m_prompter->texts())
        QVERIFY2(!text.contains(QStringLiteral("作废")), qPrintable(text));

    // Invoiced again with every question answered Yes: in the same window, in a new one, after a restart.
    static_cast<AnsweringPrompter &>(*m_prompter).defaultNoAnswer = PromptAnswer::Yes;
    m_prompter->dialogHandler = [this](QDialog *d) {
        ++m_dialogs;
        m_dialogOrders << m_window->buyerGrid()->TextMatrix(m_window->panelRun().row, BuyerColumns::OrderNumber);
        return print(d);
    };
    invoiceAgain(*m_window, QStringLiteral("A001"), true);
    QCOMPARE(m_dialogOrders, QStringList{QStringLiteral("A001")});
    newWindow();
    invoiceAgain(*m_window, QStringLiteral("A001"));
    QCOMPARE(m_dialogOrders, QStringList{QStringLiteral("A001")});
    m_window.reset();
    session().SharedConnection.close();
    session().SharedConnection.open(session().ConnectionString);
    newWindow();
    invoiceAgain(*m_window, QStringLiteral("A001"));
    QCOMPARE(m_dialogOrders, QStringList{QStringLiteral("A001")});

    // The database is free again: the next window records the printed invoice and writes it back, once.
    if (!trigger.isEmpty())
        m_db->exec(QStringLiteral("DROP TRIGGER failing"));
    for (int round = 0; round < 2; ++round) {
        newWindow();
        invoiceAgain(*m_window, QStringLiteral("A001"));
        QCOMPARE(m_dialogOrders, QStringList{QStringLiteral("A001")});
        QCOMPARE(issued(QStringLiteral("V1")), 1);
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT 付款人 FROM 票据 WHERE 票据编号 = '12345611'")).toString(),
                 QStringLiteral("张三"));
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM 票据开票数据 WHERE 票据编号 = '12345611'")).toInt(),
                 1);
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM WYZJ WHERE 交易订单号 = 'A001'"
                                             " AND 发票号码 = '12345611' AND 票据入库单编号 = 'V1'"))
                     .toInt(),
                 3);
        for (int row = 1; row < m_window->orderGrid()->Rows(); ++row)
            QVERIFY(m_window->orderGrid()->TextMatrix(row, OrderListColumns::OrderNumber) != QLatin1String("A001"));
    }
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM 线上开票标记")).toInt(), 0);
}

// The tax software took the document and never answered: whether it printed cannot be told. The order stays marked
// and is handed to the tax software again only once the clerk confirms that the platform shows no invoice for it.
void TstPaperRun::anUnknownOutcomeIsPrintedAgainOnlyWhenTheClerkConfirms()
{
    m_prompter.reset();
    auto *prompter = new AnsweringPrompter;
    prompter->defaultNoAnswer = PromptAnswer::No;
    m_prompter.reset(prompter);
    TaxProgram silent(*m_ex, QStringLiteral("taken"), 0, QStringLiteral("12345611"));
    prompter->dialogHandler = [this](QDialog *d) {
        ++m_dialogs;
        m_dialogOrders << m_window->buyerGrid()->TextMatrix(m_window->panelRun().row, BuyerColumns::OrderNumber);
        auto *vat = qobject_cast<FrmVatInvoicePrint *>(d);
        vat->show();
        vat->Command1_Click();
        if (!QTest::qWaitFor([vat] { return !vat->waiting(); }, 15000))
            QTest::qFail("the tax software's result was not read in time", __FILE__, __LINE__);
        return int(QDialog::Rejected); // the time-out's questions answered as the prompter does
    };
    startRun(QStringLiteral("SK01 增值税普通发票"));
    QCOMPARE(m_dialogOrders, QStringList{QStringLiteral("A001")});
    QVERIFY2(m_prompter->texts().last().contains(QStringLiteral("无法确定是否已经开具")),
             qPrintable(m_prompter->texts().last()));

    invoiceAgain(*m_window, QStringLiteral("A001"), true);
    QCOMPARE(m_dialogOrders, QStringList{QStringLiteral("A001")});
    newWindow();
    invoiceAgain(*m_window, QStringLiteral("A001"));
    QCOMPARE(m_dialogOrders, QStringList{QStringLiteral("A001")});
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT 交易订单号 FROM 线上开票标记")).toString(), QStringLiteral("A001"));

    prompter->defaultNoAnswer = PromptAnswer::Yes;
    invoiceAgain(*m_window, QStringLiteral("A001"), true);
    QCOMPARE(m_dialogOrders, QStringList({QStringLiteral("A001"), QStringLiteral("A001")}));
}

// Road and start of the stale-panel test.
enum class StaleRoad { EInvoiceRun, PaperRun, PaperPanel, Custom, Unprinted };
Q_DECLARE_METATYPE(StaleRoad)

void TstPaperRun::aStalePanelIssuesNothingOnAnyRoad_data()
{
    QTest::addColumn<StaleRoad>("road");
    // When the other workstation's change lands: while the panel waits for its button, or right at the mark.
    QTest::addColumn<bool>("atMark");
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("reasons");
    const QString invoiced = QStringLiteral("UPDATE WYZJ SET 发票号码 = '99999999', 票据入库单编号 = 'OTHER' WHERE "
                                            "交易订单号 = 'A001' AND ZJ_CNY = '202402'");
    const QStringList invoicedReasons{QStringLiteral("收费 202402 物业费 100.00 已经开票（可能是其他工作站开具的）"),
                                      QStringLiteral("列表显示的收费金额为 300.00，现在未开票的只有 200.00")};
    const QString everything =
        QStringLiteral("UPDATE WYZJ SET 发票号码 = '99999999', 票据入库单编号 = 'OTHER' WHERE 交易订单号 = 'A001'");
    QStringList everythingReasons;
    for (const char *month : {"202401", "202402", "202403"})
        everythingReasons << QStringLiteral("收费 %1 物业费 100.00 已经开票（可能是其他工作站开具的）").arg(month);
    everythingReasons << QStringLiteral("列表显示的收费金额为 300.00，现在未开票的只有 0.00");
    const QString added =
        QStringLiteral("INSERT INTO WYZJ (ZH_ID, ZJ_LX, ZJ_CNY, ZJ_JE, ZJ_SKRQ, 收款方式, 交易订单号)"
                       " VALUES (1, 'WY', '202404', '100.00', '2024-05-06 10:00:00', '微信', 'A001')");
    const QStringList addedReasons{QStringLiteral("新增了未开票的收费 202404 物业费 100.00")};
    const QString altered =
        QStringLiteral("UPDATE WYZJ SET ZJ_JE = 120 WHERE 交易订单号 = 'A001' AND ZJ_CNY = '202403'");
    const QStringList alteredReasons{QStringLiteral("收费已改为 202403 物业费 120.00")};

    const struct {
        const char *name;
        StaleRoad road;
        bool panel; // the road waits on the invoice panel
    } roads[] = {{"electronic run", StaleRoad::EInvoiceRun, false},
                 {"paper run", StaleRoad::PaperRun, false},
                 {"paper from the panel", StaleRoad::PaperPanel, true},
                 {"custom", StaleRoad::Custom, true},
                 {"no print", StaleRoad::Unprinted, true}};
    for (const auto &r : roads) {
        QTest::addRow("%s, one charge invoiced at the mark", r.name) << r.road << true << invoiced << invoicedReasons;
        QTest::addRow("%s, a charge added at the mark", r.name) << r.road << true << added << addedReasons;
        if (r.panel) {
            QTest::addRow("%s, the order invoiced elsewhere", r.name)
                << r.road << false << everything << everythingReasons;
            QTest::addRow("%s, a charge altered", r.name) << r.road << false << altered << alteredReasons;
        }
    }
}

// The order's charges change after its panel was filled (another workstation records it, the host adds or alters
// a charge): whatever the road and wherever it starts, nothing is issued or printed for the order, its mark goes
// again, and the clerk reads which order changed and why.
void TstPaperRun::aStalePanelIssuesNothingOnAnyRoad()
{
    QFETCH(StaleRoad, road);
    QFETCH(bool, atMark);
    QFETCH(QString, change);
    QFETCH(QStringList, reasons);
    TaxProgram tax(*m_ex, QStringLiteral("success"), 0, QStringLiteral("12345611"));
    FakeEInvoiceService service;
    QVERIFY(service.isListening());
    useEInvoiceService(*m_db, service.url());
    if (atMark)
        m_db->exec(QStringLiteral("CREATE TRIGGER elsewhere AFTER INSERT ON 线上开票标记 BEGIN %1; END").arg(change));

    newWindow();
    FrmOnlineInvoicing &w = *m_window;
    w.EInvoicePauseMs = 50;
    w.Form_Load();
    w.show();
    for (int i = 0; i < w.Combo1->count(); ++i)
        if (ChosenOfficeCode(w.Combo1->itemText(i)) == QLatin1String("GY01"))
            w.Combo1->setCurrentIndex(i);
    w.Combo1_Click();
    QCOMPARE(w.orderGrid()->TextMatrix(1, OrderListColumns::OrderNumber), QStringLiteral("A001"));
    w.orderGrid()->setRow(1);
    w.orderGrid()->setCol(OrderListColumns::Tick);
    w.MSFlexGrid1_Click();
    QCOMPARE(w.Text4->text(), QStringLiteral("1"));

    const auto chooseType = [&](const QString &item) {
        w.Combo3->setCurrentIndex(w.Combo3->findText(item));
        QVERIFY(w.Combo3->currentIndex() >= 0);
        w.Combo3_Click();
    };
    switch (road) {
    case StaleRoad::EInvoiceRun:
        w.Option3[int(InvoiceMethod::EInvoice)]->setChecked(true);
        w.Command3_Click();
        QTRY_VERIFY_WITH_TIMEOUT(!w.runActive(), 20000);
        break;
    case StaleRoad::PaperRun:
        chooseType(QStringLiteral("SK01 增值税普通发票"));
        w.Option3[int(InvoiceMethod::Paper)]->setChecked(true);
        w.Command3_Click();
        break;
    case StaleRoad::PaperPanel:
    case StaleRoad::Custom:
    case StaleRoad::Unprinted: {
        const InvoiceMethod method = road == StaleRoad::PaperPanel ? InvoiceMethod::Paper
                                     : road == StaleRoad::Custom   ? InvoiceMethod::Custom
                                                                   : InvoiceMethod::Unprinted;
        w.Option3[int(method)]->setChecked(true);
        // The paper run without a bill type opens the panel on the order, for the type.
        w.Command3_Click();
        QVERIFY(w.Picture6->isVisible());
        QCOMPARE(w.Text5[0]->text(), QStringLiteral("张三"));
        if (road == StaleRoad::PaperPanel) {
            chooseType(QStringLiteral("SK01 增值税普通发票"));
        } else if (road == StaleRoad::Custom) {
            chooseType(QStringLiteral("ZD1 本部门格式"));
        } else {
            chooseType(QStringLiteral("PJ01 收据"));
            w.Combo5->setCurrentIndex(w.Combo5->findText(QStringLiteral("B1 收据")));
            w.Combo5_Click();
            QVERIFY(w.Combo8->currentIndex() >= 0);
        }
        if (!atMark)
            m_db->exec(change);
        w.Command16_Click();
        break;
    }
    }

    // Nothing went out: no request to the service, no dialog (so nothing to the tax software, no PDF), no bill.
    QCOMPARE(service.requests().size(), 0);
    QCOMPARE(m_dialogs, 0);
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM 票据 WHERE 开票日期 IS NOT NULL")).toInt(), 0);
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM 票据开票数据")).toInt(), 0);
    // The mark is gone and the journal keeps nothing for the order.
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM 线上开票标记")).toInt(), 0);
    QFile journal(m_journal->filePath(QStringLiteral("issued-invoices.json")));
    QVERIFY(!journal.open(QIODevice::ReadOnly) || !journal.readAll().contains("A001"));
    // The clerk reads which order changed and why.
    QVERIFY2(m_prompter->texts().contains(FeeChargeTexts::ChargesChanged(QStringLiteral("A001"), reasons)),
             qPrintable(m_prompter->texts().join(QStringLiteral("\n----\n"))));
    QVERIFY(!w.runActive());
    QVERIFY(!w.Picture6->isVisible());
}

// The write-back of a printed invoice is refused for a reason that will not pass (a charge of its order invoiced by
// the host while the invoice printed): the invoice is kept, said once, whole, with what to do, never tried again by
// itself; a clerk may not settle it; a finance manager settles it in the window behind a question that defaults to
// 否, and a record of who settled what and when stays.
void TstPaperRun::aLastingFailureIsSaidOnceAndSettledByAFinanceManager()
{
    namespace G = InvoiceGuardText;
    namespace W = FrmOnlineInvoicingTexts;
    TaxProgram tax(*m_ex, QStringLiteral("success"), 0, QStringLiteral("12345611"));
    m_prompter->dialogHandler = [this](QDialog *d) {
        ++m_dialogs;
        m_db->exec(QStringLiteral("UPDATE WYZJ SET 发票号码 = 'HOST' WHERE ZJ_ID = 3"));
        return print(d);
    };
    const QString named = QStringLiteral("A001（票据入库单 V1，票据 12345611）");
    startRun(QStringLiteral("SK01 增值税普通发票"));
    QCOMPARE(m_dialogs, 1);
    // Said once, whole: the invoice, why it is not recorded, that it will not be recorded by itself, what to do.
    const QStringList said = m_prompter->texts().filter(QStringLiteral("不会自动记录"));
    QCOMPARE(said.size(), 1);
    QVERIFY2(said.first().contains(named) && said.first().contains(QStringLiteral("ZJ_ID：3"))
                 && said.first().contains(QStringLiteral("请不要重新开具")),
             qPrintable(said.first()));
    QVERIFY2(!said.first().contains(QStringLiteral("开票平台")), qPrintable(said.first()));
    QVERIFY(m_prompter->texts().last().startsWith(InvoicingRunTexts::PaperIssuedNotRecorded));

    // Never tried again by itself, never said again, even once the host's invoicing is undone: a new window, its
    // timer, a run.
    m_db->exec(QStringLiteral("UPDATE WYZJ SET 发票号码 = NULL WHERE ZJ_ID = 3"));
    m_prompter->clear();
    newWindow();
    FrmOnlineInvoicing &w = *m_window;
    w.JournalRetryMs = 20;
    invoiceAgain(w, QStringLiteral("A001"));
    QTest::qWait(100); // several ticks of the timer: nothing to record, nothing to say
    QCOMPARE(m_dialogs, 1);
    QVERIFY(m_prompter->texts().filter(QStringLiteral("不会自动记录")).isEmpty());
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM WYZJ WHERE 发票号码 = '12345611'")).toInt(), 0);
    QVERIFY(!w.CommandSettle->isVisible() && w.LabelSettle->isVisible());
    const auto row = [&w] {
        for (int r = 1; r < w.orderGrid()->Rows(); ++r)
            if (w.orderGrid()->TextMatrix(r, OrderListColumns::OrderNumber) == QLatin1String("A001"))
                return r;
        return -1;
    };
    QVERIFY(row() > 0);
    QVERIFY(w.orderGrid()->TextMatrix(row(), OrderListColumns::Tick).startsWith(G::ListToSettle));

    // A clerk reads what it is and what to do, and may not settle it.
    QStringList dialogs;
    std::optional<SettleWay> choose;
    m_prompter->dialogHandler = [&](QDialog *d) {
        dialogs << d->objectName();
        auto *settle = qobject_cast<SettleIssuedDialog *>(d);
        if (!settle)
            return int(QDialog::Rejected);
        settle->show();
        // Paper bills are on no platform: "已作废", not "已在平台作废".
        if (settle->Command1->text() != QStringLiteral("已作废")
            || settle->Command2->text() != QStringLiteral("已人工补记") || settle->Combo1->currentText() != named)
            return int(QDialog::Rejected);
        saveWindowPicture(settle, QStringLiteral("dlg处置发票"));
        if (!choose)
            settle->Command3->click();
        else if (*choose == SettleWay::VoidedOnPlatform)
            settle->Command1->click();
        else
            settle->Command2->click();
        return settle->result();
    };
    m_prompter->clear();
    w.orderGrid()->setRow(row());
    w.orderGrid()->setCol(OrderListColumns::Tick);
    w.MSFlexGrid1_Click();
    QVERIFY(dialogs.isEmpty());
    QCOMPARE(m_prompter->texts().size(), 1);
    QVERIFY2(m_prompter->texts().first().endsWith(G::MayNotSettle) && m_prompter->texts().first().contains(named),
             qPrintable(m_prompter->texts().first()));

    // A finance manager: a post with the write-off right of a bill-manager group.
    m_db->exec(QStringLiteral("INSERT INTO 票据管理人组 (管理人ID, 名称) VALUES (1, '财务')"));
    m_db->exec(QStringLiteral("INSERT INTO 票据管理人员 (管理人ID, 岗位, 核销) VALUES (1, 'P01', 1)"));
    session().loginContext.LoginPostCode = QStringLiteral("P01");
    w.Combo1_Click();
    QVERIFY(w.CommandSettle->isVisible() && !w.LabelSettle->isVisible());
    w.resize(1200, 700);
    saveWindowPicture(&w, QStringLiteral("frm线上收费开票处理 待处置的发票"));
    const auto settled = [this] {
        return m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM 线上开票处置记录")).toInt();
    };
    // Closed without a way; then a way chosen and the question answered with its default 否: nothing settled.
    w.CommandSettle->click();
    choose = SettleWay::RecordedByHand;
    w.CommandSettle->click();
    QCOMPARE(dialogs.size(), 2);
    QCOMPARE(settled(), 0);
    QCOMPARE(m_prompter->records.last().buttons, PromptButtons::YesNoDefaultNo);
    QVERIFY(m_prompter->texts().last().contains(QStringLiteral("已人工补记")));

    // "已人工补记" only once the finance staff did record it by hand: the bill and the order's charges carry it.
    m_db->exec(QStringLiteral("DROP TRIGGER IF EXISTS failing"));
    m_db->exec(
        QStringLiteral("UPDATE WYZJ SET 发票号码 = '12345611', 票据入库单编号 = 'V1' WHERE 交易订单号 = 'A001'"));
    // 是: settled with its record; the mark and the journal entry go, and the button with them.
    static_cast<AnsweringPrompter &>(*m_prompter).defaultNoAnswer = PromptAnswer::Yes;
    m_prompter->clear();
    w.orderGrid()->setRow(row());
    w.MSFlexGrid1_Click();
    QCOMPARE(settled(), 1);
    QCOMPARE(m_prompter->texts().last(), W::Settled(named, QStringLiteral("已人工补记")));
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT 交易订单号 || '|' || 处置方式 || '|' || 操作员 FROM 线上开票处置记录"))
                 .toString(),
             QStringLiteral("A001|已人工补记|") + ThisOperator());
    QVERIFY(m_db->scalar(QStringLiteral("SELECT 发票 FROM 线上开票处置记录")).toString().contains(named));
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM 线上开票标记")).toInt(), 0);
    QFile journal(m_journal->filePath(QStringLiteral("issued-invoices.json")));
    QVERIFY(!journal.open(QIODevice::ReadOnly) || !journal.readAll().contains("12345611"));
    QVERIFY(!w.CommandSettle->isVisible());
    QCOMPARE(w.orderGrid()->TextMatrix(row(), OrderListColumns::Tick), QString());
}

// An invoice to settle whose cause has gone is recorded again from the settling dialog, through the normal
// recording: its charges carry it, its mark and journal entry go, nothing is settled by hand. While the cause stands
// the recording is refused again, the clerk reads why, and the invoice keeps waiting.
void TstPaperRun::aFinanceManagerRecordsAgainOnceTheCauseHasGone()
{
    TaxProgram tax(*m_ex, QStringLiteral("success"), 0, QStringLiteral("12345611"));
    m_db->exec(
        QStringLiteral("CREATE TRIGGER failing BEFORE UPDATE ON WYZJ BEGIN SELECT RAISE(ABORT, '收费记录已锁定');"
                       " END"));
    const QString named = QStringLiteral("A001（票据入库单 V1，票据 12345611）");
    startRun(QStringLiteral("SK01 增值税普通发票"));
    QCOMPARE(m_dialogs, 1);
    m_db->exec(QStringLiteral("INSERT INTO 票据管理人组 (管理人ID, 名称) VALUES (1, '财务')"));
    m_db->exec(QStringLiteral("INSERT INTO 票据管理人员 (管理人ID, 岗位, 核销) VALUES (1, 'P01', 1)"));
    session().loginContext.LoginPostCode = QStringLiteral("P01");
    newWindow();
    FrmOnlineInvoicing &w = *m_window;
    w.JournalRetryMs = 3600 * 1000;
    w.Form_Load();
    w.show();
    for (int i = 0; i < w.Combo1->count(); ++i)
        if (ChosenOfficeCode(w.Combo1->itemText(i)) == QLatin1String("GY01"))
            w.Combo1->setCurrentIndex(i);
    w.Combo1_Click();
    QVERIFY(w.CommandSettle->isVisible());
    int shown = 0;
    m_prompter->dialogHandler = [&](QDialog *d) {
        auto *settle = qobject_cast<SettleIssuedDialog *>(d);
        if (!settle || settle->Combo1->currentText() != named || settle->Command4->text() != QStringLiteral("重新记录"))
            return int(QDialog::Rejected);
        ++shown;
        settle->show();
        if (shown == 1)
            saveWindowPicture(settle, QStringLiteral("dlg处置发票 重新记录"));
        settle->Command4->click();
        return settle->result();
    };
    const auto carried = [this] {
        return m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM WYZJ WHERE 发票号码 = '12345611'")).toInt();
    };

    // The cause stands: refused again, said why, still waiting.
    m_prompter->clear();
    w.CommandSettle->click();
    QCOMPARE(shown, 1);
    QCOMPARE(m_prompter->texts().size(), 1);
    QVERIFY2(m_prompter->texts().first().contains(QStringLiteral("收费记录已锁定"))
                 && m_prompter->texts().first().contains(named),
             qPrintable(m_prompter->texts().first()));
    QCOMPARE(carried(), 0);
    QVERIFY(w.CommandSettle->isVisible());

    // The cause has gone: recorded now, once, and nothing settled by hand.
    m_db->exec(QStringLiteral("DROP TRIGGER failing"));
    m_prompter->clear();
    w.CommandSettle->click();
    QCOMPARE(shown, 2);
    QCOMPARE(m_prompter->texts().size(), 1);
    QVERIFY2(m_prompter->texts().value(0).startsWith(QStringLiteral("已重新记录：") + named),
             qPrintable(m_prompter->texts().value(0)));
    QCOMPARE(carried(), m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM WYZJ WHERE 交易订单号 = 'A001'")).toInt());
    QCOMPARE(issued(QStringLiteral("V1")), 1);
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM 线上开票处置记录")).toInt(), 0);
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM 线上开票标记")).toInt(), 0);
    QFile journal(m_journal->filePath(QStringLiteral("issued-invoices.json")));
    QVERIFY(!journal.open(QIODevice::ReadOnly) || !journal.readAll().contains("12345611"));
    QVERIFY(!w.CommandSettle->isVisible() && !w.LabelSettle->isVisible());
    for (int r = 1; r < w.orderGrid()->Rows(); ++r)
        QVERIFY(w.orderGrid()->TextMatrix(r, OrderListColumns::OrderNumber) != QLatin1String("A001"));
}

QTEST_MAIN(TstPaperRun)
#include "tst_paperrun.moc"
