/*
 * Qt Test suite that drives the stock-in window FrmBillStockIn by calling its load, click and
 * lost-focus handlers directly, then checks its widgets, grid cells, the prompter's recorded
 * messages and the rows in the test database. Before each test, init builds and seeds a fresh
 * database, installs it as the session, sets the login post and department, and creates a
 * ScriptedPrompter that records each message and hands out queued answers. A test opens the window
 * through open(), drives it with clickNode and clickCell, and finds grid rows with rowOf. cleanup
 * destroys the window before the prompter and the database, and clears both window registrations.
 */
#include "DateEntry.h"
#include "FlexGridView.h"
#include "FrmBillStockIn.h"
#include "FrmToExcel.h"
#include "Prompter.h"
#include "ScriptedPrompter.h"
#include "Session.h"
#include "StockIn.h"
#include "StockInFixture.h"
#include "WorkingWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtTest>

using namespace StockInFixture;
namespace Col = BookListColumns;

namespace {

// Gives the current year as text; books numbered on save are expected as this year, a dash and an
// eight-digit sequence, for example "-00000001".
QString year()
{
    return QString::number(QDate::currentDate().year());
}

// Stand-ins for the windows the stock-in window opens: the bill browser with its Text1, the batch generation with
// its Frame1.
class FakeBrowser : public QDialog {
public:
    // The object name equals the key later given to RegisterWindow, and the reuse check in
    // viewOpensTheBillBrowserWithTheBook expects a shown instance of this class to receive the
    // book instead of a new dialog being made.
    FakeBrowser()
    {
        setObjectName(QStringLiteral("frm票据详细"));
        auto *text1 = new QLineEdit(this);
        text1->setObjectName(QStringLiteral("Text1"));
        // A layout constructed with a parent installs itself on that widget, so layout() on the
        // next line returns it and the dialog owns both children.
        new QVBoxLayout(this);
        layout()->addWidget(text1);
    }
    // Reads back what the stock-in window wrote; Text1 is created in the constructor, so findChild
    // finds it here.
    QString book() const { return findChild<QLineEdit *>(QStringLiteral("Text1"))->text(); }
};

// Carries only a Frame1 child, whose "Tag" property batchGenerationGetsTheGroup reads after the
// window has filled it in.
class FakeBatch : public QDialog {
public:
    FakeBatch()
    {
        auto *frame = new QFrame(this);
        frame->setObjectName(QStringLiteral("Frame1"));
    }
};

} // namespace

class TstFrmStockIn : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void opensWithTheOnlyGroup();
    void machinesRebuiltForEachGroupChoice();
    void stockInThroughTheEditorAndDelete();
    void refusedSaveLeavesNoProgressText();
    void saveOnAFullDatabaseSaysNothingWasSaved();
    void taxControlNeedsARealMachineThenDirectIssue();
    void numberBoxesTakeDigitsOnly();
    void numberBoxesLetEditingKeysPassAndCheckPastes_data();
    void numberBoxesLetEditingKeysPassAndCheckPastes();
    void queryMessages();
    void rowClickTicksAndBatchDeletes();
    void deletionRefusedForABookIssuedAfterTheQuery();
    void editingALoadedBook();
    void viewOpensTheBillBrowserWithTheBook();
    void batchGenerationGetsTheGroup();
    void exportHandsTheList();

private:
    // Held as unique pointers so cleanup can destroy them in a fixed order.
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<ScriptedPrompter> m_prompter;
    std::unique_ptr<FrmBillStockIn> m_window;

    FrmBillStockIn &open();
    void clickNode(const QString &code);
    void clickCell(int row, int col);
    int rowOf(const QString &book);
};

void TstFrmStockIn::init()
{
    // Each test gets its own database, so rows added by one test never reach another.
    m_db = std::make_unique<TestDatabase>();
    m_db->installAsSession();
    seed(*m_db);
    // The login context is reset first so nothing from a previous test survives; post P01 is the
    // post the group rows are keyed by, as the extra row in machinesRebuiltForEachGroupChoice
    // shows, and the department name shows in the second status panel with a leading space.
    session().loginContext = LoginContext();
    session().loginContext.LoginPostCode = QStringLiteral("P01");
    session().loginContext.LoginDepartmentName = QStringLiteral("财务部");
    session().loginContext.LoginPostName = QStringLiteral("出纳");
    // Each test starts with no recorded messages and an empty answer queue.
    m_prompter = std::make_unique<ScriptedPrompter>();
}

void TstFrmStockIn::cleanup()
{
    // The window goes first because it may still use the prompter and the database.
    m_window.reset();
    m_prompter.reset();
    m_db.reset();
    // Registering with an empty factory leaves each window unavailable, so a factory registered in
    // one test does not carry over to the "not available" checks of later tests.
    RegisterWindow(QStringLiteral("frm票据详细"), {});
    RegisterWindow(QStringLiteral("frm批量生成票据"), {});
}

// Replaces any window from an earlier call; constructing the window does not load it, so Form_Load
// is called explicitly.
FrmBillStockIn &TstFrmStockIn::open()
{
    m_window = std::make_unique<FrmBillStockIn>();
    m_window->Form_Load();
    return *m_window;
}

// Simulates a click on the tree node of a bill type code.
void TstFrmStockIn::clickNode(const QString &code)
{
    FrmBillStockIn &w = *m_window;
    // Index 0 of TypeNodeCodes is an empty entry and code n belongs to top-level item n - 1; for
    // example "PJ01" at index 1 is item 0. Requiring n > 0 rejects both an unknown code (-1) and
    // the empty entry.
    const int n = int(w.TypeNodeCodes.indexOf(code));
    QVERIFY(n > 0);
    QTreeWidgetItem *node = w.TreeView1->topLevelItem(n - 1);
    // Current item and selection are set before the handler runs, so whatever the handler reads
    // from the tree agrees with the node passed in.
    w.TreeView1->setCurrentItem(node);
    node->setSelected(true);
    w.TreeView1_NodeClick(node);
}

// The click handler works on the grid's current cell, so Row and Col are set first.
void TstFrmStockIn::clickCell(int row, int col)
{
    m_window->grid()->setRow(row);
    m_window->grid()->setCol(col);
    m_window->MSFlexGrid1_Click();
}

// Returns the first grid row whose book number matches, or -1; row 0 is the header and is skipped.
int TstFrmStockIn::rowOf(const QString &book)
{
    FlexGridModel *g = m_window->grid();
    for (int r = 1; r < g->Rows(); ++r)
        if (g->TextMatrix(r, Col::BookNumber) == book)
            return r;
    return -1;
}

// ---------------------------------------------------------------------------------------------------------------

void TstFrmStockIn::opensWithTheOnlyGroup()
{
    // With the seed's single group, loading chooses it without asking, unlike the two-group case.
    FrmBillStockIn &w = open();
    QCOMPARE(w.objectName(), QStringLiteral("frm票据入库"));
    QCOMPARE(w.Combo4->count(), 1);
    QCOMPARE(w.Combo4->currentText(), QStringLiteral("一组"));
    QCOMPARE(w.ChosenManagerGroupId, 1);
    // The nodes come in the order of the type statement, bill types before custom layouts; the lists follow them.
    QCOMPARE(w.TypeNodeCodes.size(), 5);
    // The empty entry at index 0 keeps the three parallel node lists aligned with the tree, where
    // node n sits at item n - 1.
    QCOMPARE(w.TypeNodeCodes.first(), QString());
    QCOMPARE(w.TypeNodeCodes.last(), QStringLiteral("ZDY"));
    // Maps each code to its expected book size and node label.
    const QHash<QString, QPair<int, QString>> expected{{"PJ01", {25, "PJ01 收据"}},
                                                       {"DE10", {20, "DE10 定额票"}},
                                                       {"SK01", {10, "SK01 增值税发票"}},
                                                       {"ZDY", {50, "ZDY 自定义收据"}}};
    for (int n = 1; n <= 4; ++n) {
        const QString code = w.TypeNodeCodes.at(n);
        QTreeWidgetItem *node = w.TreeView1->topLevelItem(n - 1);
        QCOMPARE(w.TypeNodeBookSizes.at(n), expected.value(code).first);
        QCOMPARE(node->text(0), expected.value(code).second);
        // The tax-control type is blue, the others are not.
        QCOMPARE(FrmBillStockIn::isTaxControlNode(node), code == "SK01");
    }
    // Only the fixed-value type is checked for a face value.
    QCOMPARE(w.TypeNodeFaceValues.at(w.TypeNodeCodes.indexOf("DE10")), Money::fromInt(10));
    // The tax-control type is selected.
    QCOMPARE(w.TypeNodeCodes.at(w.selectedNodeIndex()), QStringLiteral("SK01"));
    // The machine list holds "[无]" and two machines, with "[无]" chosen.
    QCOMPARE(w.Combo2->currentText(), QStringLiteral("[无]"));
    QCOMPARE(w.Combo2->count(), 3);
    QCOMPARE(w.Combo2->itemText(1), QStringLiteral("SKJ001 财务部"));
    for (QPushButton *b : {w.Command1, w.Command5, w.Command7, w.Command9, w.Command10, w.Command4})
        QVERIFY2(b->isEnabled(), qPrintable(b->objectName()));
    QVERIFY(!w.Command2->isEnabled());
    QVERIFY(!w.Command3->isEnabled());
    // An empty list keeps only its header row; columns 14 and 18 are hidden with zero width while
    // column 13 stays visible.
    QCOMPARE(w.grid()->Rows(), 1);
    QCOMPARE(w.grid()->Cols(), 19);
    QCOMPARE(w.grid()->ColWidth(18), 0);
    QCOMPARE(w.grid()->ColWidth(14), 0);
    QVERIFY(w.grid()->ColWidth(13) > 0);
    QCOMPARE(w.Panels[1]->text(), QStringLiteral(" 财务部"));
    // Loading with a single group shows no message.
    QVERIFY(m_prompter->records.isEmpty());
}

void TstFrmStockIn::machinesRebuiltForEachGroupChoice()
{
    // A second group row for the same post with the stock-in flag set makes the group choice
    // ambiguous.
    m_db->exec("INSERT INTO 票据管理人员 (管理人ID, 岗位, 入库) VALUES (2, 'P01', 1)");
    FrmBillStockIn &w = open();
    QCOMPARE(w.Combo4->count(), 2);
    QCOMPARE(w.Combo4->currentIndex(), -1); // more than one group: none chosen
    QVERIFY(!w.Command1->isEnabled());
    // Choosing groups repeatedly, including the same one twice in a row, must rebuild the machine
    // lists instead of adding to them: after this sequence Combo1 holds only group 1's two
    // machines.
    for (int i : {0, 0, 1, 0}) {
        w.Combo4->setCurrentIndex(i);
        w.Combo4_Click();
    }
    QCOMPARE(w.Combo1->count(), 2);
    QCOMPARE(w.Combo1->itemText(0), QStringLiteral("SKJ001 财务部"));
    QCOMPARE(w.Combo2->count(), 3);
    w.Combo4->setCurrentIndex(1);
    w.Combo4_Click();
    QCOMPARE(w.ChosenManagerGroupId, 2);
    QCOMPARE(w.Combo1->count(), 1);
    QCOMPARE(w.Combo1->itemText(0), QStringLiteral("SKJ004 营业部"));
    // Group 2 has only the PJ01 type, so the tree holds one node after the empty entry.
    QCOMPARE(w.TypeNodeCodes, (QStringList{"", "PJ01"}));
    QCOMPARE(w.selectedNodeIndex(), 0); // no tax-control type: nothing selected
}

void TstFrmStockIn::stockInThroughTheEditorAndDelete()
{
    FrmBillStockIn &w = open();
    // A non-tax-control type fills the book size into Text2 and disables the machine choice.
    clickNode("PJ01");
    QCOMPARE(w.Text2->text(), QStringLiteral("25"));
    QVERIFY(!w.Combo2->isEnabled());
    QCOMPARE(w.Label1[16]->text(), QStringLiteral("查询票据类型：PJ01 收据"));
    w.Command1_Click();
    QCOMPARE(w.Command1->text(), QStringLiteral("取消新增"));
    QCOMPARE(w.Text1->text(), QStringLiteral("<保存时自动生成>"));
    QVERIFY(w.Text1->isReadOnly());
    QCOMPARE(w.Text3->text(), QStringLiteral("00000001"));
    w.Text3->setText("0001");
    w.Text2->setText("10");
    // The end number is start + count - 1, padded to the start's width: "0001" with 10 gives 1 +
    // 10 - 1 = 10, shown as "0010".
    w.Text3_LostFocus();
    QCOMPARE(w.Text4->text(), QStringLiteral("0010"));
    // A successful save asks nothing, fills Text1 with the generated number and stores one bill
    // row per copy.
    w.Command2_Click();
    QVERIFY2(m_prompter->records.isEmpty(), qPrintable(m_prompter->texts().join('|')));

    const QString book = year() + "-00000001";
    QCOMPARE(w.Text1->text(), book);
    QCOMPARE(m_db->scalar("SELECT COUNT(*) FROM 票据 WHERE 入库单编号 = ?", {book}).toInt(), 10);
    QCOMPARE(w.grid()->Rows(), 2);
    QCOMPARE(w.grid()->TextMatrix(1, Col::BookNumber), book);
    QCOMPARE(w.grid()->TextMatrix(1, Col::TypeName), QStringLiteral("收据"));
    QCOMPARE(w.grid()->TextMatrix(1, Col::Range), QStringLiteral("0001 - 0010"));
    QCOMPARE(w.grid()->TextMatrix(1, Col::State), QStringLiteral("在库"));
    QCOMPARE(w.grid()->TextMatrix(1, Col::Used), QStringLiteral("False"));
    QCOMPARE(w.grid()->Row(), 1);
    // After a successful save the progress text stays in the first panel;
    // refusedSaveLeavesNoProgressText relies on this.
    QCOMPARE(w.Panels[0]->text(), QStringLiteral("正在生成票据..."));
    QCOMPARE(w.Command1->text(), QStringLiteral("新增"));
    QVERIFY(!w.Command2->isEnabled());
    QVERIFY(w.Command3->isEnabled());

    // "新增" again continues after that book.
    w.Command1_Click();
    QCOMPARE(w.Text3->text(), QStringLiteral("00000011"));
    w.Command1_Click();

    // Delete the book just stored; the list keeps only its header.
    m_prompter->answers.enqueue(PromptAnswer::Yes);
    w.Command3_Click();
    QCOMPARE(m_prompter->texts(), QStringList{"确认是否要删除" + book + "票据本?"});
    QCOMPARE(m_db->scalar("SELECT COUNT(*) FROM 票据入库单").toInt(), 0);
    QCOMPARE(m_db->scalar("SELECT COUNT(*) FROM 票据").toInt(), 0);
    QCOMPARE(w.grid()->Rows(), 1);
    // Once the list is empty, Command1 shows its cancel text and is disabled.
    QCOMPARE(w.Command1->text(), QStringLiteral("取消新增"));
    QVERIFY(!w.Command1->isEnabled());
}

void TstFrmStockIn::refusedSaveLeavesNoProgressText()
{
    FrmBillStockIn &w = open();
    clickNode("PJ01");
    w.Command1_Click();
    w.Text3->setText("0001");
    w.Text2->setText("5");
    w.Text3_LostFocus();
    w.Command2_Click();
    const QString stored = w.Text1->text();
    const QString before = w.Panels[0]->text();
    // A typed number that is taken: refused, nothing stored, and no "正在生成票据..." left behind.
    w.Command1_Click();
    // With Check1 unticked, the number typed into Text1 is the one already stored, so the save
    // must be refused as a duplicate.
    w.Check1->setChecked(false);
    w.Text1->setText(stored);
    w.Text3->setText("0101");
    w.Text3_LostFocus();
    m_prompter->clear();
    w.Command2_Click();
    QCOMPARE(m_prompter->texts(), QStringList{stored + "入库单编号已经存在，请输入新的编号"});
    QCOMPARE(m_db->scalar("SELECT COUNT(*) FROM 票据入库单").toInt(), 1);
    QVERIFY(w.Panels[0]->text() != QStringLiteral("正在生成票据..."));
    // The panel must go back to what it showed before the save; here that was the progress text
    // from the first save, so the expected value is empty.
    QCOMPARE(w.Panels[0]->text(), before == QStringLiteral("正在生成票据...") ? QString() : before);
}

void TstFrmStockIn::saveOnAFullDatabaseSaysNothingWasSaved()
{
    FrmBillStockIn &w = open();
    clickNode("PJ01");
    w.Command1_Click();
    w.Text3->setText("0001");
    // 3000 copies make sure the inserts need more pages than the database has.
    w.Text2->setText("3000");
    w.Text3_LostFocus();
    // The program's connection may not grow the database by a single page: SQLite reports it full.
    QSqlQuery full(sharedDb());
    QVERIFY(full.exec(QStringLiteral("PRAGMA page_count")) && full.next());
    const int pages = full.value(0).toInt();
    QVERIFY(full.exec(QStringLiteral("PRAGMA max_page_count = %1").arg(pages)));
    full.finish();
    m_prompter->clear();
    w.Command2_Click();
    // In Chinese, saying nothing was saved, with the error icon; and nothing was saved.
    QCOMPARE(m_prompter->texts(), QStringList{DbText::Full});
    QCOMPARE(m_prompter->records.first().icon, PromptIcon::Critical);
    // Neither table has a row, so the failed save keeps nothing, neither the stock-in record nor
    // any bill.
    QCOMPARE(m_db->scalar("SELECT COUNT(*) FROM 票据入库单").toInt(), 0);
    QCOMPARE(m_db->scalar("SELECT COUNT(*) FROM 票据").toInt(), 0);
}

void TstFrmStockIn::taxControlNeedsARealMachineThenDirectIssue()
{
    FrmBillStockIn &w = open();
    clickNode("SK01");
    // The tax-control type enables the machine choice.
    QVERIFY(w.Combo2->isEnabled());
    w.Command1_Click();
    w.Text3->setText("12345601");
    w.Text3_LostFocus();
    // Start 12345601 with that type's book size 10 gives 12345601 + 10 - 1 = 12345610.
    QCOMPARE(w.Text4->text(), QStringLiteral("12345610"));
    w.dtDate->setDate(QDate(2024, 5, 6));
    // Saving a tax-control book with "[无]" is refused, and nothing is stored.
    w.Combo2->setCurrentIndex(0); // "[无]"
    w.Command2_Click();
    QCOMPARE(m_prompter->texts(), QStringList{"请选择对应的税控机"});
    QCOMPARE(m_db->scalar("SELECT COUNT(*) FROM 票据入库单").toInt(), 0);

    m_prompter->clear();
    w.Combo2->setCurrentIndex(1); // SKJ001 财务部
    // Yes to the question about issuing at once makes the save also record an issue: state 领用, the
    // chosen machine, an issue dated from dtDate at midnight, and all 10 copies issued.
    m_prompter->answers.enqueue(PromptAnswer::Yes);
    w.Command2_Click();
    QCOMPARE(m_prompter->texts(), (QStringList{"税控发票是否要立即做领用处理", "直接领用处理完成"}));
    QCOMPARE(m_prompter->records.at(0).buttons, PromptButtons::YesNo);
    const QString book = year() + "-00000001";
    QCOMPARE(m_db->scalar("SELECT 状态 FROM 票据入库单 WHERE 入库单编号 = ?", {book}).toString(),
             QStringLiteral("领用"));
    QCOMPARE(m_db->scalar("SELECT 税控机编号 FROM 票据入库单").toString(), QStringLiteral("SKJ001"));
    QCOMPARE(m_db->scalar("SELECT 领用日期 FROM 票据领用记录 WHERE 票据领用记录编号 = 'PL-00000001'").toString(),
             QStringLiteral("2024-05-06 00:00:00"));
    QCOMPARE(m_db->scalar("SELECT 领用份数 FROM 票据领用清单 WHERE 入库单编号 = ?", {book}).toInt(), 10);
    QCOMPARE(w.grid()->TextMatrix(1, Col::State), QStringLiteral("领用"));

    // "删除", still enabled by the save, refuses the issued book.
    m_prompter->clear();
    // Command3 stays enabled after the save, but the delete is refused because the book is issued.
    w.Command3_Click();
    QCOMPARE(m_prompter->texts(), QStringList{"已经或者已经使用，不能删除"});
    QCOMPARE(m_db->scalar("SELECT COUNT(*) FROM 票据入库单").toInt(), 1);

    // A No to the question leaves the next book in stock.
    m_prompter->clear();
    // A new entry proposes the next start number; with No to the question the second book,
    // -00000002, stays in stock.
    w.Command1_Click();
    w.Text2->setText("10");
    w.Text3_LostFocus();
    w.Combo2->setCurrentIndex(1);
    m_prompter->answers.enqueue(PromptAnswer::No);
    w.Command2_Click();
    QCOMPARE(m_prompter->texts(), QStringList{"税控发票是否要立即做领用处理"});
    QCOMPARE(m_db->scalar("SELECT 状态 FROM 票据入库单 WHERE 入库单编号 = ?", {year() + "-00000002"}).toString(),
             QStringLiteral("在库"));
}

void TstFrmStockIn::numberBoxesTakeDigitsOnly()
{
    FrmBillStockIn &w = open();
    // The window is shown and Text3 focused so the simulated keys reach the box as typed input.
    w.show();
    w.Text3->setFocus();
    // The letter is dropped and reported once; the digits around it go in.
    QTest::keyClicks(w.Text3, "12a3");
    QCOMPARE(w.Text3->text(), QStringLiteral("123"));
    QCOMPARE(m_prompter->texts(), QStringList{"只能输入数字"});
    // Backspace is an editing key: it passes without a message.
    QTest::keyClick(w.Text3, Qt::Key_Backspace);
    QCOMPARE(w.Text3->text(), QStringLiteral("12"));
    QTest::keyClick(w.Text3, Qt::Key_Return);
    // Return moves focus to Text4; QTRY_VERIFY waits, as the change may need the event loop.
    QTRY_VERIFY(w.Text4->hasFocus());
    QTest::keyClicks(w.Text4, "-");
    QCOMPARE(w.Text4->text(), QString());
    // The refused minus sign is the second message of the test.
    QCOMPARE(m_prompter->records.size(), 2);
}

void TstFrmStockIn::numberBoxesLetEditingKeysPassAndCheckPastes_data()
{
    QTest::addColumn<QString>("before"); // the box's text, all of it selected
    QTest::addColumn<QString>("clipboard");
    // An empty sequence makes the test call paste() directly, the path the context menu takes.
    QTest::addColumn<QKeySequence>("keys"); // none: the paste of the box's context menu
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("clipboardAfter");
    QTest::addColumn<bool>("refused");
    QTest::newRow("select all") << "123"
                                << "" << QKeySequence(QKeySequence::SelectAll) << "123"
                                << "" << false;
    QTest::newRow("copy") << "123"
                          << "" << QKeySequence(QKeySequence::Copy) << "123"
                          << "123" << false;
    QTest::newRow("cut") << "123"
                         << "" << QKeySequence(QKeySequence::Cut) << ""
                         << "123" << false;
    QTest::newRow("paste digits") << "123"
                                  << "4567" << QKeySequence(QKeySequence::Paste) << "4567"
                                  << "4567" << false;
    QTest::newRow("paste a letter") << "123"
                                    << "45a7" << QKeySequence(QKeySequence::Paste) << "123"
                                    << "45a7" << true;
    QTest::newRow("paste a blank") << "123"
                                   << " 4567" << QKeySequence(QKeySequence::Paste) << "123"
                                   << " 4567" << true;
    QTest::newRow("Shift+Insert") << ""
                                  << "12-3" << QKeySequence(Qt::SHIFT | Qt::Key_Insert) << ""
                                  << "12-3" << true;
    QTest::newRow("menu paste digits") << "1"
                                       << "89" << QKeySequence() << "89"
                                       << "89" << false;
    QTest::newRow("menu paste a letter") << "1"
                                         << "8x" << QKeySequence() << "1"
                                         << "8x" << true;
    QTest::newRow("delete") << "123"
                            << "" << QKeySequence(Qt::Key_Delete) << ""
                            << "" << false;
    // Undo changes nothing, since QLineEdit::setText clears the undo history.
    QTest::newRow("undo") << "123"
                          << "" << QKeySequence(QKeySequence::Undo) << "123"
                          << "" << false;
}

// Editing keys and shortcuts are no characters typed; a paste puts in digits only, and says so when it refuses.
void TstFrmStockIn::numberBoxesLetEditingKeysPassAndCheckPastes()
{
    QFETCH(QString, before);
    QFETCH(QString, clipboard);
    QFETCH(QKeySequence, keys);
    QFETCH(QString, after);
    QFETCH(QString, clipboardAfter);
    QFETCH(bool, refused);
    FrmBillStockIn &w = open();
    w.show();
    // The clipboard is set once for both boxes; rows that copy or cut put the same text there for
    // each box, as both start from the same text.
    QApplication::clipboard()->setText(clipboard);
    for (QLineEdit *box : {w.Text3, w.Text4}) {
        // Messages are cleared per box, so each box must give the refusal message itself.
        m_prompter->clear();
        box->setText(before);
        box->setFocus();
        box->selectAll();
        if (keys.isEmpty())
            box->paste();
        else
            QTest::keySequence(box, keys);
        QCOMPARE(box->text(), after);
        QCOMPARE(QApplication::clipboard()->text(), clipboardAfter);
        QCOMPARE(m_prompter->texts(), refused ? QStringList{"只能输入数字"} : QStringList());
    }
}

void TstFrmStockIn::queryMessages()
{
    FrmBillStockIn &w = open();
    // With no type node current or selected, the query asks for a type.
    w.TreeView1->setCurrentItem(nullptr);
    w.TreeView1->clearSelection();
    w.Command6_Click();
    QCOMPARE(m_prompter->texts(), QStringList{"请选择票据类型！"});
    clickNode("PJ01");
    m_prompter->clear();
    // Option 3 searches by bill number; Command7 shows Picture1, and a query with that option but
    // no number asks for one and hides Picture1 again.
    w.Check2[3]->setChecked(true);
    w.Command7_Click();
    QVERIFY(w.Picture1->isVisibleTo(&w));
    w.Command6_Click();
    QCOMPARE(m_prompter->texts(), QStringList{"请输入查询的票据编号"});
    QVERIFY(!w.Picture1->isVisibleTo(&w));

    // A stock-in range whose last day lies before its first would list nothing: it is refused with a word.
    addBook(*m_db, "A1", "PJ01", "1", "3", "在库", 1, "2024-03-05 00:00:00", true);
    w.Check2[3]->setChecked(false);
    w.Check2[0]->setChecked(true);
    // The book stored on 2024-03-05 lies inside 1–10 March and is listed; moving the start to the
    // 11th reverses the range, which is refused while the list keeps its row.
    w.DTPicker1->setDate(QDate(2024, 3, 1));
    w.DTPicker2->setDate(QDate(2024, 3, 10));
    m_prompter->clear();
    w.Command6_Click();
    QCOMPARE(w.grid()->Rows(), 2);
    w.DTPicker1->setDate(QDate(2024, 3, 11));
    w.Command6_Click();
    QCOMPARE(m_prompter->texts(), QStringList{ReversedDateRangeText});
    QCOMPARE(w.grid()->Rows(), 2);
}

void TstFrmStockIn::rowClickTicksAndBatchDeletes()
{
    addBook(*m_db, "A1", "PJ01", "1", "3", "在库", 1, "2024-03-01 00:00:00", true);
    addBook(*m_db, "A2", "PJ01", "4", "6", "在库", 1, "2024-03-01 00:00:00", true);
    addBook(*m_db, "A3", "PJ01", "7", "9", "在库", 1, "2024-03-01 00:00:00", true);
    // A3 has an issue record, so it cannot be deleted.
    addIssue(*m_db, "PL-00000001", "A3", "2024-03-02 00:00:00");
    FrmBillStockIn &w = open();
    clickNode("PJ01");
    w.Command6_Click();
    QCOMPARE(w.grid()->Rows(), 4);
    // After a query Command1 and Command5 are disabled.
    QVERIFY(!w.Command1->isEnabled());
    QVERIFY(!w.Command5->isEnabled());

    // Ticking a row also loads it into the editor, read-only number, start 1 and end 3, with save
    // and delete enabled.
    clickCell(rowOf("A1"), Col::Select);
    QCOMPARE(w.grid()->TextMatrix(rowOf("A1"), Col::Select), QStringLiteral("√"));
    QCOMPARE(w.Text1->text(), QStringLiteral("A1"));
    QVERIFY(w.Text1->isReadOnly());
    QCOMPARE(w.Text3->text() + w.Text4->text(), QStringLiteral("13"));
    QCOMPARE(w.dtDate->date(), QDate(2024, 3, 1));
    QVERIFY(w.Command2->isEnabled() && w.Command3->isEnabled());
    QVERIFY(w.WheelHooked);
    clickCell(rowOf("A2"), Col::Select);
    clickCell(rowOf("A2"), Col::Select); // second click unticks
    QCOMPARE(w.grid()->TextMatrix(rowOf("A2"), Col::Select), QString());

    // A book issued (still "在库" in the list) gets no tick.
    w.grid()->setTextMatrix(rowOf("A3"), Col::State, QStringLiteral("在库"));
    clickCell(rowOf("A3"), Col::Select);
    QCOMPARE(m_prompter->texts(), QStringList{"票据本【A3 】已领用或者已经使用，不能删除!"});
    QCOMPARE(w.grid()->TextMatrix(rowOf("A3"), Col::Select), QString());

    m_prompter->clear();
    m_prompter->answers.enqueue(PromptAnswer::Yes);
    // The batch delete confirms under the title 系统提示; with Yes only the ticked A1 is removed with
    // its bills, and the list is queried again with no ticks.
    w.Command10_Click();
    QCOMPARE(m_prompter->records.at(0).title, QStringLiteral("系统提示"));
    QCOMPARE(m_db->scalar("SELECT group_concat(入库单编号) FROM 票据入库单").toString(), QStringLiteral("A2,A3"));
    QCOMPARE(m_db->scalar("SELECT COUNT(*) FROM 票据 WHERE 入库单编号 = 'A1'").toInt(), 0);
    QCOMPARE(w.grid()->Rows(), 3); // listed again
    QCOMPARE(w.grid()->TextMatrix(1, Col::Select), QString());
}

void TstFrmStockIn::deletionRefusedForABookIssuedAfterTheQuery()
{
    addBook(*m_db, "A1", "PJ01", "1", "3", "在库", 1, "2024-03-01 00:00:00", true);
    FrmBillStockIn &w = open();
    clickNode("PJ01");
    w.Command6_Click();
    clickCell(1, 2);
    QVERIFY(w.Command3->isEnabled());
    // The book is issued after the list was loaded; the delete confirms first, then finds the
    // issue and refuses with the issue's date, leaving its bills and the list as they were.
    addIssue(*m_db, "PL-00000001", "A1", "2024-04-02 09:00:00"); // another clerk issues it meanwhile
    m_prompter->answers.enqueue(PromptAnswer::Yes);
    w.Command3_Click();
    QCOMPARE(m_prompter->texts(), (QStringList{"确认是否要删除A1票据本?", "已经2024-04-02或者已经使用，不能删除"}));
    QCOMPARE(m_db->scalar("SELECT COUNT(*) FROM 票据 WHERE 入库单编号 = 'A1'").toInt(), 3);
    QCOMPARE(w.grid()->Rows(), 2);
}

void TstFrmStockIn::editingALoadedBook()
{
    addBook(*m_db, "A1", "PJ01", "0001", "0003", "在库", 1, "2024-03-01 00:00:00", true);
    FrmBillStockIn &w = open();
    clickNode("PJ01");
    w.Command6_Click();
    // Loading a stored book keeps Command1 at 新增 and leaves the copy count editable.
    clickCell(1, 2);
    QCOMPARE(w.Command1->text(), QStringLiteral("新增"));
    QVERIFY(!w.Text2->isReadOnly());
    // Count 5 from start 0001 gives 1 + 5 - 1 = 5, shown as "0005"; the save rewrites the book to
    // 5 bills and updates range and remark in the list.
    w.Text2->setText("5");
    w.Text2_LostFocus();
    QCOMPARE(w.Text4->text(), QStringLiteral("0005"));
    w.Text5->setText("改过");
    w.Command2_Click();
    QVERIFY2(m_prompter->records.isEmpty(), qPrintable(m_prompter->texts().join('|')));
    QCOMPARE(m_db->scalar("SELECT COUNT(*) FROM 票据 WHERE 入库单编号 = 'A1'").toInt(), 5);
    QCOMPARE(w.grid()->TextMatrix(1, Col::Range), QStringLiteral("0001 - 0005"));
    QCOMPARE(w.grid()->TextMatrix(1, Col::Remark), QStringLiteral("改过"));
    QCOMPARE(w.grid()->TextMatrix(1, Col::Number), QStringLiteral("1"));
}

void TstFrmStockIn::viewOpensTheBillBrowserWithTheBook()
{
    addBook(*m_db, "A1", "PJ01", "1", "3");
    addBook(*m_db, "A2", "PJ01", "4", "6");
    FrmBillStockIn &w = open();
    clickNode("PJ01");
    w.Command6_Click();

    // Not registered: a message, nothing opens.
    clickCell(rowOf("A2"), Col::View);
    QCOMPARE(m_prompter->texts(), QStringList{"票据详细窗口不可用"});

    // Registered: made, given the book in Text1, run modally; the click then loads the row.
    m_prompter->clear();
    RegisterWindow(QStringLiteral("frm票据详细"), [] { return new FakeBrowser; });
    QStringList seen;
    // The handler takes the place of running the dialog modally and returns 0 as its result; it
    // sees the book already written into Text1.
    m_prompter->dialogHandler = [&seen](QDialog *d) {
        seen << static_cast<FakeBrowser *>(d)->book();
        return 0;
    };
    clickCell(rowOf("A2"), Col::View);
    QCOMPARE(seen, QStringList{"A2"});
    QCOMPARE(w.Text1->text(), QStringLiteral("A2"));
    QVERIFY(m_prompter->records.isEmpty());

    // A browser open from the menu is reused with the new book.
    FakeBrowser menuBrowser;
    menuBrowser.show();
    QDialog *used = nullptr;
    m_prompter->dialogHandler = [&used](QDialog *d) {
        used = d;
        return 0;
    };
    clickCell(rowOf("A1"), Col::View);
    QCOMPARE(used, &menuBrowser);
    QCOMPARE(menuBrowser.book(), QStringLiteral("A1"));
    // Closed so it is no longer shown before it is destroyed at the end of the test.
    menuBrowser.close();
}

void TstFrmStockIn::batchGenerationGetsTheGroup()
{
    FrmBillStockIn &w = open();
    // Before registration the batch window is reported unavailable.
    w.Command5_Click();
    QCOMPARE(m_prompter->texts(), QStringList{"批量生成票据窗口不可用"});
    RegisterWindow(QStringLiteral("frm批量生成票据"), [] { return new FakeBatch; });
    QString tag;
    m_prompter->dialogHandler = [&tag](QDialog *d) {
        tag = d->findChild<QFrame *>(QStringLiteral("Frame1"))->property("Tag").toString();
        return 0;
    };
    w.Command5_Click();
    // The tag is the chosen group's id, 1 for the single seeded group.
    QCOMPARE(tag, QStringLiteral("1"));
}

void TstFrmStockIn::exportHandsTheList()
{
    addBook(*m_db, "A1", "PJ01", "1", "3");
    FrmBillStockIn &w = open();
    clickNode("PJ01");
    w.Command6_Click();
    // Export opens the Excel export form on the window's own grid model, checked by pointer, with
    // an empty Tag, shown.
    w.Command9_Click();
    FrmToExcel *excel = ExistingExcelExportForm();
    QVERIFY(excel);
    QCOMPARE(excel->Grid.data(), w.grid());
    QCOMPARE(excel->Tag, QString());
    QVERIFY(excel->isVisible());
    // Unloaded so the form does not outlive the window whose grid it holds.
    excel->Unload();
}

// QTEST_MAIN creates the QApplication that the widgets and the clipboard need; the moc include is
// required because the test class with Q_OBJECT is declared in this .cpp file.
QTEST_MAIN(TstFrmStockIn)
#include "tst_frmstockin.moc"
