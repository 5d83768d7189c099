#include "FlexGridView.h"
#include "FrmCustomBillPrint.h"
#include "FrmOnlineInvoicing.h"
#include "InvoicingRun.h"
#include "OnlineOrders.h"
#include "OnlineOrdersFixture.h"
#include "Prompter.h"
#include "ScriptedPrompter.h"
#include "WindowGeometry.h"

#include "AnsweringPrompter.h"

#include "../fakes/FakeEInvoiceService.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QtTest>

#include <sqlite3.h>

using namespace OnlineOrdersFixture;

class TstFrmOnlineInvoicing : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void opensWithOfficesStaffAndEmptyLists();
    void tickingCountsAndAnOfficeChangeClearsTheBuyerList();
    void emailCheckOfTheCellEditor();
    void electronicRunLocksTheWindow();
    void electronicRunClosingMessage_data();
    void electronicRunClosingMessage();
    void unprintedRunOfThreeOrdersFromABookOfThree();
    void paperAndCustomStopAtTheHandOff();
    void customRoadPrintsRecordsAndWritesBack();
    void aCustomBillIsNeverPrintedAgain_data();
    void aCustomBillIsNeverPrintedAgain();
    void anUnprintedBillIsNeverRecordedAgain_data();
    void anUnprintedBillIsNeverRecordedAgain();
    void aLockedDatabaseAtOpeningCostsOneWait();
    void aLockedDatabaseAtTheReloadCostsOneWait();
    void aRecordingThatMetTheLockIsRecordedOnceTheLockGoes_data();
    void aRecordingThatMetTheLockIsRecordedOnceTheLockGoes();
    void anUnknownOutcomeOutlivesARestart();
    void busyFullAndLostAreSaidWithoutTheDriversNumber_data();
    void busyFullAndLostAreSaidWithoutTheDriversNumber();

private:
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<ScriptedPrompter> m_prompter;
    std::unique_ptr<FrmOnlineInvoicing> m_window;
    // The journal of issued invoices of the test's windows.
    std::unique_ptr<QTemporaryDir> m_journal;

    FrmOnlineInvoicing &open();
    void chooseOffice(const QString &code);
    void clickOrder(int row, int col);
    int orderRow(const QString &order, const QString &account);
    // The plain-paper layout ZD1 and the pre-numbered ZDY with its book C1 (0001 to 0003) held by D01, each with a
    // sheet and three item lines; printing goes to PDF files in `pdfFolder`.
    void seedCustomLayouts(const QString &pdfFolder);
    // Ticks every row of `order` the list lets tick (after choosing GY01) and runs the custom method on `typeItem`
    // with every question answered Yes.
    void customAgain(const QString &order, const QString &typeItem);
    // Ticks every row of `order` the list lets tick (after choosing GY01) and records it without printing on the
    // first unused number of B1, every question answered Yes.
    void unprintedAgain(const QString &order);
    // From now on every question is answered Yes, those with 否 as their default too.
    void answerEverythingYes()
    {
        const auto handler = m_prompter->dialogHandler;
        m_prompter.reset(); // before the new one installs itself
        auto *yes = new AnsweringPrompter;
        yes->dialogHandler = handler;
        m_prompter.reset(yes);
    }
    // Prints and confirms in the custom bill dialog.
    static int printCustom(QDialog *dialog);

    // Another workstation that holds the database's lock (readers wait too) until unlock().
    struct OtherWorkstation {
        QSqlDatabase db;
        bool lock()
        {
            QSqlQuery q(db);
            return q.exec(QStringLiteral("BEGIN EXCLUSIVE"));
        }
        void unlock() { QSqlQuery(db).exec(QStringLiteral("ROLLBACK")); }
    };
    std::unique_ptr<OtherWorkstation> m_other;
    OtherWorkstation &other()
    {
        if (!m_other) {
            m_other = std::make_unique<OtherWorkstation>();
            m_other->db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other workstation"));
            m_other->db.setDatabaseName(m_db->path());
            m_other->db.open();
        }
        return *m_other;
    }
    // Counts the lock waits of the shared connection: each wait gives up after a few short retries (as the busy
    // time-out would, only sooner).
    struct LockWaits {
        int waits = 0;
    };
    static int countLockWait(void *counter, int tries)
    {
        if (tries == 0)
            ++static_cast<LockWaits *>(counter)->waits;
        if (tries >= 4)
            return 0;
        sqlite3_sleep(5);
        return 1;
    }
    LockWaits m_waits;
    void countLockWaits()
    {
        m_waits = LockWaits();
        sqlite3_busy_handler(static_cast<sqlite3 *>(Db::sqliteHandle(sharedDb())), countLockWait, &m_waits);
    }
};

void TstFrmOnlineInvoicing::init()
{
    m_db = std::make_unique<TestDatabase>();
    m_db->installAsSession();
    seed(*m_db);
    seedStaff(*m_db);
    seedBills(*m_db);
    login();
    m_prompter = std::make_unique<ScriptedPrompter>();
    m_journal = std::make_unique<QTemporaryDir>();
}

void TstFrmOnlineInvoicing::cleanup()
{
    if (m_other) {
        m_other->unlock();
        m_other->db.close();
        m_other.reset();
        QSqlDatabase::removeDatabase(QStringLiteral("other workstation"));
    }
    m_window.reset();
    m_prompter.reset();
    m_db.reset();
}

FrmOnlineInvoicing &TstFrmOnlineInvoicing::open()
{
    m_window = std::make_unique<FrmOnlineInvoicing>();
    m_window->JournalFile = m_journal->filePath(QStringLiteral("issued-invoices.json"));
    m_window->EInvoicePauseMs = 50;
    m_window->Form_Load();
    m_window->show();
    return *m_window;
}

void TstFrmOnlineInvoicing::chooseOffice(const QString &code)
{
    QComboBox *combo = m_window->Combo1;
    for (int i = 0; i < combo->count(); ++i) {
        if (ChosenOfficeCode(combo->itemText(i)) == code) {
            combo->setCurrentIndex(i);
            m_window->Combo1_Click();
            return;
        }
    }
    QFAIL("office not listed");
}

void TstFrmOnlineInvoicing::clickOrder(int row, int col)
{
    m_window->orderGrid()->setRow(row);
    m_window->orderGrid()->setCol(col);
    m_window->MSFlexGrid1_Click();
}

int TstFrmOnlineInvoicing::orderRow(const QString &order, const QString &account)
{
    FlexGridModel *g = m_window->orderGrid();
    for (int r = 1; r < g->Rows(); ++r)
        if (g->TextMatrix(r, OrderListColumns::OrderNumber) == order
            && g->TextMatrix(r, OrderListColumns::Account) == account)
            return r;
    return -1;
}

void TstFrmOnlineInvoicing::opensWithOfficesStaffAndEmptyLists()
{
    FrmOnlineInvoicing &w = open();
    QCOMPARE(w.objectName(), QStringLiteral("frm线上收费开票处理"));
    QCOMPARE(w.windowTitle(), QStringLiteral("线上收费开票处理"));
    QCOMPARE(w.Combo1->count(), 4);
    QCOMPARE(w.Combo1->currentIndex(), -1);
    QCOMPARE(w.Combo6->currentText(), QStringLiteral("张会计"));
    QCOMPARE(w.Combo7->currentIndex(), 0);
    QCOMPARE(w.Combo3->count(), 5);
    QVERIFY(w.Option3[2]->isChecked());
    QVERIFY(!w.Option2[0]->isEnabled());
    QCOMPARE(w.Text4->text(), QStringLiteral("0"));
    QCOMPARE(w.orderGrid()->Rows(), 1);
    QCOMPARE(w.buyerGrid()->Cols(), 11);
    QCOMPARE(w.itemGrid()->Cols(), 16);
    QCOMPARE(w.itemGrid()->ColWidth(15), 0);
    QVERIFY(!w.Picture6->isVisible() && !w.Picture9->isVisible() && !w.Picture10->isVisible());
    QCOMPARE(w.Panels[1]->text(), QStringLiteral("张会计"));
    QVERIFY(m_prompter->texts().isEmpty());

    // Nothing listed: 开票处理 does nothing and says nothing.
    w.Command3_Click();
    QVERIFY(m_prompter->texts().isEmpty());
}

void TstFrmOnlineInvoicing::tickingCountsAndAnOfficeChangeClearsTheBuyerList()
{
    session().ProjectAuditRight = true;
    FrmOnlineInvoicing &w = open();
    chooseOffice(QStringLiteral("GY01"));
    QCOMPARE(w.orderGrid()->Rows(), 5);
    w.Command3_Click();
    QCOMPARE(m_prompter->texts(), QStringList{InvoicingRunTexts::ChooseOrder});

    clickOrder(orderRow(QStringLiteral("A001"), QStringLiteral("1")), OrderListColumns::Tick);
    clickOrder(orderRow(QStringLiteral("A002"), QStringLiteral("2")), OrderListColumns::OrderNumber);
    QCOMPARE(w.Text4->text(), QStringLiteral("2"));
    QCOMPARE(w.buyerGrid()->Rows(), 3);
    clickOrder(orderRow(QStringLiteral("A001"), QStringLiteral("1")), OrderListColumns::Tick);
    QCOMPARE(w.Text4->text(), QStringLiteral("1"));
    QCOMPARE(w.buyerGrid()->TextMatrix(1, BuyerColumns::OrderNumber), QStringLiteral("A002"));

    // 明细 shows and hides the detail panel.
    clickOrder(orderRow(QStringLiteral("A001"), QStringLiteral("1")), OrderListColumns::Details);
    QVERIFY(w.Picture9->isVisible());
    QCOMPARE(w.detailGrid()->Rows(), 4);
    clickOrder(orderRow(QStringLiteral("A001"), QStringLiteral("1")), OrderListColumns::Details);
    QVERIFY(!w.Picture9->isVisible());

    // Another office: its orders only, and the buyer list holds none of the first office's.
    chooseOffice(QStringLiteral("GY02"));
    QCOMPARE(w.orderGrid()->Rows(), 2);
    QCOMPARE(w.buyerGrid()->Rows(), 1);
    QCOMPARE(w.Text4->text(), QStringLiteral("0"));
}

void TstFrmOnlineInvoicing::emailCheckOfTheCellEditor()
{
    FrmOnlineInvoicing &w = open();
    chooseOffice(QStringLiteral("GY01"));
    clickOrder(1, OrderListColumns::Tick);
    w.Option3[0]->setChecked(true);
    w.buyerGrid()->setRow(1);
    w.buyerGrid()->setCol(BuyerColumns::Email);
    w.MSFlexGrid4_Click();
    QVERIFY(w.Text3->isVisible());
    w.Text3->setText(QStringLiteral("buyer.example.com"));
    w.Text3_KeyPress(13);
    QCOMPARE(m_prompter->texts(), QStringList{OnlineInvoicingTexts::BadEmail});
    QCOMPARE(w.buyerGrid()->TextMatrix(1, BuyerColumns::Email), QStringLiteral("buyer.example.com"));
    QCOMPARE(w.buyerGrid()->Col(), BuyerColumns::Email);
    w.Text3->setText(QStringLiteral("buyer@example.com"));
    w.Text3_KeyPress(13);
    QCOMPARE(w.buyerGrid()->Col(), BuyerColumns::BankAccount);
    // Column 9 of the last row: the editor goes away.
    w.buyerGrid()->setCol(BuyerColumns::Remark);
    w.MSFlexGrid4_Click();
    w.Text3_KeyPress(13);
    QVERIFY(!w.Text3->isVisible());
    // A click on a column that is not edited hides the editor.
    w.buyerGrid()->setCol(BuyerColumns::Mobile);
    w.MSFlexGrid4_Click();
    QVERIFY(w.Text3->isVisible());
    w.buyerGrid()->setCol(BuyerColumns::Name);
    w.MSFlexGrid4_Click();
    QVERIFY(!w.Text3->isVisible());
}

void TstFrmOnlineInvoicing::electronicRunClosingMessage_data()
{
    QTest::addColumn<bool>("firstInvoicedElsewhere"); // A001's charge 2 invoiced after the list was read
    QTest::addColumn<bool>("secondRejected");
    QTest::addColumn<QString>("closing");
    QTest::newRow("all issued") << false << false << InvoicingRunTexts::EInvoiceDone;
    QTest::newRow("first skipped, second issued")
        << true << false
        << QStringLiteral("电子发票没有全部开具！\r\n已开具 1 张，以下 1 个交易订单没有开具：\r\nA001");
    QTest::newRow("first issued, second rejected")
        << false << true
        << QStringLiteral("电子发票开具失败，请检查原因！\r\n已开具 1 张，以下 1 个交易订单没有开具：\r\nA002");
    QTest::newRow("nothing issued")
        << true << true
        << QStringLiteral("电子发票开具失败，请检查原因！\r\n已开具 0 张，以下 2 个交易订单没有开具：\r\nA001、A002");
}

void TstFrmOnlineInvoicing::electronicRunClosingMessage()
{
    QFETCH(bool, firstInvoicedElsewhere);
    QFETCH(bool, secondRejected);
    QFETCH(QString, closing);
    FakeEInvoiceService service;
    QVERIFY(service.isListening());
    if (secondRejected) {
        if (!firstInvoicedElsewhere)
            service.script.enqueue(FakeEInvoiceService::Answer::Issue);
        service.script.enqueue(FakeEInvoiceService::Answer::Reject);
    }
    useEInvoiceService(*m_db, service.url());
    FrmOnlineInvoicing &w = open();
    chooseOffice(QStringLiteral("GY01"));
    clickOrder(orderRow(QStringLiteral("A001"), QStringLiteral("1")), OrderListColumns::Tick);
    clickOrder(orderRow(QStringLiteral("A002"), QStringLiteral("2")), OrderListColumns::Tick);
    w.Option3[0]->setChecked(true);
    if (firstInvoicedElsewhere)
        m_db->exec(QStringLiteral("UPDATE WYZJ SET 发票号码 = '77777777', 票据入库单编号 = 'OTHER' WHERE ZJ_ID = 2"));
    w.Command3_Click();
    QTRY_VERIFY_WITH_TIMEOUT(!w.runActive(), 20000);
    QCOMPARE(m_prompter->records.last().text, closing);
    QCOMPARE(m_prompter->records.last().title, QStringLiteral("系统提示"));
    QCOMPARE(service.requests().size(), firstInvoicedElsewhere ? 1 : 2);
}

void TstFrmOnlineInvoicing::electronicRunLocksTheWindow()
{
    FakeEInvoiceService service;
    QVERIFY(service.isListening());
    useEInvoiceService(*m_db, service.url());
    FrmOnlineInvoicing &w = open();
    QVERIFY(w.Option2[0]->isEnabled());
    chooseOffice(QStringLiteral("GY01"));
    clickOrder(orderRow(QStringLiteral("A001"), QStringLiteral("1")), OrderListColumns::Tick);
    clickOrder(orderRow(QStringLiteral("A002"), QStringLiteral("2")), OrderListColumns::Tick);
    w.Option3[0]->setChecked(true);

    QList<bool> lockedAtRequest;
    int requestsAtSecondClick = -1;
    QStringList buyerCellsAtRequest;
    service.onIssued = [&](const QString &) {
        lockedAtRequest << (!w.Combo1->isEnabled() && !w.MSFlexGrid1->isEnabled() && !w.Command3->isEnabled()
                            && !w.MSFlexGrid4->isEnabled() && !w.Option3[2]->isEnabled() && !w.Text3->isEnabled()
                            && !w.Text3->isVisible() && w.runActive());
        // Whatever reaches the handlers meanwhile changes nothing.
        w.Command3_Click();
        w.Combo1_Click();
        clickOrder(orderRow(QStringLiteral("A003"), QStringLiteral("3")), OrderListColumns::Tick);
        requestsAtSecondClick = int(service.requests().size());
        // Not the buyer cells either: neither a click on one nor Enter in the cell editor.
        w.buyerGrid()->setRow(2);
        w.buyerGrid()->setCol(BuyerColumns::Remark);
        w.MSFlexGrid4_Click();
        w.Text3->setText(QStringLiteral("改过的备注"));
        w.Text3_KeyPress(13);
        buyerCellsAtRequest << w.buyerGrid()->TextMatrix(2, BuyerColumns::Remark);
    };
    w.Command3_Click();
    QCOMPARE(m_prompter->records.value(0).text, InvoicingRunTexts::ConfirmEInvoice(2));
    QTRY_VERIFY_WITH_TIMEOUT(!w.runActive(), 20000);
    QCOMPARE(lockedAtRequest, QList<bool>({true, true}));
    QCOMPARE(buyerCellsAtRequest, QStringList({QString(), QString()}));
    QCOMPARE(requestsAtSecondClick, 2);
    QCOMPARE(service.requests().size(), 2);
    QVERIFY(w.panelRun().lastSucceeded);
    QCOMPARE(m_prompter->texts().last(), InvoicingRunTexts::EInvoiceDone);
    // After the run: unlocked, the lists emptied and the office's list reloaded without the invoiced orders.
    QVERIFY(w.Combo1->isEnabled() && w.Command3->isEnabled() && w.MSFlexGrid1->isEnabled());
    QVERIFY(!w.Picture10->isVisible());
    QCOMPARE(w.Text4->text(), QStringLiteral("0"));
    QCOMPARE(w.buyerGrid()->Rows(), 1);
    QCOMPARE(w.orderGrid()->Rows(), 3);
    QCOMPARE(
        m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM WYZJ WHERE 发票号码 IN ('12000002', '12000003')")).toInt(),
        4);
}

void TstFrmOnlineInvoicing::unprintedRunOfThreeOrdersFromABookOfThree()
{
    FrmOnlineInvoicing &w = open();
    chooseOffice(QStringLiteral("GY01"));
    clickOrder(orderRow(QStringLiteral("A001"), QStringLiteral("1")), OrderListColumns::Tick);
    clickOrder(orderRow(QStringLiteral("A002"), QStringLiteral("2")), OrderListColumns::Tick);
    clickOrder(orderRow(QStringLiteral("A003"), QStringLiteral("3")), OrderListColumns::Tick);
    w.Command3_Click();
    QCOMPARE(m_prompter->texts().value(0), InvoicingRunTexts::ConfirmUnprinted(3));
    QVERIFY(w.Picture6->isVisible());
    QVERIFY(w.Check6->isChecked());
    QCOMPARE(w.Command16->text(), QStringLiteral("不打印票据"));
    QCOMPARE(w.Label3->text(), QStringLiteral("正在开具第【1 】张"));
    // The window is locked while the panel runs: no office change, no ticking, no second run.
    QVERIFY(!w.Picture5->isEnabled() && !w.Picture2->isEnabled() && !w.Picture3->isEnabled()
            && !w.Picture7->isEnabled());

    auto chooseBook = [&] {
        w.Combo3->setCurrentIndex(w.Combo3->findText(QStringLiteral("PJ01 收据")));
        w.Combo3_Click();
        QCOMPARE(w.Combo5->count(), 1);
        w.Combo5->setCurrentIndex(0);
        w.Combo5_Click();
    };
    m_prompter->clear();
    w.Command16_Click();
    QCOMPARE(m_prompter->texts().value(1), InvoicingRunTexts::ChooseType);
    for (int order = 1; order <= 3; ++order) {
        chooseBook();
        // The book holds exactly the numbers the orders still to do need.
        QCOMPARE(w.Combo8->count(), 4 - order);
        m_prompter->clear();
        w.Command16_Click();
        QVERIFY2(!m_prompter->texts().contains(InvoicingRunTexts::TooFewNumbers),
                 qPrintable(m_prompter->texts().join('|')));
        if (order < 3) {
            QCOMPARE(w.Label3->text(), InvoicingRunTexts::Progress(order + 1));
            QCOMPARE(w.Combo8->count(), 0);
        }
    }
    QCOMPARE(m_prompter->texts().last(), InvoicingRunTexts::UnprintedDone);
    QVERIFY(!w.Picture6->isVisible());
    QVERIFY(w.Picture5->isEnabled() && w.Picture2->isEnabled());
    QCOMPARE(w.Text4->text(), QStringLiteral("0"));
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM 票据 WHERE 入库单编号 = 'B1' AND 开票日期 IS NOT NULL"))
                 .toInt(),
             3);
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT 发票号码 FROM WYZJ WHERE ZJ_ID = 4")).toString(),
             QStringLiteral("0002"));
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT 票据入库单编号 FROM WYZJ WHERE ZJ_ID = 7")).toString(),
             QStringLiteral("B1"));
    // All open charges of an order go on its bill: A003's part of the other account too.
    QCOMPARE(w.orderGrid()->Rows(), 1);

    // Two orders against a book with one number left: refused before anything is recorded.
    m_db->exec(QStringLiteral("INSERT INTO 票据 (入库单编号, 票据编号) VALUES ('B1', '0005')"));
    m_db->exec(QStringLiteral("UPDATE WYZJ SET 发票号码 = NULL WHERE ZJ_ID IN (1, 4)"));
    chooseOffice(QStringLiteral("GY01"));
    clickOrder(1, OrderListColumns::Tick);
    clickOrder(2, OrderListColumns::Tick);
    w.Command3_Click();
    chooseBook();
    QCOMPARE(w.Combo8->count(), 1);
    m_prompter->clear();
    w.Command16_Click();
    QCOMPARE(m_prompter->texts().value(1), InvoicingRunTexts::TooFewNumbers);
    QCOMPARE(
        m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM 票据 WHERE 票据编号 = '0005' AND 开票日期 IS NULL")).toInt(),
        1);
    w.Command4_Click();
    QVERIFY(!w.Picture6->isVisible() && w.Picture5->isEnabled());
}

void TstFrmOnlineInvoicing::paperAndCustomStopAtTheHandOff()
{
    FrmOnlineInvoicing &w = open();
    chooseOffice(QStringLiteral("GY01"));
    clickOrder(1, OrderListColumns::Tick);
    clickOrder(2, OrderListColumns::Tick);
    w.Option3[3]->setChecked(true);
    w.Command3_Click();
    QCOMPARE(m_prompter->texts(), QStringList{InvoicingRunTexts::CustomOneOrder});
    QVERIFY(!w.Picture6->isVisible());

    w.Option3[1]->setChecked(true);
    m_prompter->clear();
    w.Command3_Click();
    // No bill type chosen for the paper invoices: before any dialog the invoice panel opens on the first order,
    // where the message asks for the type; 取消开票 leaves the orders uninvoiced.
    QCOMPARE(m_prompter->texts(),
             QStringList({InvoicingRunTexts::ConfirmPaper(2), OnlineInvoicingTexts::ChoosePaperType}));
    QVERIFY(w.Picture6->isVisible());
    QCOMPARE(w.Command16->text(), InvoicingRunTexts::CaptionPaper);
    QVERIFY(!w.panelRun().lastSucceeded);
    w.Command4_Click();
    QVERIFY(!w.Picture6->isVisible());
    QCOMPARE(w.Text4->text(), QStringLiteral("0"));
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM WYZJ WHERE 发票号码 IS NULL AND 交易订单号 LIKE 'A%'"))
                 .toInt(),
             6);

    // The custom method with one order: the panel opens for the custom road, which stops at the dialog.
    clickOrder(1, OrderListColumns::Tick);
    w.Option3[3]->setChecked(true);
    m_prompter->clear();
    w.Command3_Click();
    QVERIFY(w.Picture6->isVisible());
    QVERIFY(!w.Check6->isChecked());
    QCOMPARE(w.Command16->text(), QStringLiteral("打印自定义票据"));
    w.Command16_Click();
    QCOMPARE(m_prompter->texts().last(), InvoicingRunTexts::ChooseType);
    w.Combo3->setCurrentIndex(w.Combo3->findText(QStringLiteral("ZD1 本部门格式")));
    // The dialog closed without a bill: nothing recorded, the panel stays for another try.
    QString dialogName;
    m_prompter->dialogHandler = [&](QDialog *dialog) {
        dialogName = dialog->objectName();
        return int(QDialog::Rejected);
    };
    w.Command16_Click();
    QCOMPARE(dialogName, QStringLiteral("frm自定义票据打印"));
    QCOMPARE(w.Command16->property("Tag").toString(), QString());
    QVERIFY(w.Picture6->isVisible());
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM 票据 WHERE 开票日期 IS NOT NULL")).toInt(), 0);
    w.Command4_Click();
    QVERIFY(!w.runActive());
}

void TstFrmOnlineInvoicing::customRoadPrintsRecordsAndWritesBack()
{
    QTemporaryDir pdf;
    QSettings settings(QStringLiteral("TessoraMIS2011"), QStringLiteral("TessoraMIS2011"));
    settings.setValue(QStringLiteral("Printing/PdfOnly"), true);
    settings.setValue(QStringLiteral("Printing/PdfFolder"), pdf.path());
    // The plain-paper layout of the login department gets a sheet, three item lines and a number box.
    m_db->exec(QStringLiteral("UPDATE 票据自定义格式 SET 高 = 100, 宽 = 150 WHERE 编号字 = 'ZD1'"));
    const QVariant layout = m_db->scalar(QStringLiteral("SELECT ID FROM 票据自定义格式 WHERE 编号字 = 'ZD1'"));
    for (int line = 1; line <= 3; ++line)
        m_db->exec(QStringLiteral("INSERT INTO 票据自定义格式内容 (格式ID, 内容, L, T, W, 行, 字体, 字号) VALUES"
                                  " (?, '项目', 10, ?, 40, ?, '宋体', 10)"),
                   {layout, 20 + 8 * line, line});
    m_db->exec(QStringLiteral("INSERT INTO 票据自定义格式内容 (格式ID, 内容, L, T, W, 行, 字体, 字号) VALUES"
                              " (?, '票据编号', 100, 10, 30, NULL, '宋体', 10)"),
               {layout});

    FrmOnlineInvoicing &w = open();
    chooseOffice(QStringLiteral("GY01"));
    clickOrder(1, OrderListColumns::Tick);
    w.Option3[3]->setChecked(true);
    w.Command3_Click();
    w.Combo3->setCurrentIndex(w.Combo3->findText(QStringLiteral("ZD1 本部门格式")));
    const QString order = w.buyerGrid()->TextMatrix(1, 4);
    m_prompter->dialogHandler = [&](QDialog *dialog) {
        auto *bill = qobject_cast<FrmCustomBillPrint *>(dialog);
        bill->show();
        bill->Form_Activate();
        bill->Command1_Click(); // the PDF message and "printed normally?" answered Ok and Yes
        return bill->result();
    };
    m_prompter->clear();
    w.Command16_Click();
    QCOMPARE(w.Command16->property("Tag").toString(), QStringLiteral("ZD1,00000001"));
    QCOMPARE(m_prompter->texts().last(), InvoicingRunTexts::CustomPrinted);
    QVERIFY(!w.Picture6->isVisible());
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT 管理处 FROM 票据 WHERE 入库单编号 = 'ZD1' AND 票据编号 = '00000001'"))
                 .toString(),
             QStringLiteral("GY01"));
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM WYZJ WHERE 交易订单号 = ? AND (发票号码 <> '00000001'"
                                         " OR 票据入库单编号 <> 'ZD1' OR 发票号码 IS NULL)"),
                          {order})
                 .toInt(),
             0);
    QVERIFY(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM WYZJ WHERE 交易订单号 = ?"), {order}).toInt() > 0);
}

void TstFrmOnlineInvoicing::seedCustomLayouts(const QString &pdfFolder)
{
    QSettings settings(QStringLiteral("TessoraMIS2011"), QStringLiteral("TessoraMIS2011"));
    settings.setValue(QStringLiteral("Printing/PdfOnly"), true);
    settings.setValue(QStringLiteral("Printing/PdfFolder"), pdfFolder);
    m_db->exec(QStringLiteral("UPDATE 票据自定义格式 SET 高 = 100, 宽 = 150 WHERE 编号字 IN ('ZD1', 'ZDY')"));
    for (const QString &code : {QStringLiteral("ZD1"), QStringLiteral("ZDY")}) {
        const QVariant layout = m_db->scalar(QStringLiteral("SELECT ID FROM 票据自定义格式 WHERE 编号字 = ?"), {code});
        for (int line = 1; line <= 3; ++line)
            m_db->exec(QStringLiteral("INSERT INTO 票据自定义格式内容 (格式ID, 内容, L, T, W, 行, 字体, 字号) VALUES"
                                      " (?, '项目', 10, ?, 40, ?, '宋体', 10)"),
                       {layout, 20 + 8 * line, line});
        m_db->exec(QStringLiteral("INSERT INTO 票据自定义格式内容 (格式ID, 内容, L, T, W, 行, 字体, 字号) VALUES"
                                  " (?, '票据编号', 100, 10, 30, NULL, '宋体', 10)"),
                   {layout});
    }
    m_db->exec(QStringLiteral("INSERT INTO 票据入库单 (入库单编号, 票据类型编号, 状态) VALUES ('C1', 'ZDY', '领用')"));
    m_db->exec(QStringLiteral("INSERT INTO 票据领用清单 (领用记录编号, 入库单编号) VALUES ('PL-1', 'C1')"));
    for (const QString &n : {QStringLiteral("0001"), QStringLiteral("0002"), QStringLiteral("0003")})
        m_db->exec(QStringLiteral("INSERT INTO 票据 (入库单编号, 票据编号) VALUES ('C1', ?)"), {n});
}

int TstFrmOnlineInvoicing::printCustom(QDialog *dialog)
{
    auto *bill = qobject_cast<FrmCustomBillPrint *>(dialog);
    if (!bill)
        return QDialog::Rejected;
    bill->show();
    bill->Form_Activate();
    if (!bill->panel6().isEmpty())
        bill->Command5_Click(); // the first unused number of the first book
    bill->Command1_Click();     // printed to PDF, "printed normally?" answered Yes
    return bill->result();
}

void TstFrmOnlineInvoicing::customAgain(const QString &order, const QString &typeItem)
{
    FrmOnlineInvoicing &w = *m_window;
    chooseOffice(QStringLiteral("GY01"));
    // Each row is clicked twice unless ticked by the first click (which may have released a mark).
    for (int row = 1; row < w.orderGrid()->Rows(); ++row) {
        for (int click = 0; click < 2; ++click) {
            if (w.orderGrid()->TextMatrix(row, OrderListColumns::OrderNumber) == order
                && w.orderGrid()->TextMatrix(row, OrderListColumns::Tick) != OnlineInvoicingTexts::Tick)
                clickOrder(row, OrderListColumns::Tick);
        }
    }
    w.Option3[int(InvoiceMethod::Custom)]->setChecked(true);
    w.Command3_Click();
    if (!w.Picture6->isVisible())
        return;
    w.Combo3->setCurrentIndex(w.Combo3->findText(typeItem));
    w.Command16_Click();
    if (w.Picture6->isVisible())
        w.Command4_Click();
}

// The custom bill is printed and recorded by the dialog; the write-back of its charges is refused for now (busy,
// full). The clerk reads that the bill was issued and not fully recorded, and not to issue it again; the order is
// never printed again (same window, new window, after a restart, whatever is answered), and once the database is
// free its charges are written back with that bill, once.
void TstFrmOnlineInvoicing::aCustomBillIsNeverPrintedAgain_data()
{
    QTest::addColumn<QString>("typeItem");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("book");
    QTest::addColumn<QString>("number");
    for (const auto &[kind, type, book, number] : {std::tuple{"plain paper", "ZD1 本部门格式", "ZD1", "00000001"},
                                                   std::tuple{"pre-numbered", "ZDY 自定义收据", "C1", "0001"}}) {
        for (const auto &[what, error] :
             {std::pair{"busy", "database is locked"}, std::pair{"full", "database or disk is full"}})
            QTest::newRow(qPrintable(QStringLiteral("%1, write-back %2").arg(kind, what)))
                << QString::fromUtf8(type) << QString::fromUtf8(error) << book << number;
    }
}

void TstFrmOnlineInvoicing::aCustomBillIsNeverPrintedAgain()
{
    QFETCH(QString, typeItem);
    QFETCH(QString, error);
    QFETCH(QString, book);
    QFETCH(QString, number);
    QTemporaryDir pdf;
    seedCustomLayouts(pdf.path());
    m_db->exec(
        QStringLiteral("CREATE TRIGGER failing BEFORE UPDATE ON WYZJ BEGIN SELECT RAISE(ABORT, '%1'); END").arg(error));
    QStringList printedFor;
    m_prompter->dialogHandler = [&](QDialog *dialog) {
        printedFor << m_window->buyerGrid()->TextMatrix(1, BuyerColumns::OrderNumber);
        return printCustom(dialog);
    };

    FrmOnlineInvoicing &w = open();
    customAgain(QStringLiteral("A001"), typeItem);
    QCOMPARE(printedFor, QStringList{QStringLiteral("A001")});
    QCOMPARE(w.Command16->property("Tag").toString(), book + u',' + number);
    const QString closing = m_prompter->texts().last();
    // A custom bill is a receipt, never an invoice.
    QCOMPARE(closing, InvoicingRunTexts::CustomNotRecorded
                          + QStringLiteral("\r\n已开具 1 张，以下 1 个交易订单的票据已经开具，但没有记录完整，"
                                           "不要重新开具：\r\nA001（自定义票据 %1，票据 %2）：")
                                .arg(book, number)
                          + InvoiceGuardText::NotRecordedWhy(InvoiceGuard::Kept::KeptNotRecorded)
                          + QStringLiteral("\r\n") + FrmOnlineInvoicingTexts::ListNotReloaded);
    for (const QString &text : m_prompter->texts()) {
        QVERIFY2(!text.contains(QStringLiteral("作废")), qPrintable(text));
        QVERIFY(text != InvoicingRunTexts::CustomPrinted);
    }
    QVERIFY(!w.Picture6->isVisible());
    QVERIFY(!w.runActive());
    // The database refused for now: the list is not loaded again at once (that would wait once more). Loaded
    // again, it shows the order as issued and waiting to be recorded.
    QCOMPARE(w.orderGrid()->Rows(), 1);
    chooseOffice(QStringLiteral("GY01"));
    const int waiting = orderRow(QStringLiteral("A001"), QStringLiteral("1"));
    QVERIFY(waiting > 0);
    QVERIFY(w.orderGrid()->TextMatrix(waiting, OrderListColumns::Tick).startsWith(InvoiceGuardText::ListWaiting));
    w.resize(1024, 700);
    saveWindowPicture(&w, QStringLiteral("frm线上收费开票处理 自定义票据已开票待记录 %1").arg(QTest::currentDataTag()));

    // Invoiced again with every question answered Yes: in the same window, in a new one, after a restart.
    answerEverythingYes();
    customAgain(QStringLiteral("A001"), typeItem);
    QCOMPARE(printedFor, QStringList{QStringLiteral("A001")});
    open();
    customAgain(QStringLiteral("A001"), typeItem);
    QCOMPARE(printedFor, QStringList{QStringLiteral("A001")});
    m_window.reset();
    session().SharedConnection.close();
    session().SharedConnection.open(session().ConnectionString);
    open();
    customAgain(QStringLiteral("A001"), typeItem);
    QCOMPARE(printedFor, QStringList{QStringLiteral("A001")});

    // Every word of the custom road: a receipt is no invoice, it is on no platform, and its book or layout is
    // named as in the closing message (开票处理's own "no order ticked" is no word of the road).
    for (const QString &text : m_prompter->texts()) {
        if (text == InvoicingRunTexts::ChooseOrder)
            continue;
        QVERIFY2(!text.contains(QStringLiteral("发票")) && !text.contains(QStringLiteral("开票平台")),
                 qPrintable(text));
        QVERIFY2(!text.contains(book) || text.contains(QStringLiteral("自定义票据 ") + book), qPrintable(text));
    }

    // The database is free again: the next window writes the bill back into the order's charges, once.
    m_db->exec(QStringLiteral("DROP TRIGGER failing"));
    for (int round = 0; round < 2; ++round) {
        open();
        customAgain(QStringLiteral("A001"), typeItem);
        QCOMPARE(printedFor, QStringList{QStringLiteral("A001")});
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM 票据 WHERE 开票日期 IS NOT NULL")).toInt(), 1);
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM 票据开票数据 WHERE 入库单编号 = ? AND 票据编号 = ?"),
                              {book, number})
                     .toInt(),
                 1);
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM WYZJ WHERE 交易订单号 = 'A001'"
                                             " AND 发票号码 = ? AND 票据入库单编号 = ?"),
                              {number, book})
                     .toInt(),
                 3);
        QCOMPARE(orderRow(QStringLiteral("A001"), QStringLiteral("1")), -1);
    }
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM 线上开票标记")).toInt(), 0);
}

void TstFrmOnlineInvoicing::unprintedAgain(const QString &order)
{
    FrmOnlineInvoicing &w = *m_window;
    chooseOffice(QStringLiteral("GY01"));
    // Each row is clicked twice unless ticked by the first click (which may have released a mark).
    for (int row = 1; row < w.orderGrid()->Rows(); ++row) {
        for (int click = 0; click < 2; ++click) {
            if (w.orderGrid()->TextMatrix(row, OrderListColumns::OrderNumber) == order
                && w.orderGrid()->TextMatrix(row, OrderListColumns::Tick) != OnlineInvoicingTexts::Tick)
                clickOrder(row, OrderListColumns::Tick);
        }
    }
    w.Option3[int(InvoiceMethod::Unprinted)]->setChecked(true);
    w.Command3_Click();
    if (!w.Picture6->isVisible())
        return;
    w.Combo3->setCurrentIndex(w.Combo3->findText(QStringLiteral("PJ01 收据")));
    w.Combo3_Click();
    w.Combo5->setCurrentIndex(w.Combo5->findText(QStringLiteral("B1 收据")));
    w.Combo5_Click();
    w.Command16_Click();
    if (w.Picture6->isVisible())
        w.Command4_Click();
}

// A bill recorded without printing is recorded with its write-back or not at all: when the write-back fails nothing
// is written, the order stays free and the clerk may pick the number again; once the database is free it is
// recorded on one number, once.
void TstFrmOnlineInvoicing::anUnprintedBillIsNeverRecordedAgain_data()
{
    QTest::addColumn<QString>("error");
    QTest::newRow("write-back busy") << "database is locked";
    QTest::newRow("write-back error") << "磁盘已满";
}

void TstFrmOnlineInvoicing::anUnprintedBillIsNeverRecordedAgain()
{
    QFETCH(QString, error);
    m_db->exec(
        QStringLiteral("CREATE TRIGGER failing BEFORE UPDATE ON WYZJ BEGIN SELECT RAISE(ABORT, '%1'); END").arg(error));
    const auto issuedInB1 = [this] {
        return m_db
            ->scalar(QStringLiteral("SELECT COUNT(*) FROM 票据 WHERE 入库单编号 = 'B1' AND 开票日期 IS NOT NULL"))
            .toInt();
    };
    FrmOnlineInvoicing &w = open();
    unprintedAgain(QStringLiteral("A001"));
    QCOMPARE(issuedInB1(), 0);
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM 票据开票数据")).toInt(), 0);
    for (const QString &text : m_prompter->texts()) {
        QVERIFY2(!text.contains(QStringLiteral("作废")), qPrintable(text));
        QVERIFY(text != InvoicingRunTexts::UnprintedDone);
    }
    QVERIFY(!w.Picture6->isVisible());
    QVERIFY(!w.runActive());

    answerEverythingYes();
    unprintedAgain(QStringLiteral("A001"));
    open();
    unprintedAgain(QStringLiteral("A001"));
    QCOMPARE(issuedInB1(), 0);

    m_db->exec(QStringLiteral("DROP TRIGGER failing"));
    for (int round = 0; round < 2; ++round) {
        open();
        m_prompter->clear();
        unprintedAgain(QStringLiteral("A001"));
        if (round == 0)
            QCOMPARE(m_prompter->texts().last(), InvoicingRunTexts::UnprintedDone);
        QCOMPARE(issuedInB1(), 1);
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM 票据开票数据 WHERE 入库单编号 = 'B1'")).toInt(), 1);
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM WYZJ WHERE 交易订单号 = 'A001'"
                                             " AND 发票号码 = '0001' AND 票据入库单编号 = 'B1'"))
                     .toInt(),
                 3);
        QCOMPARE(orderRow(QStringLiteral("A001"), QStringLiteral("1")), -1);
    }
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM 线上开票标记")).toInt(), 0);
}

// The window opened while another workstation holds the database's lock: the loading stops at the first refusal
// (one wait, not one per list), one message names every list that did not load and how to load them, and the
// office list says so itself.
void TstFrmOnlineInvoicing::aLockedDatabaseAtOpeningCostsOneWait()
{
    namespace W = FrmOnlineInvoicingTexts;
    QVERIFY(other().lock());
    countLockWaits();
    FrmOnlineInvoicing &w = open();
    QCOMPARE(m_waits.waits, 1);
    QCOMPARE(m_prompter->texts(), QStringList{W::NotLoaded(DbText::Busy, {W::OfficeList, W::BillTypeList, W::StaffLists,
                                                                          W::EInvoiceSetting})});
    QVERIFY(!m_prompter->texts().first().contains(QStringLiteral("错误")));
    QCOMPARE(w.Combo1->count(), 0);
    QCOMPARE(w.Combo1->placeholderText(), W::OfficesNotLoaded);
    w.resize(1024, 700);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // The office list's own words are shown whole in its box.
    QStyleOptionComboBox option;
    option.initFrom(w.Combo1);
    const QRect field =
        w.Combo1->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, w.Combo1);
    QVERIFY2(field.width() >= w.Combo1->fontMetrics().horizontalAdvance(W::OfficesNotLoaded),
             qPrintable(QStringLiteral("%1 < %2")
                            .arg(field.width())
                            .arg(w.Combo1->fontMetrics().horizontalAdvance(W::OfficesNotLoaded))));
    saveWindowPicture(&w, QStringLiteral("frm线上收费开票处理 数据库正忙时打开"));

    // Opened again once the lock is gone, everything loads.
    other().unlock();
    m_prompter->clear();
    FrmOnlineInvoicing &again = open();
    QVERIFY(m_prompter->texts().isEmpty());
    QCOMPARE(again.Combo1->count(), 4);
    QCOMPARE(again.Combo3->count(), 5);
}

// Choosing an office while the database is locked: one wait, an empty list (never another office's, nor one
// without its tax settings or states) and how to load it again; choosing it again loads it.
void TstFrmOnlineInvoicing::aLockedDatabaseAtTheReloadCostsOneWait()
{
    namespace W = FrmOnlineInvoicingTexts;
    session().ProjectAuditRight = true;
    FrmOnlineInvoicing &w = open();
    chooseOffice(QStringLiteral("GY02"));
    QCOMPARE(w.orderGrid()->Rows(), 2);
    QVERIFY(other().lock());
    countLockWaits();
    m_prompter->clear();
    chooseOffice(QStringLiteral("GY01"));
    QCOMPARE(m_waits.waits, 1);
    QCOMPARE(m_prompter->texts(),
             QStringList{DbText::Busy + QStringLiteral("\r\n") + W::OrdersNotLoaded(QStringLiteral("GY01 阳光小区"))});
    QCOMPARE(w.orderGrid()->Rows(), 1);

    other().unlock();
    m_prompter->clear();
    chooseOffice(QStringLiteral("GY01"));
    QVERIFY(m_prompter->texts().isEmpty());
    QCOMPARE(w.orderGrid()->Rows(), 5);
}

void TstFrmOnlineInvoicing::aRecordingThatMetTheLockIsRecordedOnceTheLockGoes_data()
{
    QTest::addColumn<bool>("byTimer"); // else by 开票处理 with nothing ticked
    QTest::newRow("while the window stays open") << true;
    QTest::newRow("开票处理 with nothing ticked") << false;
}

// The e-invoice is issued while another workstation holds the lock: its recording waits once, the invoice is kept,
// and the run's end does not wait again for the reload (one busy box, the list says how to load it). Once the lock
// is gone the invoice is recorded without reopening the window: by the window's own timer, or by 开票处理 even
// with nothing ticked.
void TstFrmOnlineInvoicing::aRecordingThatMetTheLockIsRecordedOnceTheLockGoes()
{
    namespace W = FrmOnlineInvoicingTexts;
    QFETCH(bool, byTimer);
    FakeEInvoiceService service;
    QVERIFY(service.isListening());
    useEInvoiceService(*m_db, service.url());
    m_window = std::make_unique<FrmOnlineInvoicing>();
    m_window->JournalFile = m_journal->filePath(QStringLiteral("issued-invoices.json"));
    m_window->EInvoicePauseMs = 50;
    m_window->JournalRetryMs = byTimer ? 50 : 3600 * 1000;
    m_window->Form_Load();
    m_window->show();
    FrmOnlineInvoicing &w = *m_window;
    chooseOffice(QStringLiteral("GY01"));
    clickOrder(orderRow(QStringLiteral("A001"), QStringLiteral("1")), OrderListColumns::Tick);
    w.Option3[0]->setChecked(true);
    service.onIssued = [this](const QString &) {
        QVERIFY(other().lock());
        countLockWaits();
    };
    w.Command3_Click();
    QTRY_VERIFY_WITH_TIMEOUT(!w.runActive(), 20000);
    QCOMPARE(service.requests().size(), 1);
    QCOMPARE(m_waits.waits, 1);
    QCOMPARE(m_prompter->texts().filter(QStringLiteral("数据库正忙")).size(), 1);
    QVERIFY2(m_prompter->texts().last().endsWith(W::ListNotReloaded), qPrintable(m_prompter->texts().last()));
    QCOMPARE(w.orderGrid()->Rows(), 1);

    // Still locked: the timer's tries cost no wait worth the name and say nothing.
    m_prompter->clear();
    if (byTimer) {
        QTest::qWait(300);
        QVERIFY(m_prompter->texts().isEmpty());
    }
    other().unlock();
    if (byTimer) {
        QTRY_COMPARE_WITH_TIMEOUT(
            m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM WYZJ WHERE 发票号码 = '12000002'")).toInt(), 3, 10000);
    } else {
        chooseOffice(QStringLiteral("GY01"));
        w.Command3_Click();
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM WYZJ WHERE 发票号码 = '12000002'")).toInt(), 3);
        QCOMPARE(m_prompter->texts().last(), InvoicingRunTexts::ChooseOrder);
    }
    QVERIFY2(m_prompter->texts().first().contains(QStringLiteral("12000002")),
             qPrintable(m_prompter->texts().join('|')));
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM 线上开票标记")).toInt(), 0);
    QFile journal(m_journal->filePath(QStringLiteral("issued-invoices.json")));
    QVERIFY(!journal.open(QIODevice::ReadOnly) || !journal.readAll().contains("12000002"));
    QCOMPARE(service.requests().size(), 1);
}

// The service does not answer in time: whether the invoice was issued cannot be told. After a restart the order
// still reads "结果不明" (not "正在开票", which would send the clerk waiting for another workstation), and its mark
// goes only when the clerk, asked with 否 as the default, says the platform shows no invoice for it.
void TstFrmOnlineInvoicing::anUnknownOutcomeOutlivesARestart()
{
    namespace G = InvoiceGuardText;
    FakeEInvoiceService service;
    QVERIFY(service.isListening());
    service.script.enqueue(FakeEInvoiceService::Answer::Stall);
    QSettings settings(QStringLiteral("TessoraMIS2011"), QStringLiteral("TessoraMIS2011"));
    settings.setValue(QStringLiteral("Http/TimeoutSeconds"), 1);
    useEInvoiceService(*m_db, service.url());
    FrmOnlineInvoicing &w = open();
    chooseOffice(QStringLiteral("GY01"));
    clickOrder(orderRow(QStringLiteral("A001"), QStringLiteral("1")), OrderListColumns::Tick);
    w.Option3[0]->setChecked(true);
    w.Command3_Click();
    QTRY_VERIFY_WITH_TIMEOUT(!w.runActive(), 20000);
    settings.remove(QStringLiteral("Http/TimeoutSeconds"));
    QCOMPARE(service.requests().size(), 1);

    // A restart: a new process has nothing in memory, only the database and the journal.
    m_window.reset();
    session().SharedConnection.close();
    session().SharedConnection.open(session().ConnectionString);
    FrmOnlineInvoicing &again = open();
    chooseOffice(QStringLiteral("GY01"));
    const int row = orderRow(QStringLiteral("A001"), QStringLiteral("1"));
    QCOMPARE(again.orderGrid()->TextMatrix(row, OrderListColumns::Tick), G::ListUnknown);
    again.resize(1024, 700);
    saveWindowPicture(&again, QStringLiteral("frm线上收费开票处理 结果不明"));

    // Its click asks before the mark goes; 否, the default, keeps it.
    m_prompter->clear();
    clickOrder(row, OrderListColumns::Tick);
    QCOMPARE(m_prompter->records.size(), 1);
    QCOMPARE(m_prompter->records.first().buttons, PromptButtons::YesNoDefaultNo);
    QVERIFY2(m_prompter->texts().first().contains(QStringLiteral("开票平台")), qPrintable(m_prompter->texts().first()));
    QCOMPARE(again.orderGrid()->TextMatrix(row, OrderListColumns::Tick), G::ListUnknown);
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM 线上开票标记 WHERE 交易订单号 = 'A001'")).toInt(), 1);
}

void TstFrmOnlineInvoicing::busyFullAndLostAreSaidWithoutTheDriversNumber_data()
{
    QTest::addColumn<QString>("driverText");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("said");
    QTest::newRow("SQLite busy") << "database is locked" << 5 << DbText::Busy;
    QTest::newRow("SQL Server lock time-out") << "Lock request time out period exceeded." << 1222 << DbText::Busy;
    QTest::newRow("SQLite full") << "database or disk is full" << 13 << DbText::Full;
    QTest::newRow("connection lost") << DbText::ConnectionLost << 0 << DbText::ConnectionLost;
    QTest::newRow("other") << "no such column: 税率" << 1 << "错误号: 1 错误描述: no such column: 税率";
}

// A database that is busy, full or whose connection was lost is said in the program's own words, without
// "错误号: 5" before them; any other error keeps its number.
void TstFrmOnlineInvoicing::busyFullAndLostAreSaidWithoutTheDriversNumber()
{
    QFETCH(QString, driverText);
    QFETCH(int, number);
    QFETCH(QString, said);
    QCOMPARE(FrmOnlineInvoicingTexts::ErrorText(QStringLiteral("错误号"), Db::error(driverText, number)), said);
}

QTEST_MAIN(TstFrmOnlineInvoicing)
#include "tst_frmonlineinvoicing.moc"
