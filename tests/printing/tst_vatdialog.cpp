/*
 * Drives the VAT invoice print dialog through whole exports against a fresh test database, an
 * exchange-directory fixture and a scripted prompter that records every message text and plays
 * back queued answers. init seeds bill type SK01 with prefix 7 and counter 0, two SK01 books B0
 * and B1 held by department D01, five unused bills 12345611 to 12345615 in B1 only, and a
 * configuration naming the import, result and manual directories. open() fills the dialog as an
 * opener would, and the tests press its buttons directly. They then check the recorded messages,
 * the files left in the exchange directories, the SK01 counter and the HandBack string. A
 * TaxProgram built before an export decides, by its mode argument, what comes back in the result
 * directory.
 */
#include "Base64Gbk.h"
#include "DirectoryOpenCounter.h"
#include "FileSizeLimit.h"
#include "FlexGridView.h"
#include "FrmVatInvoicePrint.h"
#include "Prompter.h"
#include "ScriptedPrompter.h"
#include "Session.h"
#include "TestDatabase.h"
#include "VatBills.h"
#include "VatFixture.h"
#include "WindowGeometry.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>

#include <functional>
#include <optional>

using namespace VatFixture;

namespace {
// The combo text of SK01 as the dialog lists it; open() passes it as the opener's type, and the
// memo-file tests write it followed by CRLF.
const QString kType = QStringLiteral("SK01 增值税普通发票");
QByteArray gbk(const QString &s)
{
    // value() is taken unchecked, so this helper is only fed text that converts to GBK.
    return StringToGbkBytes(s).value();
}
} // namespace

// The scripted prompter, with a look at the dialog at the moment a message is shown.
class WatchingPrompter : public ScriptedPrompter {
public:
    // Called before the scripted answer is returned, so a test can look at the dialog while the
    // message is up, for example whether the locate panel is shown.
    std::function<void(const QString &)> onMessage;
    PromptAnswer message(const QString &text, PromptIcon icon, const QString &title, PromptButtons buttons,
                         QWidget *parent) override
    {
        if (onMessage)
            onMessage(text);
        return ScriptedPrompter::message(text, icon, title, buttons, parent);
    }
};

// Each slot gets a new database, exchange and prompter from init(), and cleanup() tears them down
// again, so no test sees another's counter, files or messages.
class TstVatDialog : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void opensWithTheRememberedTypeAndVersion();
    void aChosenTypeIsRememberedOnRequest();
    void automaticExportLocatesVoidsAndHandsBack();
    void twoExportsAndOneConfirmationAdvanceTheCounterByOne();
    void aTimeOutWithdrawsTheDocumentOrWarnsWhenItWasTaken();
    void aLateResultNeverAnswersTheRetry();
    void anExportLooksUpItsResultFileWithoutListing();
    void manualExportCreatesTheDirectoryAndRemovesOnlyOldDocuments();
    void exportRefusals_data();
    void exportRefusals();
    void goodsCodeVersionIsSaved();
    void aFullDiskNamesTheFileAndStartsNoWait();
    void handBackIsRecheckedAndVoidsSkipOthersWork();
    void aPrintedNumberIsLocatedOnlyInTheOneBookThatHoldsIt();
    void geometry_data();
    void geometry();

private:
    // Seeded in init() and installed as the session database, so the dialog and the assertions
    // below read the same tables.
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<WatchingPrompter> m_prompter;
    std::unique_ptr<Exchange> m_ex;
    // Held here and not on the stack so that cleanup() can destroy it before the prompter,
    // exchange and database it uses.
    std::unique_ptr<FrmVatInvoicePrint> m_dialog;

    FrmVatInvoicePrint &open();
    // Each reserved document number raises this by one, so it stays 0 after a refused export and
    // becomes 1 after one confirmed export, however many attempts used that number.
    int counter()
    {
        return m_db->scalar(QStringLiteral("SELECT 起始编号 FROM 设置管理处 WHERE GYD_DH = 'SK01'")).toInt();
    }
    // An empty list means no import document was left behind for the tax program to pick up.
    QStringList importFiles() const { return QDir(m_ex->importDir()).entryList(QDir::Files); }
};

void TstVatDialog::initTestCase()
{
    // Done once for the whole run, so settings written by the dialog do not leave the test's own
    // storage.
    UseIsolatedSettings();
}

void TstVatDialog::init()
{
    m_db = std::make_unique<TestDatabase>();
    m_db->installAsSession();
    // The 2 matches the two-second wait that the dialog names in its close refusal in
    // automaticExportLocatesVoidsAndHandsBack.
    m_ex = std::make_unique<Exchange>(2);
    // Three types are seeded, yet opensWithTheRememberedTypeAndVersion expects two entries in
    // Combo1, so one of them is left out of the list.
    m_db->exec(
        QStringLiteral("INSERT INTO 票据类型 (票据类型代号, 票据类型, 定额) VALUES ('SK01', '增值税普通发票', 0),"
                       " ('PJ01', '收据', 0), ('DE10', '定额票', 1)"));
    // Prefix 7 and counter 0 give 700000000 as the first document number: the prefix followed by
    // the counter padded to eight digits.
    m_db->exec(QStringLiteral("INSERT INTO 设置管理处 (GYD_DH, 编号字, 起始编号) VALUES ('SK01', '7', 0)"));
    // Both books are SK01, and the two rows of the next statement lend both to D01, which is why
    // Combo2 holds two entries.
    m_db->exec(
        QStringLiteral("INSERT INTO 票据入库单 (入库单编号, 票据类型编号) VALUES ('B1', 'SK01'), ('B0', 'SK01')"));
    m_db->exec(QStringLiteral("INSERT INTO 票据领用记录 (票据领用记录编号, 领用部门代号) VALUES ('R1', 'D01')"));
    m_db->exec(QStringLiteral("INSERT INTO 票据领用清单 (领用记录编号, 入库单编号) VALUES ('R1', 'B1'), ('R1', 'B0')"));
    // Bills exist only in B1, so a number in this range is found in B1 alone, and nothing comes
    // before 12345611 in the list of unused numbers.
    for (int n = 12345611; n <= 12345615; ++n)
        m_db->exec(QStringLiteral("INSERT INTO 票据 (入库单编号, 票据编号) VALUES ('B1', ?)"), {QString::number(n)});
    // The lines hold, in order, the import directory, the result directory, an empty field and the
    // manual directory, in GBK with CRLF endings.
    m_ex->writeConfig(QStringLiteral("增值税普通发票"),
                      gbk(QStringLiteral("T:\\税控\\导入\r\nT:\\税控\\结果\r\n\r\nT:\\税控\\手动\r\n")));
    session().loginContext = LoginContext();
    // This employee code is what a void records as the voider, checked further down as 1001.
    session().loginContext.LoginEmployeeCode = QStringLiteral("1001");
    session().loginContext.LoginEmployeeName = QStringLiteral("李娜");
    // The department whose books, B0 and B1 here, the dialog offers and searches.
    session().loginContext.LoginDepartmentCode = QStringLiteral("D01");
    m_prompter = std::make_unique<WatchingPrompter>();
}

void TstVatDialog::cleanup()
{
    // The dialog goes first because it still refers to the prompter, exchange and session database
    // released after it.
    m_dialog.reset();
    m_prompter.reset();
    m_ex.reset();
    m_db.reset();
}

// Builds a dialog the way an opener does: one item row of nine cells, the ninth being the goods
// code, five buyer fields with the name first, and a total line.
FrmVatInvoicePrint &TstVatDialog::open()
{
    m_dialog = std::make_unique<FrmVatInvoicePrint>();
    m_dialog->FillFromOpener(
        kType,
        {{QStringLiteral("物业服务费"), QStringLiteral("202401-202403"), QStringLiteral("月"), QStringLiteral("3"),
          QStringLiteral("94.339623"), QStringLiteral("283.02"), QStringLiteral("0.06"), QStringLiteral("16.98"),
          QStringLiteral("3040801010000000000")}},
        {QStringLiteral("张三"), QString(), QStringLiteral("阳光小区1栋101"), QString(), QString()},
        QStringLiteral("价税合计：300.00元     税额：16.98元"));
    // Shown so that the isVisible and isHidden checks and the keyboard tests have a real window to
    // work on.
    m_dialog->show();
    return *m_dialog;
}

void TstVatDialog::opensWithTheRememberedTypeAndVersion()
{
    // The memo is written under a lower-case name while aChosenTypeIsRememberedOnRequest saves it
    // upper case, so reading it must ignore letter case.
    QFile memo(QDir(m_ex->settings()).filePath(QStringLiteral("zpdypjlx.ini")));
    QVERIFY(memo.open(QIODevice::WriteOnly));
    memo.write(gbk(kType + QStringLiteral("\r\n")));
    memo.close();
    QFile version(QDir(m_ex->settings()).filePath(QStringLiteral("商品编码版本号.bbh")));
    QVERIFY(version.open(QIODevice::WriteOnly));
    // Without this file the version box starts at 10.0, as the next test shows.
    version.write("33.0\r\n");
    version.close();
    FrmVatInvoicePrint d;
    QCOMPARE(d.objectName(), QStringLiteral("frm增值税发票打印"));
    QCOMPARE(d.windowTitle(), QStringLiteral("增值税发票打印"));
    // The type comes from the memo without the remember-this question, which is why the prompter
    // stays silent.
    QCOMPARE(d.Combo1->count(), 2);
    QCOMPARE(d.Combo1->currentText(), kType);
    QCOMPARE(d.Combo2->count(), 2); // B0 and B1, nothing chosen
    QCOMPARE(d.Combo2->currentIndex(), -1);
    QCOMPARE(d.Text2->text(), QStringLiteral("33.0"));
    QVERIFY(m_prompter->texts().isEmpty());
    QCOMPARE(d.buyerGrid()->TextMatrix(2, 0), QStringLiteral("纳税人税别号"));
    // A width of zero keeps the goods-code column in the grid but hidden from the clerk.
    QCOMPARE(d.itemGrid()->ColWidth(8), 0);
    // Before any export the hand-back and void buttons are off and the locate panel is hidden.
    QVERIFY(!d.Command2->isEnabled() && !d.Command4->isEnabled() && d.Picture1->isHidden());
}

void TstVatDialog::aChosenTypeIsRememberedOnRequest()
{
    FrmVatInvoicePrint d;
    // No memo file exists here, so no type is chosen at the start.
    QCOMPARE(d.Combo1->currentIndex(), -1);
    QCOMPARE(d.Text2->text(), QStringLiteral("10.0"));
    d.Combo1->setCurrentIndex(d.Combo1->findText(QStringLiteral("PJ01 收据")));
    // No declines to remember the new choice, so the memo file must not be created.
    m_prompter->answers << PromptAnswer::No;
    d.Combo1_Click();
    QCOMPARE(m_prompter->texts().size(), 1);
    QVERIFY(m_prompter->texts().first().startsWith(QStringLiteral("您选择了PJ01 收据这个票据类型")));
    const QString memo = QDir(m_ex->settings()).filePath(QStringLiteral("ZPDYPJLX.INI"));
    QVERIFY(!QFile::exists(memo));
    // Choosing kType again asks again; it is not yet remembered, and this time the memo is saved.
    d.Combo1->setCurrentIndex(d.Combo1->findText(kType));
    d.Combo1_Click(); // Yes
    QFile f(memo);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The memo holds the type text in GBK followed by CRLF.
    QCOMPARE(f.readAll(), gbk(kType + QStringLiteral("\r\n")));
    // Choosing a type reloads the books held for it, so B0 and B1 appear.
    QCOMPARE(d.Combo2->count(), 2);
    m_prompter->clear();
    // Clicking again on the type that was just saved asks no question.
    d.Combo1_Click(); // the remembered one: no question
    QVERIFY(m_prompter->texts().isEmpty());
}

void TstVatDialog::automaticExportLocatesVoidsAndHandsBack()
{
    // Answers at once with success and invoice number 12345613.
    TaxProgram tax(*m_ex, QStringLiteral("success"), 0, QStringLiteral("12345613"));
    FrmVatInvoicePrint &d = open();
    QCOMPARE(d.Combo1->currentText(), kType); // the opener's type, without a question
    QVERIFY(m_prompter->texts().isEmpty());
    d.Command1_Click();
    // The export does not block; the dialog keeps waiting until the result is read or the wait
    // runs out.
    QVERIFY(d.waiting());
    // Locked while waiting, and the close box and Esc are refused, saying why.
    QVERIFY(!d.Command1->isEnabled() && !d.Command3->isEnabled() && !d.Command5->isEnabled());
    const QString whyNot = QStringLiteral("正在等待税控软件返回开票结果，发票可能正在打印，现在不能关闭本窗口。\n"
                                          "结果返回（或等待超过 2 秒）后即可关闭。");
    // Each close attempt, by the close box or by Esc, adds one copy of the refusal.
    d.close();
    QVERIFY(d.isVisible());
    QCOMPARE(m_prompter->texts(), QStringList{whyNot});
    QTest::keyClick(&d, Qt::Key_Escape);
    QVERIFY(d.isVisible());
    QCOMPARE(m_prompter->texts(), QStringList({whyNot, whyNot}));
    m_prompter->clear();
    // The located book is in view when the clerk is asked to check it.
    std::optional<bool> panelShown;
    // Records, at the moment the located-book message appears, whether the locate panel is already
    // visible with books in it.
    m_prompter->onMessage = [&](const QString &) { panelShown = d.Picture1->isVisible() && d.Combo2->count() > 0; };
    // Spins the event loop until the wait ends, so the result timer and the prompter callback can
    // both run.
    QTRY_VERIFY_WITH_TIMEOUT(!d.waiting(), 10000);
    m_prompter->onMessage = nullptr;
    QCOMPARE(panelShown, std::optional<bool>(true));
    QVERIFY(d.Picture1->isVisible());
    QCOMPARE(d.Text1->text(), QStringLiteral("12345613"));
    QCOMPARE(d.Combo2->currentText(), QStringLiteral("B1"));
    QCOMPARE(m_prompter->texts(),
             QStringList{QStringLiteral("票据 12345613 在票据入库单 B1 中。\n请核对票据入库单编号")});
    // The list shows the unused numbers before 12345613 in B1, that is 12345611 and 12345612,
    // which is why there are two entries.
    QCOMPARE(d.List1->count(), 2);
    QVERIFY(d.Command4->isEnabled() && d.Command2->isEnabled());
    QVERIFY(d.Label1[3]->text().startsWith(QStringLiteral("自动导入，导入文件：")));
    QVERIFY(d.Label1[7]->isVisible());

    // Pressing void with nothing selected is refused with a message and changes nothing.
    d.Command4_Click();
    QCOMPARE(m_prompter->texts().last(), QStringLiteral("您没有选择任何要标志为作废的票据"));
    d.List1->item(0)->setSelected(true);
    // Voiding the first entry, 12345611, removes it from the list and records the login employee
    // as voider.
    d.Command4_Click();
    QCOMPARE(m_prompter->texts().last(), QStringLiteral("作废处理完成"));
    QCOMPARE(d.List1->count(), 1);
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT 作废人 FROM 票据 WHERE 票据编号 = '12345611'")).toString(),
             QStringLiteral("1001"));

    // The hand-back takes the form book,number,row ID; the dialog is accepted, the one reserved
    // number counts once, and the import document has been removed.
    d.Command2_Click();
    const QString id =
        m_db->scalar(QStringLiteral("SELECT ID FROM 票据 WHERE 入库单编号 = 'B1' AND 票据编号 = '12345613'"))
            .toString();
    QCOMPARE(d.HandBack, QStringLiteral("B1,12345613,") + id);
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(counter(), 1);
    QVERIFY(importFiles().isEmpty());
}

void TstVatDialog::twoExportsAndOneConfirmationAdvanceTheCounterByOne()
{
    FrmVatInvoicePrint &d = open();
    {
        // The inner scope ends this program before the next one is built, so the two never answer
        // the same export.
        TaxProgram refusing(*m_ex, QStringLiteral("code0"));
        d.Command1_Click();
        QTRY_VERIFY_WITH_TIMEOUT(!d.waiting(), 10000);
        QCOMPARE(m_prompter->texts(), QStringList{VatTexts::ExportFailed});
        QVERIFY(d.Command1->isEnabled() && d.Command5->isEnabled());
    }
    // The failed attempt keeps its document number, and the retry below reuses 700000000 instead
    // of reserving a new one.
    QCOMPARE(d.documentNumber(), QStringLiteral("700000000"));
    TaxProgram tax(*m_ex, QStringLiteral("success"), 0, QStringLiteral("12345612"));
    d.Command1_Click();
    QTRY_VERIFY_WITH_TIMEOUT(!d.waiting(), 10000);
    QCOMPARE(d.documentNumber(), QStringLiteral("700000000"));
    QCOMPARE(d.Text1->text(), QStringLiteral("12345612"));
    d.Command2_Click();
    QVERIFY(d.HandBack.startsWith(QStringLiteral("B1,12345612,")));
    // Two exports and one hand-back move the counter by one.
    QCOMPARE(counter(), 1);
}

void TstVatDialog::anExportLooksUpItsResultFileWithoutListing()
{
    // An earlier result of this document in a letter case of its own goes before the wait; the other files stay.
    // The directory, which may hold many thousands of old results, is never listed.
    const QDir results(m_ex->resultDir());
    // One file belongs to this document under an upper-case .TXT; the other belongs to a different
    // document and must survive.
    for (const QString &name : {QStringLiteral("700000000_开票结果.TXT"), QStringLiteral("600000001_开票结果.txt")}) {
        QFile f(results.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // Directory opens on the result directory are counted from here; the export and the whole wait
    // must leave the count at zero.
    DirectoryOpenCounter::watch(m_ex->resultDir());
    FrmVatInvoicePrint &d = open();
    // No TaxProgram runs here, so the wait runs out; this No answers the question that follows the
    // time-out.
    m_prompter->answers << PromptAnswer::No;
    d.Command1_Click();
    QVERIFY(d.waiting());
    QCOMPARE(DirectoryOpenCounter::opens.load(), 0);
    // Only the same-number file was removed, and it was found by its name, not by listing the
    // directory.
    QCOMPARE(results.entryList(QDir::Files), QStringList{QStringLiteral("600000001_开票结果.txt")});
    DirectoryOpenCounter::watch(m_ex->resultDir());
    QTRY_VERIFY_WITH_TIMEOUT(!d.waiting(), 10000);
    QCOMPARE(m_prompter->texts().value(0), VatTexts::NoResponse);
    QCOMPARE(DirectoryOpenCounter::opens.load(), 0);
}

// The second half depends on the first: the first dialog reserved 700000000, so the second export
// gets 700000001.
void TstVatDialog::aTimeOutWithdrawsTheDocumentOrWarnsWhenItWasTaken()
{
    {
        // Nobody takes the document: it is withdrawn, and No closes the dialog without a hand-back.
        TaxProgram silent(*m_ex, QStringLiteral("silent"));
        FrmVatInvoicePrint &d = open();
        m_prompter->answers << PromptAnswer::No;
        d.Command1_Click();
        // While waiting, the document sits in the import directory under its number.
        QCOMPARE(importFiles(), QStringList{QStringLiteral("700000000.XML")});
        QTRY_VERIFY_WITH_TIMEOUT(!d.waiting(), 10000);
        QCOMPARE(m_prompter->texts(), QStringList{VatTexts::NoResponse});
        // Withdrawn after the time-out, so the tax program cannot pick it up later.
        QVERIFY(importFiles().isEmpty());
        QCOMPARE(d.result(), int(QDialog::Rejected));
        QVERIFY(d.HandBack.isEmpty());
    }
    m_prompter->clear();
    // The document is taken but no result comes, so the dialog warns that the invoice may have
    // been printed before the no-response message.
    TaxProgram taken(*m_ex, QStringLiteral("taken"));
    FrmVatInvoicePrint &d = open();
    // The three queued answers meet the three messages in the order compared below.
    m_prompter->answers << PromptAnswer::Ok << PromptAnswer::Yes << PromptAnswer::No;
    d.Command1_Click();
    QTRY_VERIFY_WITH_TIMEOUT(!d.waiting(), 10000);
    QCOMPARE(m_prompter->texts(), QStringList({VatTexts::MayHavePrinted(QStringLiteral("700000001")),
                                               VatTexts::NoResponse, VatTexts::SwitchToManual}));
    // After the last answer the dialog stays open with export, manual export and the third button
    // enabled again.
    QVERIFY(d.Command1->isEnabled() && d.Command3->isEnabled() && d.Command5->isEnabled());
    QVERIFY(d.isVisible());
}

void TstVatDialog::aLateResultNeverAnswersTheRetry()
{
    FrmVatInvoicePrint &d = open();
    const QString late = QDir(m_ex->resultDir()).filePath(QStringLiteral("700000000_开票结果.txt"));
    {
        // Answers 2600 ms after the export, after the two-second wait has run out.
        TaxProgram slow(*m_ex, QStringLiteral("late"), 2600, QStringLiteral("12345611"));
        m_prompter->answers << PromptAnswer::Ok << PromptAnswer::Yes << PromptAnswer::No;
        d.Command1_Click();
        QTRY_VERIFY_WITH_TIMEOUT(!d.waiting(), 10000);
        QCOMPARE(m_prompter->texts().first(), VatTexts::MayHavePrinted(QStringLiteral("700000000")));
        QVERIFY(d.isVisible() && d.Command1->isEnabled());
        // Waits until the late result for 700000000 has really been written before the retry
        // starts.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(late), 5000); // the answer to the first attempt, too late
    }
    TaxProgram tax(*m_ex, QStringLiteral("success"), 0, QStringLiteral("12345614"));
    d.Command1_Click();
    QTRY_VERIFY_WITH_TIMEOUT(!d.waiting(), 10000);
    // The retry must end with 12345614 from the second program, not the late 12345611.
    QCOMPARE(d.Text1->text(), QStringLiteral("12345614"));
}

void TstVatDialog::manualExportCreatesTheDirectoryAndRemovesOnlyOldDocuments()
{
    FrmVatInvoicePrint &d = open();
    // A manual export creates the manual directory if needed and writes the document there under
    // the reserved number.
    d.Command5_Click();
    QVERIFY(QFileInfo(m_ex->manualDir()).isDir());
    QCOMPARE(QDir(m_ex->manualDir()).entryList(QDir::Files), QStringList{QStringLiteral("700000000.XML")});
    // A second attempt: this system's earlier documents go, other files stay.
    for (const char *name : {"600000001.xml", "keep.txt"}) {
        QFile f(QDir(m_ex->manualDir()).filePath(QString::fromLatin1(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QVERIFY(d.Picture1->isVisible() && d.Command6->isVisible() && d.Command7->isVisible());
    // In manual mode the dialog waits for the clerk to locate the bill, so hand-back, export and
    // the third button are off.
    QVERIFY(!d.Command2->isEnabled() && !d.Command1->isEnabled() && !d.Command3->isEnabled());
    QCOMPARE(d.Label1[5]->text(), QStringLiteral("请定位票据"));
    d.Command7_Click(); // Yes: try again
    QVERIFY(d.Picture1->isHidden() && d.Command1->isEnabled());
    d.Command5_Click();
    // The retry removed 600000001.xml, kept keep.txt and wrote the document again under the same
    // number.
    QCOMPARE(QDir(m_ex->manualDir()).entryList(QDir::Files, QDir::Name),
             QStringList({QStringLiteral("700000000.XML"), QStringLiteral("keep.txt")}));
    d.Command6_Click();
    QCOMPARE(m_prompter->texts().last(), VatTexts::EnterNumber);
    QVERIFY(d.Command2->isEnabled());
    d.Text1->setText(QStringLiteral("12345699"));
    // Return in the number box and a KeyPress of 13 both start the search; 12345699 is in no held
    // book.
    QTest::keyClick(d.Text1, Qt::Key_Return);
    QCOMPARE(m_prompter->texts().last(), QStringLiteral("票据定位失败，请核对票据的编号是否正确"));
    d.Text1->setText(QStringLiteral("12345611"));
    d.Text1_KeyPress(13);
    // 12345611 is the first bill of B1, so no earlier unused number is listed and voiding stays
    // off.
    QCOMPARE(d.List1->count(), 0);
    QVERIFY(!d.Command4->isEnabled());
    d.Command2_Click();
    QVERIFY(d.HandBack.startsWith(QStringLiteral("B1,12345611,")));
    // A manual export that is handed back moves the counter by one, just like an automatic one.
    QCOMPARE(counter(), 1);
}

// Each row names a setup to break one precondition, and a fragment of the single message the
// export must give.
void TstVatDialog::exportRefusals_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("message");
    QTest::newRow("no type") << "type" << VatTexts::ChooseType;
    QTest::newRow("no configuration") << "nocfg" << QStringLiteral("这个接口配置文件");
    QTest::newRow("unmapped drive") << "drive" << QStringLiteral("盘符 X:");
    QTest::newRow("missing import directory") << "importdir" << QStringLiteral("T:\\不存在");
    QTest::newRow("no goods code") << "goods" << QStringLiteral("未设置物业服务费项目的商品编号");
    QTest::newRow("no numbering rule") << "counter" << VatTexts::NoNumberingRule;
    QTest::newRow("control character") << "buyer" << QStringLiteral("购方名称");
}

void TstVatDialog::exportRefusals()
{
    QFETCH(QString, setup);
    QFETCH(QString, message);
    // File and database setups come before open(); the type and grid setups need the dialog and
    // come after it.
    if (setup == QLatin1String("nocfg"))
        QFile::remove(QDir(m_ex->settings()).filePath(QStringLiteral("增值税普通发票.Cfg")));
    if (setup == QLatin1String("drive"))
        m_ex->writeConfig(QStringLiteral("增值税普通发票"), "X:\\in\r\nT:\\out\r\n");
    if (setup == QLatin1String("importdir"))
        m_ex->writeConfig(QStringLiteral("增值税普通发票"), gbk(QStringLiteral("T:\\不存在\r\nT:\\税控\\结果\r\n")));
    if (setup == QLatin1String("counter"))
        m_db->exec(QStringLiteral("DELETE FROM 设置管理处"));
    FrmVatInvoicePrint &d = open();
    if (setup == QLatin1String("type"))
        d.Combo1->setCurrentIndex(-1);
    if (setup == QLatin1String("goods"))
        d.itemGrid()->setTextMatrix(1, 8, QString());
    if (setup == QLatin1String("buyer"))
        d.buyerGrid()->setTextMatrix(1, 1, QStringLiteral("张三\n"));
    d.Command1_Click();
    QCOMPARE(m_prompter->texts().size(), 1);
    QVERIFY2(m_prompter->texts().first().contains(message), qPrintable(m_prompter->texts().first()));
    // A refusal starts no wait and leaves every button usable, so the clerk can correct the input
    // and try again.
    QVERIFY(!d.waiting());
    QVERIFY(d.Command1->isEnabled() && d.Command3->isEnabled() && d.Command5->isEnabled());
    QVERIFY(importFiles().isEmpty());
    // A refused export takes no document number.
    if (setup != QLatin1String("counter"))
        QCOMPARE(counter(), 0);
}

void TstVatDialog::goodsCodeVersionIsSaved()
{
    FrmVatInvoicePrint &d = open();
    // Blanks alone count as no version and are refused with EnterVersion.
    d.Text2->setText(QStringLiteral("  "));
    d.Command8_Click();
    QCOMPARE(m_prompter->texts(), QStringList{VatTexts::EnterVersion});
    d.Text2->setText(QStringLiteral("12.0 "));
    d.Command8_Click();
    QFile f(QDir(m_ex->settings()).filePath(QStringLiteral("商品编码版本号.BBH")));
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The text is saved as typed, trailing blank included, with CRLF, under an upper-case name.
    QCOMPARE(f.readAll(), QByteArray("12.0 \r\n"));
}

void TstVatDialog::aFullDiskNamesTheFileAndStartsNoWait()
{
    FrmVatInvoicePrint &d = open();
    d.Command5_Click(); // takes the document number while the disk still has room
    m_prompter->answers << PromptAnswer::Yes;
    d.Command7_Click(); // 导出失败, try again
    m_prompter->clear();
    // The settings directory with its trailing separator, so file names can be appended to it in
    // the expected messages.
    const QString settings = QDir(m_ex->settings()).filePath(QStringLiteral("x")).chopped(1);
    {
        // Every write past four bytes fails while this object exists, so each write below fails.
        FileSizeLimit full(4);
        QVERIFY(full.active());
        d.Command1_Click();
        d.Command5_Click();
        d.Text2->setText(QStringLiteral("12.0"));
        d.Command8_Click();
        d.Combo1->setCurrentIndex(d.Combo1->findText(QStringLiteral("PJ01 收据")));
        m_prompter->answers << PromptAnswer::Yes; // keep the choice
        d.Combo1_Click();
    }
    // Every failure message names the file and ends with the file-too-big reason.
    const QString reason = QStringLiteral("”：文件太大");
    QCOMPARE(
        m_prompter->texts(),
        QStringList({QStringLiteral("无法写入导入文件“") + QDir(m_ex->importDir()).filePath("700000000.XML") + reason,
                     QStringLiteral("无法写入导入文件“") + QDir(m_ex->manualDir()).filePath("700000000.XML") + reason,
                     QStringLiteral("无法写入文件“") + settings + QStringLiteral("商品编码版本号.BBH") + reason,
                     m_prompter->texts().value(3),
                     QStringLiteral("无法写入文件“") + settings + QStringLiteral("ZPDYPJLX.INI") + reason}));
    // The fourth message is the remember-this question, which comes before the memo write fails.
    QVERIFY(m_prompter->texts().value(3).startsWith(QStringLiteral("您选择了PJ01 收据这个票据类型")));
    // No wait for a document that is not there, the export can be tried again, and nothing half-written stays.
    QVERIFY(!d.waiting());
    QVERIFY(d.Command1->isEnabled() && d.Command3->isEnabled() && d.Command5->isEnabled());
    // Hidden files are listed too, so a temporary file left by a failed write would show up here.
    const QDir::Filters all = QDir::Files | QDir::Hidden;
    QVERIFY(QDir(m_ex->importDir()).entryList(all).isEmpty());
    QVERIFY(QDir(m_ex->manualDir()).entryList(all).isEmpty());
    QCOMPARE(QDir(m_ex->settings()).entryList(all), QStringList{QStringLiteral("增值税普通发票.Cfg")});
}

void TstVatDialog::handBackIsRecheckedAndVoidsSkipOthersWork()
{
    FrmVatInvoicePrint &d = open();
    d.Command5_Click();
    d.Command6_Click();
    d.Text1->setText(QStringLiteral("12345614"));
    // In manual mode 12345614 is located in B1, with 12345611, 12345612 and 12345613 listed before
    // it.
    d.Text1_KeyPress(13);
    QCOMPARE(d.List1->count(), 3);
    for (int i = 0; i < d.List1->count(); ++i)
        d.List1->item(i)->setSelected(true);
    // Another workstation issues 12345612 and then 12345614 meanwhile.
    m_db->exec(QStringLiteral("UPDATE 票据 SET 开票日期 = '2024-05-01 00:00:00' WHERE 票据编号 = '12345612'"));
    m_prompter->clear();
    d.Command4_Click();
    // One message names 12345612, the bill issued elsewhere, which the void leaves alone; two
    // bills are voided with the print-error reason.
    QCOMPARE(m_prompter->texts().size(), 2);
    QVERIFY(m_prompter->texts().first().contains(QStringLiteral("12345612")));
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM 票据 WHERE 作废原因 = '打印错误'")).toInt(), 2);
    m_db->exec(QStringLiteral("UPDATE 票据 SET 开票日期 = '2024-05-01 00:00:00' WHERE 票据编号 = '12345614'"));
    // Hand-back checks the bill again; once 12345614 has been issued elsewhere it is refused,
    // nothing is handed back and the dialog stays open.
    d.Command2_Click();
    QVERIFY(m_prompter->texts().last().contains(QStringLiteral("已经使用、作废或核销")));
    QVERIFY(d.HandBack.isEmpty());
    QVERIFY(d.isVisible());
}

// A number printed and not handed back is taken for the bill of the one held book that holds it unused; in no book,
// in two, or already used, it is not taken for any.
void TstVatDialog::aPrintedNumberIsLocatedOnlyInTheOneBookThatHoldsIt()
{
    // Returns book,ID for a located bill, or an empty string when the lookup gives nothing.
    const auto located = [this](const QString &number) {
        const std::optional<LocatedVatBill> bill =
            LocatePrintedVatBill(m_db->db(), QStringLiteral("D01"), QStringLiteral("SK01"), number);
        return bill ? bill->book + u',' + QString::number(bill->id) : QString();
    };
    const QString id =
        m_db->scalar(QStringLiteral("SELECT ID FROM 票据 WHERE 入库单编号 = 'B1' AND 票据编号 = '12345613'"))
            .toString();
    QCOMPARE(located(QStringLiteral("12345613")), QStringLiteral("B1,") + id);
    QCOMPARE(located(QStringLiteral("99999999")), QString());
    QCOMPARE(located(QString()), QString());
    // 12345613 now sits unused in both held books, so neither is taken.
    m_db->exec(QStringLiteral("INSERT INTO 票据 (入库单编号, 票据编号) VALUES ('B0', '12345613')"));
    QCOMPARE(located(QStringLiteral("12345613")), QString());
    // An issued bill has its issue date set and can no longer be located.
    m_db->exec(QStringLiteral("UPDATE 票据 SET 开票日期 = '2024-05-01 00:00:00' WHERE 票据编号 = '12345612'"));
    QCOMPARE(located(QStringLiteral("12345612")), QString());
}

void TstVatDialog::geometry_data()
{
    // Common small screen sizes; the dialog must fit inside each one.
    QTest::addColumn<QSize>("screen");
    QTest::newRow("1024x768") << QSize(1024, 768);
    QTest::newRow("1366x768") << QSize(1366, 768);
}

void TstVatDialog::geometry()
{
    QFETCH(QSize, screen);
    FrmVatInvoicePrint &d = open();
    // The manual export shows the locate panel and, after the search, the unused-number list, so
    // the fullest layout is measured.
    d.Command5_Click(); // the locate panel with every button of the manual mode
    d.Text1->setText(QStringLiteral("12345613"));
    d.Text1_KeyPress(13);
    // The dialog as large as it may be on that screen, less the frame and the task bar.
    d.resize(qMin(d.width(), screen.width() - 20), qMin(d.height(), screen.height() - 80));
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    QVERIFY(d.width() <= screen.width() && d.height() <= screen.height());
    // Each problem found in the window's layout comes back as one line, and the lines are joined
    // into the failure message.
    const QStringList problems = windowGeometryProblems(&d);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    // A picture is saved for each screen size, named after the dialog and the size.
    QVERIFY(!saveWindowPicture(&d, QStringLiteral("frm增值税发票打印_%1x%2").arg(screen.width()).arg(screen.height()))
                 .isEmpty());
}

QTEST_MAIN(TstVatDialog)
#include "tst_vatdialog.moc"
