// The issue records window and the receipt lookup panel, headless against a real SQLite database: the group
// pick of a menu opening and the tree that follows it, the department handed over by the issue window, the
// refresh and its message, the books of the chosen issue, the undo with its question and messages, the preview,
// the reprint and the export.

#include "DateEntry.h"
#include "FlexGridView.h"
#include "FrmIssueRecords.h"
#include "FrmReceiptLookup.h"
#include "FrmToExcel.h"
#include "MdiWorkArea.h"
#include "PdfTextCheck.h"
#include "PrintSurface.h"
#include "PrinterSurface.h"
#include "Prompter.h"
#include "RecordingSurface.h"
#include "ScriptedPrompter.h"
#include "Session.h"
#include "TestDatabase.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

namespace {

QString thisYear(const char *monthDay)
{
    return QString::number(QDate::currentDate().year()) + QLatin1Char('-') + QString::fromUtf8(monthDay);
}

// The login (employee "2", post P1) is an issuing member of groups 1 and 2, and a member without the issue right
// of group 3. Group 1 serves D1 (listed twice) and D2, group 2 serves D3. Records this year:
//   PL-00000001 group 1, D1, E1 张三, books B1 B2      PL-00000002 group 1, D2, X9 (no staff row), book B3
//   PL-00000003 group 2, D3, E1, book B4
void seed(TestDatabase &t)
{
    t.exec("INSERT INTO 票据管理人组 (管理人ID, 名称) VALUES (1, '一组'), (2, '二组'), (3, '三组')");
    t.exec("INSERT INTO 票据管理人员 (管理人ID, 岗位, 领用) VALUES (1, 'P1', 1), (2, 'P1', 1), (3, 'P1', 0)");
    t.exec("INSERT INTO 票据管理人管理部门 (管理人ID, 部门) VALUES (1, 'D1'), (1, 'D2'), (1, 'D1'), (2, 'D3')");
    t.exec("INSERT INTO 职能部门new (职能部门编号, 职能部门名称) VALUES ('D1', '第一处'), ('D2', '第二处'), ('D3', "
           "'第三处')");
    t.exec("INSERT INTO 员工档案 (工号, 姓名) VALUES ('E1', '张三')");
    t.exec("INSERT INTO 票据类型 (票据类型代号, 票据类型) VALUES ('T1', '收款收据')");
    for (const char *book : {"B1", "B2", "B3", "B4"})
        t.exec("INSERT INTO 票据入库单 (入库单编号, 管理人ID, 票据类型编号, 份数, 起始编号, 终止编号, 入库时间, 状态)"
               " VALUES (?, 1, 'T1', 2, '01', '02', '2020-01-01 00:00:00', '领用')",
               {book});
    t.exec("INSERT INTO 票据领用记录 (票据领用记录编号, 管理人ID, 领用日期, 领用部门代号, 领用人代号, 领用数量,"
           " 领用票面金额合计, 领用时核销, 流水号) VALUES"
           " ('PL-00000001', 1, ?, 'D1', 'E1', 2, 7.5, 0, 1),"
           " ('PL-00000002', 1, ?, 'D2', 'X9', 1, 3, 0, 2),"
           " ('PL-00000003', 2, ?, 'D3', 'E1', 1, 0, 0, 3)",
           {thisYear("03-01 00:00:00"), thisYear("03-02 00:00:00"), thisYear("03-03 00:00:00")});
    t.exec("INSERT INTO 票据领用清单 (领用记录编号, 入库单编号, 领用份数, 起始编号, 金额) VALUES"
           " ('PL-00000001', 'B1', 2, '1', 7.5), ('PL-00000001', 'B2', 2, '1', NULL),"
           " ('PL-00000002', 'B3', 2, '1', 3), ('PL-00000003', 'B4', 2, '1', 0)");
}

QStringList column(const FlexGridView *grid, int col)
{
    QStringList out;
    for (int r = 1; r < grid->grid()->Rows(); ++r)
        out << grid->grid()->TextMatrix(r, col);
    return out;
}

QStringList treeTexts(const QTreeWidget *tree)
{
    QStringList out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        out << tree->topLevelItem(i)->text(0);
    return out;
}

} // namespace

class TstIssueRecordsWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void menuOpeningPicksOneOfTheUsersGroups();
    void handedOverGroupAndDepartment();
    void departmentTickedButNoneChosen();
    void undoAsksRefusesAndUndoes();
    void previewReprintAndExport();
    void reprintOnPaperReadsBack();
    void receiptLookupPanel();
    void openedFromTheIssueWindowInTheWorkArea();
    void issueWindowWithoutAGroupHandsNoneOver();

private:
    std::unique_ptr<TestDatabase> m_db;
};

void TstIssueRecordsWindow::initTestCase()
{
    UseIsolatedSettings();
}

void TstIssueRecordsWindow::init()
{
    m_db = std::make_unique<TestDatabase>();
    seed(*m_db);
    m_db->installAsSession();
    LoginContext &login = session().loginContext;
    login.LoginEmployeeCode = QStringLiteral("2"); // also a group id: it must not be taken for one
    login.LoginEmployeeName = QStringLiteral("王五");
    login.LoginDepartmentName = QStringLiteral("财务部");
    login.LoginPostCode = QStringLiteral("P1");
    login.LoginPostName = QStringLiteral("票据管理员");
}

void TstIssueRecordsWindow::cleanup()
{
    session().SharedConnection.close();
    m_db.reset();
}

void TstIssueRecordsWindow::menuOpeningPicksOneOfTheUsersGroups()
{
    ScriptedPrompter prompter;
    FrmIssueRecords w;
    w.Form_Load();
    QCOMPARE(w.Combo1->count(), 2); // group 3 has no issue right
    QCOMPARE(w.Combo1->itemText(0), QStringLiteral("一组"));
    QCOMPARE(w.管理人ID(), std::optional<qint64>(1));
    QCOMPARE(treeTexts(w.TreeView1), (QStringList{"D1 第一处", "D2 第二处"}));
    QCOMPARE(w.findChild<QLabel *>("StatusBar2_Panel2")->text(), QStringLiteral("王五"));
    QCOMPARE(w.DTPicker1[0]->date(), QDate(QDate::currentDate().year(), 1, 1));
    QCOMPARE(w.DTPicker1[1]->date(), QDate(QDate::currentDate().year(), 12, 31));
    QVERIFY(!w.Command5->isEnabled());
    QVERIFY(!w.Command2->isEnabled());

    w.Form_Activate();
    // Without a department the record whose recipient has no staff row is listed too, under its code.
    QCOMPARE(column(w.MSFlexGrid1, 1), (QStringList{"PL-00000001", "PL-00000002"}));
    QCOMPARE(column(w.MSFlexGrid1, 4), (QStringList{"张三", "X9"}));
    QCOMPARE(column(w.MSFlexGrid1, 6), (QStringList{"7.50", "3.00"}));
    QCOMPARE(w.MSFlexGrid1->grid()->Row(), 1);
    QCOMPARE(column(w.MSFlexGrid2, 2), (QStringList{"B1", "B2"}));
    QCOMPARE(column(w.MSFlexGrid2, 7), (QStringList{"7.5", "0"}));
    QCOMPARE(column(w.MSFlexGrid2, 8), (QStringList{"使用中", "使用中"}));
    QVERIFY(w.Command2->isEnabled() && w.Command6->isEnabled());

    // Choosing a department from the tree.
    w.Check1->setChecked(true);
    QVERIFY(w.Command5->isEnabled());
    w.Command5_Click();
    QVERIFY(w.TreeView1->isVisibleTo(&w));
    w.TreeView1_NodeClick(w.TreeView1->topLevelItem(1));
    QVERIFY(!w.TreeView1->isVisibleTo(&w));
    QCOMPARE(w.Text1->text(), QStringLiteral("D2 第二处"));
    w.Command1_Click();
    QCOMPARE(column(w.MSFlexGrid1, 1), QStringList{"PL-00000002"});
    QCOMPARE(column(w.MSFlexGrid2, 2), QStringList{"B3"});

    // Another group: its tree and its issues; the department of the first group is no longer chosen.
    w.Check1->setChecked(false);
    w.Combo1->setCurrentIndex(1);
    w.Combo1_Click();
    QCOMPARE(w.管理人ID(), std::optional<qint64>(2));
    QCOMPARE(treeTexts(w.TreeView1), QStringList{"D3 第三处"});
    QCOMPARE(w.Text1->text(), QString());
    QCOMPARE(column(w.MSFlexGrid1, 1), QStringList{"PL-00000003"});
    QVERIFY(prompter.records.isEmpty());

    // A range without records: both grids empty, the print buttons keep their state.
    w.DTPicker1[0]->setDate(QDate(2001, 1, 1));
    w.DTPicker1[1]->setDate(QDate(2001, 12, 31));
    w.Command1_Click();
    QCOMPARE(w.MSFlexGrid1->grid()->Rows(), 1);
    QCOMPARE(w.MSFlexGrid2->grid()->Rows(), 1);
    QVERIFY(w.Command2->isEnabled());
}

void TstIssueRecordsWindow::handedOverGroupAndDepartment()
{
    ScriptedPrompter prompter;
    FrmIssueRecords w;
    w.set管理人ID(1);
    w.Form_Load();
    w.setHandedOverDepartment(QStringLiteral("D1"));
    w.Check1->setChecked(true);
    w.Form_Activate();
    QCOMPARE(w.Text1->text(), QStringLiteral("D1 第一处"));
    QCOMPARE(w.TreeView1->currentItem()->text(0), QStringLiteral("D1 第一处"));
    QVERIFY(w.Command5->isEnabled());
    QCOMPARE(column(w.MSFlexGrid1, 1), QStringList{"PL-00000001"});

    // The issue window hands over another group: the tree follows it, and the handed-over department is
    // selected again at the next activation when that group serves it.
    w.set管理人ID(2);
    QCOMPARE(w.Combo1->currentText(), QStringLiteral("二组"));
    QCOMPARE(treeTexts(w.TreeView1), QStringList{"D3 第三处"});
    w.setHandedOverDepartment(QStringLiteral("D3"));
    w.Form_Activate();
    QCOMPARE(w.Text1->text(), QStringLiteral("D3 第三处"));
    QCOMPARE(column(w.MSFlexGrid1, 1), QStringList{"PL-00000003"});
    QVERIFY(prompter.records.isEmpty());
}

void TstIssueRecordsWindow::departmentTickedButNoneChosen()
{
    ScriptedPrompter prompter;
    FrmIssueRecords w;
    w.Form_Load();
    w.Form_Activate();
    QCOMPARE(w.MSFlexGrid1->grid()->Rows(), 3);
    // A handed-over department the group does not serve selects nothing: the refresh asks for one and keeps the
    // list, with the book grid emptied.
    w.setHandedOverDepartment(QStringLiteral("D3"));
    w.Form_Activate();
    QVERIFY(w.Check1->isChecked());
    QCOMPARE(prompter.texts(), QStringList{"请选择部门"});
    QCOMPARE(prompter.records.first().buttons, PromptButtons::Ok);
    QCOMPARE(w.MSFlexGrid1->grid()->Rows(), 3);
    QCOMPARE(w.MSFlexGrid2->grid()->Rows(), 1);

    // A range whose end lies before its start would list nothing: it is refused with a word.
    prompter.clear();
    w.Check1->setChecked(false);
    w.DTPicker1[0]->setDate(QDate(QDate::currentDate().year(), 12, 31));
    w.DTPicker1[1]->setDate(QDate(QDate::currentDate().year(), 1, 1));
    w.Command1_Click();
    QCOMPARE(prompter.texts(), QStringList{ReversedDateRangeText});
    QCOMPARE(prompter.records.first().title, QStringLiteral("系统提示"));
    QCOMPARE(w.MSFlexGrid1->grid()->Rows(), 3);
}

void TstIssueRecordsWindow::undoAsksRefusesAndUndoes()
{
    ScriptedPrompter prompter;
    FrmIssueRecords w;
    w.Form_Load();
    w.Form_Activate();

    // No: nothing changes.
    prompter.answers.enqueue(PromptAnswer::No);
    w.Command7_Click();
    const QString year = QString::number(QDate::currentDate().year());
    QCOMPARE(prompter.texts(),
             QStringList{QStringLiteral("您确定要撤销 第一处 张三\r\n在 %1/03/01 领用的 2 本票据簿吗？").arg(year)});
    QCOMPARE(prompter.records.first().icon, PromptIcon::Question);
    QCOMPARE(prompter.records.first().title, QStringLiteral("系统提示"));
    QCOMPARE(prompter.records.first().buttons, PromptButtons::YesNo);
    QCOMPARE(m_db->scalar("SELECT COUNT(*) FROM 票据领用记录").toInt(), 3);

    // A book with a bill item: refused, named.
    m_db->exec("INSERT INTO 票据开票数据 (票据编号, 入库单编号) VALUES ('02', 'B2')");
    prompter.clear();
    prompter.answers.enqueue(PromptAnswer::Yes);
    w.Command7_Click();
    QCOMPARE(prompter.texts().last(), QStringLiteral("票据簿【B2】已经被使用，不可撤销领用！"));
    QCOMPARE(prompter.records.last().icon, PromptIcon::Information);
    QCOMPARE(m_db->scalar("SELECT COUNT(*) FROM 票据领用清单").toInt(), 4);

    // The second record (chosen with the keyboard: its books follow) is undone.
    w.MSFlexGrid1->grid()->setRow(2);
    QCOMPARE(column(w.MSFlexGrid2, 2), QStringList{"B3"});
    prompter.clear();
    prompter.answers.enqueue(PromptAnswer::Yes);
    w.Command7_Click();
    QCOMPARE(prompter.texts().size(), 2);
    QVERIFY(prompter.texts().first().startsWith(QStringLiteral("您确定要撤销 第二处 X9\r\n")));
    QCOMPARE(prompter.texts().last(), QStringLiteral("票据簿领用已被撤销！"));
    QCOMPARE(m_db->scalar("SELECT 状态 FROM 票据入库单 WHERE 入库单编号 = 'B3'").toString(), QStringLiteral("在库"));
    QCOMPARE(column(w.MSFlexGrid1, 1), QStringList{"PL-00000001"});
    QCOMPARE(w.MSFlexGrid1->grid()->Row(), 1);
    QCOMPARE(column(w.MSFlexGrid2, 2), (QStringList{"B1", "B2"}));

    // With no record listed, Yes changes nothing and says nothing more.
    w.DTPicker1[0]->setDate(QDate(2001, 1, 1));
    w.DTPicker1[1]->setDate(QDate(2001, 1, 1));
    w.Command1_Click();
    prompter.clear();
    prompter.answers.enqueue(PromptAnswer::Yes);
    w.Command7_Click();
    QCOMPARE(prompter.texts().size(), 1);
    QCOMPARE(m_db->scalar("SELECT COUNT(*) FROM 票据领用记录").toInt(), 2);
}

void TstIssueRecordsWindow::previewReprintAndExport()
{
    ScriptedPrompter prompter;
    FrmIssueRecords w;
    w.Form_Load();
    w.Form_Activate();

    w.Command6_Click();
    ListPreviewWindow *preview = w.previewWindow();
    QVERIFY(preview);
    QVERIFY(preview->isVisible());
    QCOMPARE(preview->Tag, QStringLiteral("票据领用记录"));
    QCOMPARE(preview->Picture2->pageCount(), 1);
    const IssueListData previewData = w.issueListData(IssueListLayout::Preview);
    QCOMPARE(previewData.total, QStringLiteral("7.50"));
    QCOMPARE(previewData.department, QStringLiteral("第一处"));

    // The reprint's surface lives only during the print: its texts are kept when it goes.
    QStringList printed;
    w.createPrinterSurface = [&printed]() -> std::unique_ptr<PrintSurface> {
        struct Keeping : RecordingSurface {
            QStringList *out;
            explicit Keeping(QStringList *o) : out(o) {}
            ~Keeping() override { *out = texts(0); }
        };
        return std::make_unique<Keeping>(&printed);
    };
    w.Command2_Click();
    QVERIFY(printed.contains(QStringLiteral("PL-00000001")));
    QVERIFY(printed.contains(QStringLiteral("B2")));
    QVERIFY(printed.contains(QStringLiteral("合计             7.50")));
    QVERIFY(printed.contains(QStringLiteral("0.00")));

    w.Command4_Click();
    FrmToExcel *dialog = ExistingExcelExportForm();
    QVERIFY(dialog);
    QCOMPARE(dialog->Text1[1]->text(), QStringLiteral("票据领用记录列表"));
    QCOMPARE(dialog->Text1[2]->text(), QStringLiteral("票据领用记录列表"));
    QCOMPARE(dialog->Grid.data(), w.MSFlexGrid2->grid());
    QVERIFY(dialog->Tag.isEmpty());
    dialog->Unload();
    QVERIFY(prompter.records.isEmpty());
}

void TstIssueRecordsWindow::reprintOnPaperReadsBack()
{
    // The reprint of the chosen record on the real printing fonts: no two texts overlap, and the stock-in times
    // (stored as date-times) print as dates.
    QTemporaryDir folder;
    QSettings settings(QStringLiteral("TessoraMIS2011"), QStringLiteral("TessoraMIS2011"));
    settings.setValue(QStringLiteral("Printing/PdfOnly"), true);
    settings.setValue(QStringLiteral("Printing/PdfFolder"), folder.path());
    ScriptedPrompter prompter;
    FrmIssueRecords w;
    w.Form_Load();
    w.Form_Activate();
    w.Command2_Click();
    settings.remove(QStringLiteral("Printing"));
    const QStringList pdfs = QDir(folder.path()).entryList({QStringLiteral("*.pdf")});
    QCOMPARE(pdfs.size(), 1);
    const QString pdf = QDir(folder.path()).filePath(pdfs.first());

    const QStringList overlaps = pdfTextOverlaps(pdf);
    QVERIFY2(overlaps.isEmpty(), qPrintable(overlaps.join(QLatin1Char('\n'))));
    QStringList texts;
    for (const PdfWord &word : readPdfWords(pdf))
        texts << word.text;
    QCOMPARE(texts.count(QStringLiteral("2020-01-01")), 2);
    static const QRegularExpression clock(QStringLiteral("\\d\\d:\\d\\d:\\d\\d"));
    QVERIFY2(!texts.join(QLatin1Char(' ')).contains(clock), qPrintable(texts.join(QLatin1Char(' '))));
    QVERIFY(texts.join(QLatin1Char(' ')).contains(QStringLiteral("PL-00000001")));
}

void TstIssueRecordsWindow::receiptLookupPanel()
{
    QWidget window;
    auto *issuePanel = new QWidget(&window);
    issuePanel->setGeometry(10, 20, 400, 300);
    ReceiptLookupPanel panel(&window);
    std::optional<qint64> group = 1;
    panel.groupId = [&group] { return group; };
    QVERIFY(panel.isHidden());

    panel.Command9_Click(issuePanel);
    QVERIFY(!panel.isHidden());
    QCOMPARE(panel.geometry(), issuePanel->geometry());
    QVERIFY(panel.Option2->isChecked());
    QCOMPARE(panel.Label6->text(), QStringLiteral("票据编号"));

    m_db->exec("INSERT INTO 票据 (入库单编号, 票据编号) VALUES ('B3', '0042')");
    panel.Text4->setText(QStringLiteral("0042"));
    panel.Command10_Click();
    QCOMPARE(panel.Label7->text(), QStringLiteral("第二处"));
    QCOMPARE(panel.Label8->text(), QString()); // no staff row
    QCOMPARE(panel.Label9->text(), QStringLiteral("%1/3/2").arg(QDate::currentDate().year()));

    // An empty box changes nothing; a number found nowhere empties the results.
    panel.Text4->clear();
    panel.Command10_Click();
    QCOMPARE(panel.Label7->text(), QStringLiteral("第二处"));
    panel.Option3->setChecked(true);
    panel.Option3_Click();
    QCOMPARE(panel.Label6->text(), QStringLiteral("票据簿编号"));
    panel.Text4->setText(QStringLiteral("B4")); // issued by group 2
    panel.Command10_Click();
    QCOMPARE(panel.Label7->text(), QString());
    group = 2;
    panel.Command10_Click();
    QCOMPARE(panel.Label7->text(), QStringLiteral("第三处"));
    QCOMPARE(panel.Label8->text(), QStringLiteral("张三"));

    // Closing keeps everything; opening again resets the panel.
    panel.Command11_Click();
    QVERIFY(panel.isHidden());
    QCOMPARE(panel.Text4->text(), QStringLiteral("B4"));
    panel.Command9_Click(issuePanel);
    QVERIFY(panel.Option2->isChecked());
    QCOMPARE(panel.Text4->text(), QString());
    QCOMPARE(panel.Label7->text(), QString());
    QCOMPARE(panel.Label6->text(), QStringLiteral("票据编号"));
}

void TstIssueRecordsWindow::openedFromTheIssueWindowInTheWorkArea()
{
    ScriptedPrompter prompter;
    QMdiArea area;
    area.resize(1400, 900);
    area.show();
    SetMdiWorkArea(&area);
    auto *other = area.addSubWindow(new QWidget);
    other->show();

    FrmIssueRecords *w = OpenIssueRecordsWindow(2, true, QStringLiteral("D3"));
    QVERIFY(w);
    QCOMPARE(area.subWindowList().size(), 2);
    QCOMPARE(area.activeSubWindow()->widget(), w);
    // The activation runs once the opening is done: the handed-over department is chosen and listed.
    QTRY_COMPARE(column(w->MSFlexGrid1, 1), QStringList{"PL-00000003"});
    QCOMPARE(w->Text1->text(), QStringLiteral("D3 第三处"));
    QCOMPARE(w->Combo1->currentText(), QStringLiteral("二组"));

    // Switching to another window and back refreshes the list.
    m_db->exec("INSERT INTO 票据领用记录 (票据领用记录编号, 管理人ID, 领用日期, 领用部门代号, 领用人代号, 领用数量)"
               " VALUES ('PL-00000009', 2, ?, 'D3', 'E1', 0)",
               {thisYear("06-01 00:00:00")});
    area.setActiveSubWindow(other);
    area.setActiveSubWindow(qobject_cast<QMdiSubWindow *>(w->parentWidget()));
    QCOMPARE(column(w->MSFlexGrid1, 1), (QStringList{"PL-00000003", "PL-00000009"}));

    // A second opening finds the same window and hands over the new group; its tree follows.
    area.setActiveSubWindow(other);
    QCOMPARE(OpenIssueRecordsWindow(1, false, QString()), w);
    QCOMPARE(area.subWindowList().size(), 2);
    QCOMPARE(treeTexts(w->TreeView1), (QStringList{"D1 第一处", "D2 第二处"}));
    QVERIFY(prompter.texts().contains(QStringLiteral("请选择部门"))); // D3 is handed over still, not served by group 1
    SetMdiWorkArea(nullptr);
}

// The issue window before a group is chosen hands over group 0: the records window offers the post's groups as
// from the menu, and an open one keeps the group it lists.
void TstIssueRecordsWindow::issueWindowWithoutAGroupHandsNoneOver()
{
    ScriptedPrompter prompter;
    QMdiArea area;
    area.resize(1400, 900);
    area.show();
    SetMdiWorkArea(&area);
    FrmIssueRecords *w = OpenIssueRecordsWindow(0, false, QString());
    QVERIFY(w);
    QCOMPARE(w->Combo1->count(), 2);
    QCOMPARE(w->Combo1->findText(QStringLiteral("0")), -1);
    QCOMPARE(w->Combo1->currentText(), QStringLiteral("一组"));
    QCOMPARE(w->管理人ID(), std::optional<qint64>(1));
    QTRY_COMPARE(column(w->MSFlexGrid1, 1), (QStringList{"PL-00000001", "PL-00000002"}));

    w->Combo1->setCurrentIndex(1);
    w->Combo1_Click();
    QCOMPARE(OpenIssueRecordsWindow(0, true, QString()), w);
    QCOMPARE(w->管理人ID(), std::optional<qint64>(2));
    QCOMPARE(w->Combo1->count(), 2);
    QVERIFY(!w->Check1->isChecked());
    QCOMPARE(column(w->MSFlexGrid1, 1), QStringList{"PL-00000003"});
    QVERIFY(prompter.records.isEmpty());
    SetMdiWorkArea(nullptr);
}

QTEST_MAIN(TstIssueRecordsWindow)
#include "tst_issuerecordswindow.moc"
