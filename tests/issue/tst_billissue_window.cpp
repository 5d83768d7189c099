// The issue window driven headless against a real database: choosing the group, type and machine, marking and
// moving books, picking the department and recipient, and the save with its messages.

#include "BillIssueFixture.h"
#include "FlexGridView.h"
#include "FrmBillIssue.h"
#include "FrmIssueRecords.h"
#include "IssueRecordOracle.h"
#include "IssueWindows.h"
#include "MdiWorkArea.h"
#include "PdfTextCheck.h"
#include "Prompter.h"
#include "ScriptedPrompter.h"
#include "Session.h"
#include "TestDatabase.h"
#include "WindowGeometry.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

using namespace BillIssueFixture;

namespace {

// The issue window as the program has it: a child window of a work area, the records window registered. The
// window goes back to the test when the work area ends, whatever the outcome.
struct IssueWorkArea {
    // The work area the issue window is placed in as a child window; it is a value member, so it
    // is destroyed with the struct, after the destructor body has run.
    QMdiArea area;
    // A QPointer turns null if the issue window is deleted meanwhile, so the destructor touches it
    // only while it still exists.
    QPointer<QWidget> window;

    // The order matters: the records window is registered and the area made the work area before
    // the issue window is shown in it. The window becomes the widget of a new sub-window, so the
    // area is its owner until the destructor takes it back.
    IssueWorkArea(FrmBillIssue *issue, const QSize &size) : window(issue)
    {
        RegisterIssueWindows();
        area.resize(size);
        SetMdiWorkArea(&area);
        area.addSubWindow(issue)->show();
        area.show();
    }
    ~IssueWorkArea()
    {
        // Taking the window out of its sub-window keeps the area from deleting it when the area is
        // destroyed. The window is still owned by the test's unique_ptr, which deletes it in
        // cleanup.
        if (window)
            window->setParent(nullptr);
        // The work area is unset last, after the window has been taken back.
        SetMdiWorkArea(nullptr);
    }
    // A copy would give the window back and unset the work area twice.
    IssueWorkArea(const IssueWorkArea &) = delete;
    IssueWorkArea &operator=(const IssueWorkArea &) = delete;

    // The records window of the work area, if it is open.
    FrmIssueRecords *records() const
    {
        // This returns the first sub-window whose widget is a records window, and null when none
        // is open, so callers check for null before using it.
        for (QMdiSubWindow *sub : area.subWindowList())
            if (auto *r = qobject_cast<FrmIssueRecords *>(sub->widget()))
                return r;
        return nullptr;
    }
};

} // namespace

// Each private slot is a test function that QtTest runs in order. The _data slots feed rows to the
// function of the same name.
class TstBillIssueWindow : public QObject {
    Q_OBJECT
private slots:
    // This runs once, before the first test function.
    void initTestCase() { UseIsolatedSettings(); }
    // init and cleanup run around every test function and every data row, so each one starts from
    // a freshly seeded database and a newly loaded window.
    void init();
    void cleanup();
    void issueFromChoiceToSave();
    void statusBarShowsLoginAndClock();
    void saveRefusals_data();
    void saveRefusals();
    void taxControlTypeTakesDepartmentFromMachine();
    void departmentBoxFiltersTree();
    void bookIssuedElsewhereKeepsTheIssue();
    void billLookupFindsTheIssue();
    void recordsWindowGetsTheDepartmentOfTheLastIssue();
    void listOfTheIssueJustSavedIsPrinted();
    void recordsWindowGetsTheChosenDepartmentBeforeAnyIssue_data();
    void recordsWindowGetsTheChosenDepartmentBeforeAnyIssue();

private:
    // findChild searches all descendants by object name and returns null when no child of that
    // type and name exists.
    template <typename T>
    T *child(const char *name)
    {
        return m_window->findChild<T *>(QString::fromUtf8(name));
    }
    void chooseType(const QString &name);
    void click(int row, int shift = 0);
    void pickDepartment(const QString &code);

    // The database is declared first, and cleanup releases the members in the reverse order,
    // window first.
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<FrmBillIssue> m_window;
    std::unique_ptr<ScriptedPrompter> m_prompter;
};

// Four books are seeded under kGroup. T-01 is the only one with a machine, "M1", and
// taxControlTypeTakesDepartmentFromMachine relies on that.
void TstBillIssueWindow::init()
{
    m_db = std::make_unique<TestDatabase>();
    seedCompany(*m_db);
    addBook(*m_db, QStringLiteral("A-01"), QStringLiteral("A"), kGroup, QStringLiteral("在库"), QStringLiteral("0001"),
            3, 5);
    addBook(*m_db, QStringLiteral("A-02"), QStringLiteral("A"), kGroup, QStringLiteral("在库"), QStringLiteral("0004"),
            2, 5);
    addBook(*m_db, QStringLiteral("D-01"), QStringLiteral("D"), kGroup, QStringLiteral("在库"), QStringLiteral("101"),
            2, 10);
    addBook(*m_db, QStringLiteral("T-01"), QStringLiteral("T"), kGroup, QStringLiteral("在库"), QStringLiteral("7001"),
            2, 1, QStringLiteral("M1"));
    // The session and the login post are set before Form_Load, because the load fills the group
    // box from that post: issueFromChoiceToSave expects exactly one group there.
    m_db->installAsSession();
    session().loginContext.LoginPostCode = QStringLiteral("P01");
    session().loginContext.LoginEmployeeName = QStringLiteral("张三");
    // The prompter is created before the window and released after it, so every message the window
    // shows reaches it.
    m_prompter = std::make_unique<ScriptedPrompter>();
    m_window = std::make_unique<FrmBillIssue>();
    m_window->Form_Load();
}

// The window goes first, while the database and prompter still exist. The shared connection is
// closed before the database object it points at is dropped.
void TstBillIssueWindow::cleanup()
{
    m_window.reset();
    m_prompter.reset();
    session().SharedConnection.close();
    m_db.reset();
}

// findText gives -1 for an unknown name, which clears the selection before the handler runs. The
// click handler is called directly once the index is set.
void TstBillIssueWindow::chooseType(const QString &name)
{
    auto *combo = child<QComboBox>("Combo1");
    combo->setCurrentIndex(combo->findText(name));
    m_window->Combo1_Click();
}

// Button 1 is the marking click and button 2 the clearing click (see issueFromChoiceToSave). The
// shift value is passed through unchanged; 1 is used for a Shift click.
void TstBillIssueWindow::click(int row, int shift)
{
    FlexGridModel *g = child<FlexGridView>("MSFlexGrid1")->grid();
    g->setRow(row);
    m_window->MSFlexGrid1_MouseUp(1, shift);
}

// Command8 opens the tree first. Only top-level items are searched, and the trailing space makes
// "0101" match "0101 财务部" but not a longer code that begins with 0101. Every matching item gets a
// click.
void TstBillIssueWindow::pickDepartment(const QString &code)
{
    m_window->Command8_Click();
    auto *tree = child<QTreeWidget>("TreeView1");
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (tree->topLevelItem(i)->text(0).startsWith(code + QLatin1Char(' ')))
            m_window->TreeView1_NodeClick(tree->topLevelItem(i));
}

// Follows one issue from choosing the type and marking books to a saved record and the window's
// state after the save.
void TstBillIssueWindow::issueFromChoiceToSave()
{
    // The post is in one group with the issue right: it is chosen at start.
    QCOMPARE(child<QComboBox>("Combo4")->count(), 1);
    QCOMPARE(m_window->groupId(), kGroup);
    QStringList types;
    for (int i = 0; i < child<QComboBox>("Combo1")->count(); ++i)
        types << child<QComboBox>("Combo1")->itemText(i);
    QCOMPARE(types, (QStringList{"普通收据", "定额票", "税控发票", "自定义收据", "全部"}));

    chooseType(QStringLiteral("全部"));
    FlexGridModel *books = child<FlexGridView>("MSFlexGrid1")->grid();
    // Rows() counts the fixed top row, so 4 means three books, with D-01 last at row 3.
    QCOMPARE(books->Rows(), 4); // D-01; never the tax-control book
    QCOMPARE(books->TextMatrix(3, 3), QStringLiteral("D-01"));
    QCOMPARE(books->TextMatrix(3, 8), QStringLiteral("20.00"));
    QCOMPARE(books->RowData(3), 1);
    QCOMPARE(child<QPushButton>("Command5")->text(), QStringLiteral("取消新增"));
    QVERIFY(child<QPushButton>("Command2")->isEnabled());
    QVERIFY(!child<QPushButton>("Command7")->isEnabled());

    // Mark A-01, then Shift to D-01: three books, the boxes show the marked ones.
    click(1);
    click(3, 1);
    QCOMPARE(books->TextMatrix(2, 1), QStringLiteral("√"));
    QCOMPARE(books->CellBackColor(2, 1), QColor(187, 204, 250));
    QCOMPARE(child<QLineEdit>("Text1")->text(), QStringLiteral("3"));
    // The total is traced by the later "<" step: 45.00 falls to 35.00 when A-02 goes back, so A-02
    // counts 10.00, D-01 counts 20.00 (column 8) and A-01 counts 15.00.
    QCOMPARE(child<QLineEdit>("Text2")->text(), QStringLiteral("45.00"));
    m_window->MSFlexGrid1_MouseUp(2, 0); // right click clears the marks, the boxes stay
    QCOMPARE(books->TextMatrix(1, 1), QString());
    QCOMPARE(child<QLineEdit>("Text1")->text(), QStringLiteral("3"));
    click(1);
    // After this pair of clicks Command6 moves all three books, leaving the book grid with its top
    // row alone.
    click(3, 2);
    m_window->Command6_Click();
    QCOMPARE(books->Rows(), 1);
    FlexGridModel *issue = child<FlexGridView>("MSFlexGrid2")->grid();
    QCOMPARE(issue->Rows(), 4);
    QCOMPARE(issue->TextMatrix(2, 2), QStringLiteral("A-02"));
    QCOMPARE(issue->RowData(3), 1);
    QVERIFY(child<QPushButton>("Command7")->isEnabled());
    // "<" moves the current issue row back.
    issue->setRow(2);
    m_window->Command7_Click();
    QCOMPARE(issue->Rows(), 3);
    QCOMPARE(books->TextMatrix(1, 3), QStringLiteral("A-02"));
    QCOMPARE(child<QLineEdit>("Text1")->text(), QStringLiteral("2"));
    QCOMPARE(child<QLineEdit>("Text2")->text(), QStringLiteral("35.00"));

    pickDepartment(QStringLiteral("0101"));
    QCOMPARE(child<QLineEdit>("Text5")->text(), QStringLiteral("0101 财务部"));
    QVERIFY(child<QTreeWidget>("TreeView1")->isHidden());
    auto *recipients = child<QComboBox>("Combo3");
    QCOMPARE(recipients->count(), 3);
    // After a department is picked its three employees are listed, but none is preselected; the
    // save refuses an index of -1 (see saveRefusals).
    QCOMPARE(recipients->currentIndex(), -1);
    const int none = recipients->findText(QStringLiteral("None")); // the employee without a name
    recipients->setCurrentIndex(none);
    // IssueRecipientCodes runs parallel to the recipient box, so the combo index selects the code
    // directly.
    QCOMPARE(m_window->IssueRecipientCodes.value(none), QStringLiteral("E2"));

    // This option sets which confirmation wording is shown; saveRefusals leaves it unchanged and
    // gets the other wording.
    child<QRadioButton>("Option1_0")->setChecked(true);
    // A marking click after the move: the boxes show the marked book, the record still gets the issue list's.
    click(1);
    // Only the confirmation reads an answer; the closing message needs none.
    m_prompter->answers << PromptAnswer::Yes;
    m_window->Command2_Click();
    QCOMPARE(m_prompter->texts(),
             (QStringList{"您已选择【领用票据时核销】，是否确定进行此操作？ ", "票据领用处理完成！"}));
    QCOMPARE(m_prompter->records[0].title, QStringLiteral("提示！"));
    QCOMPARE(m_prompter->records[1].title, QStringLiteral("提醒"));
    // With no record saved before, the generated number is the first of its series.
    QCOMPARE(child<QLineEdit>("Text3")->text(), QStringLiteral("PL-00000001"));
    const auto record = ReadIssueRecord(m_db->db(), QStringLiteral("PL-00000001"));
    QVERIFY(record);
    QCOMPARE(record->recipientCode, QStringLiteral("E2"));
    QCOMPARE(record->bookCount, 2);
    QCOMPARE(record->faceValueTotal->format(2), QStringLiteral("35.00"));
    // The two bills found for D-01 now carry department 0101.
    QCOMPARE(
        m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM 票据 WHERE 入库单编号 = 'D-01' AND 开票部门编号 = '0101'"))
            .toInt(),
        2);
    QCOMPARE(m_window->lastConfirmedDepartment(), QStringLiteral("0101"));
    // After the save the issue grid is emptied, the new-issue caption comes back, and save and "<"
    // are disabled, while printing stays enabled for the record just saved.
    QCOMPARE(issue->Rows(), 1);
    QCOMPARE(child<QPushButton>("Command5")->text(), QStringLiteral("新增领用"));
    QVERIFY(!child<QPushButton>("Command2")->isEnabled());
    QVERIFY(!child<QPushButton>("Command7")->isEnabled());
    QVERIFY(child<QPushButton>("Command1")->isEnabled());
}

void TstBillIssueWindow::statusBarShowsLoginAndClock()
{
    // The panel labels are named StatusBar2_Panel1, StatusBar2_Panel2 and so on; the lambda builds
    // the name from n.
    auto panel = [this](int n) { return child<QLabel>(("StatusBar2_Panel" + QByteArray::number(n)).constData()); };
    QCOMPARE(panel(1)->text(), QStringLiteral("操作员"));
    QCOMPARE(panel(2)->text(), QStringLiteral("张三"));
    QCOMPARE(panel(7)->text(), QStringLiteral("票据领用"));
    // The date and the time panels tell the clock's time, whenever the window is looked at.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-60);
    // Clearing both panels means the check below passes only if the window writes them again by
    // itself. QTRY keeps processing events for up to ten seconds while it waits.
    panel(8)->clear();
    panel(9)->clear();
    QTRY_VERIFY_WITH_TIMEOUT(!panel(9)->text().isEmpty(), 10000);
    const QDateTime shown(QDate::fromString(panel(8)->text(), QStringLiteral("yyyy-MM-dd")),
                          QTime::fromString(panel(9)->text(), QStringLiteral("HH:mm")));
    QVERIFY2(shown.isValid(), qPrintable(panel(8)->text() + QLatin1Char(' ') + panel(9)->text()));
    QVERIFY(shown >= before && shown <= QDateTime::currentDateTime());
}

// Every row must end with nothing saved. The rows also fix the order of the checks: the
// department, then the recipient, then the confirmation, and the number only after a Yes.
void TstBillIssueWindow::saveRefusals_data()
{
    QTest::addColumn<QString>("department"); // the department box
    QTest::addColumn<bool>("recipient");
    QTest::addColumn<QString>("typedNumber"); // empty: automatic
    QTest::addColumn<int>("answer");          // to the confirmation
    QTest::addColumn<QStringList>("messages");
    const QString confirm = QStringLiteral("您已选择【领用票据时不核销】，是否确定进行此操作？ ");
    QTest::newRow("no department") << "" << true << "" << int(PromptAnswer::Yes) << QStringList{"请确定领用部门"};
    // A filter word left in the box is not a department, even when it matches one in the tree.
    QTest::newRow("filter text, not a department")
        << "工程" << true << "" << int(PromptAnswer::Yes) << QStringList{"不是完整的领用部门,请重新选择!"};
    QTest::newRow("no recipient") << "0101 财务部" << false << "" << int(PromptAnswer::Yes)
                                  << QStringList{"请确定领用人"};
    QTest::newRow("answered No") << "0101 财务部" << true << "" << int(PromptAnswer::No) << QStringList{confirm};
    // The stored number is "LY-7" but the typed one is "ly-7"; the refusal shows the
    // existing-number check ignores letter case.
    QTest::newRow("typed number in use") << "0101 财务部" << true << "ly-7" << int(PromptAnswer::Yes)
                                         << QStringList{confirm, "领用记录编号已经存在，请输入新的编号"};
}

void TstBillIssueWindow::saveRefusals()
{
    QFETCH(QString, department);
    QFETCH(bool, recipient);
    QFETCH(QString, typedNumber);
    QFETCH(int, answer);
    QFETCH(QStringList, messages);
    // This pre-existing record is the reason the record count below stays at 1 whenever nothing is
    // saved.
    m_db->exec(QStringLiteral("INSERT INTO 票据领用记录 (票据领用记录编号, 流水号) VALUES ('LY-7', 0)"));
    chooseType(QStringLiteral("普通收据"));
    click(1);
    m_window->Command6_Click();
    pickDepartment(QStringLiteral("0101"));
    if (recipient)
        child<QComboBox>("Combo3")->setCurrentIndex(0);
    // The department box is overwritten after the pick, so an empty row leaves it empty even
    // though a department was chosen in the tree.
    child<QLineEdit>("Text5")->setText(department);
    if (!typedNumber.isEmpty()) {
        // Unchecking Check1 lets a number be typed in Text3; the handler is called directly to
        // apply the change.
        child<QCheckBox>("Check1")->setChecked(false);
        m_window->Check1_Click();
        child<QLineEdit>("Text3")->setText(typedNumber);
    }
    // The data column holds an int, which is cast back to the answer enum here.
    m_prompter->answers << PromptAnswer(answer);
    m_window->Command2_Click();
    QCOMPARE(m_prompter->texts(), messages);
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM 票据领用记录")).toInt(), 1);
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM 票据领用清单")).toInt(), 0);
    // Two rows mean the top row plus the one moved book, so the refused save left the issue list
    // in place.
    QCOMPARE(child<FlexGridView>("MSFlexGrid2")->grid()->Rows(), 2); // the issue stays prepared
    QVERIFY(child<QPushButton>("Command2")->isEnabled());
}

void TstBillIssueWindow::taxControlTypeTakesDepartmentFromMachine()
{
    chooseType(QStringLiteral("税控发票"));
    // Choosing the tax-control type asks for a machine, disables the department button and lists
    // no books until a machine is chosen.
    QCOMPARE(m_prompter->texts(), QStringList{"请选择税控机"});
    QVERIFY(child<QComboBox>("Combo2")->isEnabled());
    QVERIFY(!child<QWidget>("Command8")->isEnabled());
    QCOMPARE(child<FlexGridView>("MSFlexGrid1")->grid()->Rows(), 1);
    auto *machines = child<QComboBox>("Combo2");
    QCOMPARE(machines->count(), 2);
    machines->setCurrentIndex(machines->findText(QStringLiteral("M1 工程部")));
    // The machine fixes the department (0102), and with it the one recipient and T-01, the book
    // tied to M1.
    m_window->Combo2_Click();
    QCOMPARE(child<QLineEdit>("Text5")->text(), QStringLiteral("0102 工程部"));
    QCOMPARE(child<QComboBox>("Combo3")->count(), 1);
    QCOMPARE(m_window->IssueRecipientCodes, QStringList{"E4"});
    FlexGridModel *books = child<FlexGridView>("MSFlexGrid1")->grid();
    QCOMPARE(books->Rows(), 2);
    QCOMPARE(books->TextMatrix(1, 3), QStringLiteral("T-01"));
    // The mode goes on with "新增领用"; it keeps the department taken from the machine.
    QCOMPARE(child<QPushButton>("Command5")->text(), QStringLiteral("新增领用"));
    // Command5 restarts the mode but keeps the department that came from the machine.
    m_window->Command5_Click();
    QCOMPARE(child<QLineEdit>("Text5")->text(), QStringLiteral("0102 工程部"));
}

void TstBillIssueWindow::departmentBoxFiltersTree()
{
    auto *tree = child<QTreeWidget>("TreeView1");
    auto *box = child<QLineEdit>("Text5");
    // Typing in the box filters the tree and shows it when at least one department matches; when
    // none matches, the tree is hidden.
    box->setText(QStringLiteral("工程"));
    QVERIFY(!tree->isHidden());
    QCOMPARE(tree->topLevelItemCount(), 1);
    box->setText(QStringLiteral("仓库"));
    QVERIFY(tree->isHidden());
    // Only the department whose name holds "%" is listed, so the character is matched literally;
    // as a wildcard it would match every department.
    box->setText(QStringLiteral("%"));
    QCOMPARE(tree->topLevelItemCount(), 1);
    QCOMPARE(tree->topLevelItem(0)->text(0), QStringLiteral("0103 100%_[测试]部"));
    // Clearing the box restores all departments but leaves the tree shown; only Command8 toggles
    // its visibility.
    box->clear();                           // the full tree, visibility unchanged
    QCOMPARE(tree->topLevelItemCount(), 4); // 0102 listed twice for the group shows once
    QVERIFY(!tree->isHidden());
    m_window->Command8_Click();
    QVERIFY(tree->isHidden());
    m_window->Command8_Click();
    QVERIFY(!tree->isHidden());
}

// Shows that a save aborts as a whole when one of its books has meanwhile been issued by someone
// else.
void TstBillIssueWindow::bookIssuedElsewhereKeepsTheIssue()
{
    chooseType(QStringLiteral("普通收据"));
    click(1);
    click(2, 1);
    m_window->Command6_Click();
    pickDepartment(QStringLiteral("0101"));
    child<QComboBox>("Combo3")->setCurrentIndex(0);
    // Changing A-02's status behind the window's back stands for an issue made from elsewhere
    // after A-02 was moved into the list.
    m_db->exec(QStringLiteral("UPDATE 票据入库单 SET 状态 = '领用' WHERE 入库单编号 = 'A-02'"));
    m_prompter->answers << PromptAnswer::Yes;
    m_window->Command2_Click();
    QCOMPARE(m_prompter->texts().size(), 2);
    // After the confirmation, the second message names the book that blocks the save.
    QVERIFY(m_prompter->texts().at(1).contains(QStringLiteral("A-02")));
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM 票据领用记录")).toInt(), 0);
    // Nothing is written: A-01 keeps its status, the two moved books stay in the issue grid, and
    // the number box still shows the automatic placeholder.
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT 状态 FROM 票据入库单 WHERE 入库单编号 = 'A-01'")).toString(),
             QStringLiteral("在库"));
    QCOMPARE(child<FlexGridView>("MSFlexGrid2")->grid()->Rows(), 3);
    QCOMPARE(child<QLineEdit>("Text3")->text(), QStringLiteral("<保存时自动生成>"));
}

// Saves a one-book issue, then checks that a bill lookup names the department it went to.
void TstBillIssueWindow::billLookupFindsTheIssue()
{
    chooseType(QStringLiteral("普通收据"));
    click(1);
    m_window->Command6_Click();
    pickDepartment(QStringLiteral("0101"));
    child<QComboBox>("Combo3")->setCurrentIndex(0);
    m_window->Command2_Click();
    QCOMPARE(m_prompter->texts().last(), QStringLiteral("票据领用处理完成！"));
    // 票据查询 lays the lookup over the issue panel; a bill of the issued book names the department.
    child<QPushButton>("Command9")->click();
    auto *panel = child<QWidget>("Frame2");
    QVERIFY(!panel->isHidden());
    child<QLineEdit>("Text4")->setText(QStringLiteral("0002"));
    child<QPushButton>("Command10")->click();
    QCOMPARE(child<QLabel>("Label7")->text(), QStringLiteral("财务部"));
}

void TstBillIssueWindow::recordsWindowGetsTheDepartmentOfTheLastIssue()
{
    // The issue window is placed in a work area so that Command3 can open the records window
    // beside it.
    IssueWorkArea work(m_window.get(), QSize(1366, 700));
    // The area must be on screen before the active sub-window can be checked.
    QVERIFY(QTest::qWaitForWindowExposed(&work.area));

    chooseType(QStringLiteral("普通收据"));
    click(1);
    m_window->Command6_Click();
    pickDepartment(QStringLiteral("0101"));
    child<QComboBox>("Combo3")->setCurrentIndex(0);
    m_window->Command2_Click();
    QCOMPARE(m_prompter->texts().last(), QStringLiteral("票据领用处理完成！"));
    m_prompter->clear();

    // The records window opens with the department of the last confirmed issue and the filter on,
    // without asking anything.
    child<QPushButton>("Command3")->click();
    FrmIssueRecords *records = work.records();
    QVERIFY(records);
    QTRY_COMPARE(work.area.activeSubWindow()->widget(), records);
    QVERIFY(records->Check1->isChecked());
    QVERIFY(records->Command5->isEnabled());
    QCOMPARE(records->Text1->text().section(u' ', 0, 0), QStringLiteral("0101"));
    QVERIFY2(m_prompter->texts().isEmpty(), qPrintable(m_prompter->texts().join(u'|')));
    // The list holds the issue just saved, of that department.
    QTRY_COMPARE(records->MSFlexGrid1->grid()->Rows(), 2);
    QCOMPARE(records->MSFlexGrid1->grid()->TextMatrix(1, 1), child<QLineEdit>("Text3")->text());

    // Back in the issue window another department is chosen and the records asked for again: the records window,
    // already open, gets that department, comes to the front and lists its issues (none).
    records->Check1->setChecked(false);
    // The issue window's parent is its QMdiSubWindow, which is activated so the request comes from
    // the issue window again.
    work.area.setActiveSubWindow(qobject_cast<QMdiSubWindow *>(m_window->parentWidget()));
    QCOMPARE(work.area.activeSubWindow()->widget(), m_window.get());
    pickDepartment(QStringLiteral("0102"));
    child<QPushButton>("Command3")->click();
    // The records window already open is reused; no second one is created.
    QCOMPARE(work.records(), records);
    QTRY_COMPARE(work.area.activeSubWindow()->widget(), records);
    QVERIFY(records->Check1->isChecked());
    QCOMPARE(records->Text1->text().section(u' ', 0, 0), QStringLiteral("0102"));
    // One row is only the top row: department 0102 has no issues.
    QTRY_COMPARE(records->MSFlexGrid1->grid()->Rows(), 1);
    QVERIFY2(m_prompter->texts().isEmpty(), qPrintable(m_prompter->texts().join(u'|')));
}

void TstBillIssueWindow::listOfTheIssueJustSavedIsPrinted()
{
    // "领用清单打印" right after "领用确认" prints the list of the issue just saved, though the save emptied the
    // issue list; once a new issue is begun with no book in it, the clerk is told why nothing is printed.
    QTemporaryDir pdfFolder;
    // Printing is routed to PDF files in the temporary folder through the program's settings;
    // these settings are removed again at the end.
    QSettings settings(QStringLiteral("TessoraMIS2011"), QStringLiteral("TessoraMIS2011"));
    settings.setValue(QStringLiteral("Printing/PdfOnly"), true);
    settings.setValue(QStringLiteral("Printing/PdfFolder"), pdfFolder.path());
    const auto pdfs = [&] { return QDir(pdfFolder.path()).entryList({QStringLiteral("*.pdf")}, QDir::Files); };

    chooseType(QStringLiteral("普通收据"));
    click(1);
    m_window->Command6_Click();
    FlexGridModel *issue = child<FlexGridView>("MSFlexGrid2")->grid();
    QCOMPARE(issue->Rows(), 2);
    // The book is read before the save, because the save empties the issue grid.
    const QString book = issue->TextMatrix(1, 2);
    QVERIFY(!book.isEmpty());
    pickDepartment(QStringLiteral("0101"));
    child<QComboBox>("Combo3")->setCurrentIndex(0);
    m_window->Command2_Click();
    QCOMPARE(m_prompter->texts().last(), QStringLiteral("票据领用处理完成！"));
    QCOMPARE(issue->Rows(), 1);
    m_prompter->clear();

    auto *print = child<QPushButton>("Command1");
    QVERIFY(print->isEnabled());
    print->click();
    // Printed (to a PDF file here, which the clerk is told of).
    QCOMPARE(m_prompter->texts().size(), 1);
    QVERIFY2(m_prompter->texts().first().startsWith(QStringLiteral("已打印到PDF文件")),
             qPrintable(m_prompter->texts().first()));
    m_prompter->clear();
    QCOMPARE(pdfs().size(), 1);
    QString error;
    // The words of the PDF are joined with spaces, so each expected piece is searched as text on
    // the page.
    const QList<PdfWord> words = readPdfWords(QDir(pdfFolder.path()).filePath(pdfs().first()), &error);
    QVERIFY2(!words.isEmpty(), qPrintable(error));
    QStringList texts;
    for (const PdfWord &w : words)
        texts << w.text;
    const QString page = texts.join(u' ');
    QVERIFY2(page.contains(QStringLiteral("PL-00000001")), qPrintable(page));
    QVERIFY2(page.contains(book), qPrintable(page));
    QVERIFY2(page.contains(QStringLiteral("财务部")), qPrintable(page));

    // A new issue, nothing in its list yet.
    m_window->Command5_Click();
    QVERIFY(print->isEnabled());
    print->click();
    QCOMPARE(m_prompter->texts(),
             QStringList{QStringLiteral("领用清单中没有票据本，没有可打印的内容。请先把要领用的票据本加入领用清单。")});
    QCOMPARE(pdfs().size(), 1);
    settings.remove(QStringLiteral("Printing"));
}

void TstBillIssueWindow::recordsWindowGetsTheChosenDepartmentBeforeAnyIssue_data()
{
    // The first row picks 0101 from the tree; the second types a partial name, which is not a
    // whole department.
    QTest::addColumn<QString>("box");        // what the department box holds when the records are asked for
    QTest::addColumn<QString>("handedOver"); // the department the records window shows; empty: none handed over
    QTest::newRow("chosen in the tree") << QStringLiteral("0101") << QStringLiteral("0101");
    QTest::newRow("typed, not a whole department") << QStringLiteral("财务") << QString();
}

// A department chosen, nothing issued yet: the records window gets that department, or nothing at all, and never
// asks for one.
void TstBillIssueWindow::recordsWindowGetsTheChosenDepartmentBeforeAnyIssue()
{
    QFETCH(QString, box);
    QFETCH(QString, handedOver);
    IssueWorkArea work(m_window.get(), QSize(1024, 768));
    QVERIFY(QTest::qWaitForWindowExposed(&work.area));

    chooseType(QStringLiteral("普通收据"));
    // Only the tree pick yields a whole department; typed text goes into the box as it stands.
    if (box == QLatin1String("0101"))
        pickDepartment(box);
    else
        child<QLineEdit>("Text5")->setText(box);
    QVERIFY(!child<QLineEdit>("Text5")->text().isEmpty());
    // Nothing has been saved, so no confirmed department exists and the box alone decides what is
    // handed over.
    QVERIFY(m_window->lastConfirmedDepartment().isEmpty());
    m_prompter->clear();

    child<QPushButton>("Command3")->click();
    FrmIssueRecords *records = work.records();
    QVERIFY(records);
    QTRY_COMPARE(work.area.activeSubWindow()->widget(), records);
    QVERIFY2(m_prompter->texts().isEmpty(), qPrintable(m_prompter->texts().join(u'|')));
    // The filter is on exactly when a department is handed over; for an empty department,
    // section() also gives an empty string.
    QCOMPARE(records->Check1->isChecked(), !handedOver.isEmpty());
    QCOMPARE(records->Text1->text().section(u' ', 0, 0), handedOver);
    // The records window is saved as a picture, named after the data row.
    saveWindowPicture(&work.area, QStringLiteral("frm票据领用记录 从票据领用打开 %1").arg(QTest::currentDataTag()));
}

// QTEST_MAIN creates the application and runs the slots. The .moc include is needed because the
// Q_OBJECT class is declared in this file.
QTEST_MAIN(TstBillIssueWindow)
#include "tst_billissue_window.moc"
