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
#include "WindowGeometry.h"

#include "../printing/VatFixture.h"

#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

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
    void aFailedWriteBackKeepsThePrintedBillAndStopsTheRun();
    void anOrderWithNothingLeftToInvoiceEndsTheRunUnsuccessfully();
    void typesThatAreNoPaperVatTypeAreRefused_data();
    void typesThatAreNoPaperVatTypeAreRefused();

private:
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<ScriptedPrompter> m_prompter;
    std::unique_ptr<Exchange> m_ex;
    std::unique_ptr<FrmOnlineInvoicing> m_window;
    int m_dialogs = 0;

    void startRun(const QString &typeItem);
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
    m_prompter = std::make_unique<ScriptedPrompter>();
    m_dialogs = 0;
    m_prompter->dialogHandler = [this](QDialog *d) {
        ++m_dialogs;
        return print(d);
    };
}

void TstPaperRun::cleanup()
{
    m_window.reset();
    m_prompter.reset();
    m_ex.reset();
    m_db.reset();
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

void TstPaperRun::startRun(const QString &typeItem)
{
    m_window = std::make_unique<FrmOnlineInvoicing>();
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
    w.Option3[1]->setChecked(true);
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
    QVERIFY(w.LastInvoiceSucceeded);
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
    QVERIFY(!m_window->LastInvoiceSucceeded);
    QCOMPARE(m_window->orderGrid()->Rows(), 4); // orders 2 and 3 (A003 of two accounts) still to invoice
}

void TstPaperRun::aFailedWriteBackKeepsThePrintedBillAndStopsTheRun()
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
    // The printed invoice is named where the operator is asked to void it.
    QVERIFY(m_prompter->texts().contains(
        FeeWriteBackText::AskToVoidBill(QStringLiteral("V1"), QStringLiteral("12345612"))));
    QCOMPARE(
        m_prompter->texts().last(),
        QStringLiteral("纸质发票开具失败，请检查原因！\r\n已开具 1 张，以下 2 个交易订单没有开具：\r\nA002、A003"));
    // Both printed invoices stay recorded with their lines; the second's charge was not written back.
    QCOMPARE(issued(QStringLiteral("V1")), 2);
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT 付款人 FROM 票据 WHERE 票据编号 = '12345612'")).toString(),
             QStringLiteral("李四"));
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM 票据开票数据 WHERE 票据编号 = '12345612'")).toInt(), 1);
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT 发票号码 FROM WYZJ WHERE ZJ_ID = 4")).toString(),
             QStringLiteral("HOST"));
    QVERIFY(!m_window->LastInvoiceSucceeded);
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
    QVERIFY(!m_window->LastInvoiceSucceeded);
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

QTEST_MAIN(TstPaperRun)
#include "tst_paperrun.moc"
