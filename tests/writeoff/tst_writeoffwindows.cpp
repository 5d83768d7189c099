// The two write-off windows driven headless against a real database: group, department pick and the book list,
// ticking with totals, the write-off with its questions and message, the hand-over to the records window, the
// undo from there, the printouts on a recording surface; and both windows laid out at 1024x768 and 1366x768.

#include "DateEntry.h"
#include "FlexGridView.h"
#include "FrmWriteOff.h"
#include "FrmWriteOffRecords.h"
#include "PrintSurface.h"
#include "Prompter.h"
#include "RecordingSurface.h"
#include "ScriptedPrompter.h"
#include "Session.h"
#include "WindowGeometry.h"
#include "WriteOffFixture.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

using namespace WriteOffFixture;

namespace {

// A recording surface that hands its texts of page 1 over when the window is done with it.
std::function<std::unique_ptr<PrintSurface>()> keepTexts(QStringList *out)
{
    return [out]() -> std::unique_ptr<PrintSurface> {
        struct Keeping : RecordingSurface {
            QStringList *out;
            explicit Keeping(QStringList *o) : out(o) {}
            ~Keeping() override { *out = texts(0); }
        };
        return std::make_unique<Keeping>(out);
    };
}

} // namespace

class TstWriteOffWindows : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void noGroupAsksForOne();
    void recordsWithoutAGroupAsFromTheMenu();
    void writeOffThroughTheWindow();
    void groupChangeForgetsTheOldPick();
    void layoutAtScreenSizes_data();
    void layoutAtScreenSizes();

private:
    std::unique_ptr<TestDatabase> m_db;
};

void TstWriteOffWindows::init()
{
    UseIsolatedSettings();
    m_db = std::make_unique<TestDatabase>();
    seedCompany(*m_db);
    m_db->installAsSession();
    LoginContext &login = session().loginContext;
    login.LoginEmployeeCode = QStringLiteral("E1");
    login.LoginEmployeeName = QStringLiteral("张三");
    login.LoginPostCode = QStringLiteral("P01");
    login.LoginDepartmentName = QStringLiteral("财务部");
    login.LoginPostName = QStringLiteral("出纳");
}

void TstWriteOffWindows::cleanup()
{
    session().SharedConnection.close();
    m_db.reset();
}

void TstWriteOffWindows::noGroupAsksForOne()
{
    session().loginContext.LoginPostCode = QStringLiteral("NONE");
    ScriptedPrompter prompter;
    FrmWriteOff w;
    w.Form_Load();
    QCOMPARE(w.Combo3->count(), 0);
    // The empty list says why it is empty.
    QCOMPARE(w.Combo3->placeholderText(), QStringLiteral("本岗位没有可核销的票据管理组"));
    w.resize(1024, 768);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.Combo3->width() >= w.Combo3->fontMetrics().horizontalAdvance(w.Combo3->placeholderText()));
    saveWindowPicture(&w, QStringLiteral("frm票据核销 没有核销权限的岗位 1024"));
    w.Command6_Click();
    QCOMPARE(prompter.texts(), QStringList{QStringLiteral("请先选择票据管理组！")});
    QCOMPARE(prompter.records.first().title, QStringLiteral("系统提示"));
}

// Before a group is chosen the write-off window has group 0 to hand over: the records window offers the post's
// groups as it does from the menu, never a group "0".
void TstWriteOffWindows::recordsWithoutAGroupAsFromTheMenu()
{
    ScriptedPrompter prompter;
    FrmWriteOff w;
    w.Form_Load();
    QCOMPARE(w.groupId(), 0);
    QVERIFY(w.Combo3->count() > 0);
    QVERIFY(w.Combo3->placeholderText().isEmpty());
    w.Command3_Click();
    std::unique_ptr<FrmWriteOffRecords> records;
    for (QWidget *tl : QApplication::topLevelWidgets())
        if (auto *r = qobject_cast<FrmWriteOffRecords *>(tl))
            records.reset(r);
    QVERIFY(records);
    QCOMPARE(records->ComboGroup->count(), 1);
    QCOMPARE(records->ComboGroup->currentText(), QStringLiteral("一组"));
    QCOMPARE(records->管理人ID(), std::optional<qint64>(1));
    QVERIFY(!records->Check1->isChecked());
    QVERIFY(prompter.records.isEmpty());
}

void TstWriteOffWindows::writeOffThroughTheWindow()
{
    for (int i = 1; i <= 4; ++i)
        usedUpBook(*m_db, QStringLiteral("U%1").arg(i), 3);
    exampleBook(*m_db, QStringLiteral("B9"));
    ScriptedPrompter prompter;
    FrmWriteOff w;
    w.Form_Load();
    w.resize(1024, 700);
    w.show();
    QCOMPARE(w.Combo3->count(), 1); // group 2 gives this post no write-off right
    w.Combo3->setCurrentIndex(0);
    w.Combo3_Click();
    QCOMPARE(w.Combo1->itemText(0), QStringLiteral("全部"));
    QCOMPARE(w.Combo1->count(), 4);

    // A search with a LIKE wildcard matches it literally.
    w.Text10->setText(QStringLiteral("%_["));
    QCOMPARE(w.TreeView1->topLevelItemCount(), 1);
    w.Text10->clear();
    QCOMPARE(w.TreeView1->topLevelItemCount(), 3);
    w.TreeView1->setCurrentItem(w.TreeView1->topLevelItem(0));
    w.Command8_Click();
    QCOMPARE(w.departmentCode(), QStringLiteral("0101"));
    QCOMPARE(w.Text10->text(), QStringLiteral("0101 财务部"));
    FlexGridModel &g = *w.MSFlexGrid1->grid();
    QCOMPARE(g.Rows(), 5); // the four used-up books; B9 has unused bills
    QCOMPARE(w.Text8->text(), QStringLiteral("00001"));
    w.Check4->setChecked(false);
    w.Check4_Click();
    QCOMPARE(g.Rows(), 6);
    QCOMPARE(g.TextMatrix(1, 2), QStringLiteral("B9"));
    QCOMPARE(g.CellBackColor(1, 10), QColor(43, 141, 201));
    // Each column up to 查看 is at least as wide as its widest text in the window's font and 90 twips, the heading
    // included; the hidden line ID stays hidden.
    const QFontMetricsF metrics(w.font());
    for (int c = 0; c <= 16; ++c) {
        double widest = 0;
        for (int r = 0; r < g.Rows(); ++r)
            widest = std::max(widest, metrics.horizontalAdvance(g.TextMatrix(r, c)) * kTwipsPerPixel);
        QVERIFY2(g.ColWidth(c) >= int(widest) + 90, qPrintable(QString::number(c)));
    }
    QCOMPARE(g.ColWidth(17), 0);
    // A list of shorter texts leaves the columns as wide as they are.
    const int bookColumn = g.ColWidth(2);
    w.Check4->setChecked(true);
    w.Check4_Click();
    QCOMPARE(g.ColWidth(2), bookColumn);
    w.Check4->setChecked(false);
    w.Check4_Click();
    saveWindowPicture(&w, QStringLiteral("frm票据核销"));

    // Ticks: rows 2 and, with Shift, 3 to 5; the click after the range does nothing.
    g.setRow(2);
    g.setCol(3);
    w.MSFlexGrid1_Click();
    g.setRow(2);
    g.setRowSel(5);
    w.MSFlexGrid1_MouseUp(1);
    w.MSFlexGrid1_Click();
    QCOMPARE(w.selection().tickedRows(), (QList<int>{2, 3, 4, 5}));
    QCOMPARE(w.Text[1]->text(), QStringLiteral("4"));
    QCOMPARE(w.Text[2]->text(), QStringLiteral("12"));
    QCOMPARE(w.Text[6]->text(), QStringLiteral("13.20"));
    // The view column opens nothing without a browser answer and ticks nothing.
    g.setRow(1);
    g.setCol(16);
    prompter.dialogHandler = [](QDialog *) { return 0; };
    w.MSFlexGrid1_Click();
    QVERIFY(!w.selection().isTicked(1));

    // The processing sheet prints the ticked rows.
    QStringList sheet;
    w.createPrinterSurface = keepTexts(&sheet);
    w.Command1_Click();
    QVERIFY(sheet.contains(QStringLiteral("U1")));
    QVERIFY(!sheet.contains(QStringLiteral("B9")));

    // The department box edited after the query does not change the record's department.
    {
        const QSignalBlocker block(w.Text10);
        w.Text10->setText(QStringLiteral("0102 工程部"));
    }
    prompter.clear();
    w.Command2_Click();
    QCOMPARE(prompter.texts(), QStringList{QStringLiteral("票据核销处理完成！")});
    QCOMPARE(prompter.records.first().title, QStringLiteral("提醒"));
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT 核销部门代号 || '/' || 核销数量 || '/' || 核销人 FROM 票据核销记录"))
                 .toString(),
             QStringLiteral("0101/4/E1"));
    QCOMPARE(g.Rows(), 2);
    QCOMPARE(g.TextMatrix(1, 0), QStringLiteral("1"));
    QCOMPARE(w.Text8->text(), QStringLiteral("00002"));
    QVERIFY(w.Text[1]->text().isEmpty());

    // B9 has unpaid pre-issued bills: refused without the option, the row selected.
    g.setRow(1);
    g.setCol(2);
    w.MSFlexGrid1_Click();
    prompter.clear();
    w.Command2_Click();
    QCOMPARE(prompter.texts(), QStringList{QStringLiteral("存在未收款的预开票据，不能核销，请核对!")});

    // The records window, handed the group and the department.
    w.Command3_Click();
    FrmWriteOffRecords *records = nullptr;
    for (QWidget *tl : QApplication::topLevelWidgets())
        if (auto *r = qobject_cast<FrmWriteOffRecords *>(tl))
            records = r;
    QVERIFY(records);
    QVERIFY(records->Check1->isChecked());
    QCOMPARE(records->Combo1->currentText(), QStringLiteral("财务部"));
    FlexGridModel &list = *records->MSFlexGrid1->grid();
    QCOMPARE(list.Rows(), 2);
    QCOMPARE(list.TextMatrix(1, 1), QStringLiteral("00001"));
    QCOMPARE(list.TextMatrix(1, 4), QStringLiteral("张三"));
    // A range whose end lies before its start would list nothing: it is refused with a word.
    prompter.clear();
    const QDate lastDay = records->Text1[1]->date();
    records->Text1[1]->setDate(records->Text1[0]->date().addDays(-1));
    records->Command1_Click();
    QCOMPARE(prompter.texts(), QStringList{ReversedDateRangeText});
    QCOMPARE(list.Rows(), 2);
    records->Text1[1]->setDate(lastDay);
    list.setRow(1);
    records->MSFlexGrid1_Click();
    QCOMPARE(records->MSFlexGrid2->grid()->Rows(), 5);
    QVERIFY(records->Command6->isEnabled());
    records->resize(1024, 640);
    saveWindowPicture(records, QStringLiteral("frm票据核销记录"));
    QStringList printed;
    records->createPrinterSurface = keepTexts(&printed);
    records->Command4_Click();
    QVERIFY(printed.contains(QStringLiteral("U4")));
    records->Command2_Click();
    QVERIFY(records->previewWindow() && records->previewWindow()->isVisible());
    QCOMPARE(records->previewWindow()->Tag, QStringLiteral("票据核销记录"));
    records->previewWindow()->close();

    prompter.clear();
    prompter.answers.enqueue(PromptAnswer::Yes);
    records->Command6_Click();
    QCOMPARE(prompter.texts().first(), WriteOffUndoQuestion(4));
    QCOMPARE(prompter.texts().last(), QStringLiteral("已恢复被撤销的票据本！"));
    QCOMPARE(list.Rows(), 1);
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM 票据入库单 WHERE 状态 = '领用'")).toInt(), 5);
    delete records;
}

void TstWriteOffWindows::groupChangeForgetsTheOldPick()
{
    // Group 3 also gives this post the write-off right and serves only 0201.
    m_db->exec(QStringLiteral("INSERT INTO 票据管理人组 (管理人ID, 名称) VALUES (3, '三组')"));
    m_db->exec(QStringLiteral("INSERT INTO 票据管理人员 (管理人ID, 岗位, 核销) VALUES (3, 'P01', 1)"));
    m_db->exec(QStringLiteral("INSERT INTO 职能部门new (职能部门编号, 职能部门名称) VALUES ('0201', '物业部')"));
    m_db->exec(QStringLiteral("INSERT INTO 票据管理人管理部门 (管理人ID, 部门) VALUES (3, '0201')"));
    usedUpBook(*m_db, QStringLiteral("U1"), 3);
    ScriptedPrompter prompter;
    FrmWriteOff w;
    w.Form_Load();
    w.show();
    const auto chooseGroup = [&w](qint64 id) {
        w.Combo3->setCurrentIndex(w.Combo3->findData(id));
        w.Combo3_Click();
    };
    chooseGroup(1);
    w.TreeView1->setCurrentItem(w.TreeView1->topLevelItem(0));
    w.Command8_Click();
    QCOMPARE(w.departmentCode(), QStringLiteral("0101"));
    FlexGridModel &g = *w.MSFlexGrid1->grid();
    QCOMPARE(g.Rows(), 2);
    g.setRow(1);
    g.setCol(2);
    w.MSFlexGrid1_Click();
    QCOMPARE(w.Text[1]->text(), QStringLiteral("1"));

    // Group 3: its departments are listed, and nothing of group 1's pick is left to query or write off.
    chooseGroup(3);
    QCOMPARE(w.groupId(), qint64(3));
    QCOMPARE(w.TreeView1->topLevelItemCount(), 1);
    QCOMPARE(w.TreeView1->topLevelItem(0)->text(0), QStringLiteral("0201 物业部"));
    QVERIFY(w.departmentCode().isEmpty());
    QVERIFY(w.Text10->text().isEmpty());
    QCOMPARE(g.Rows(), 1);
    QVERIFY(w.Text[1]->text().isEmpty());
    saveWindowPicture(&w, QStringLiteral("frm票据核销-换组"));
    w.Combo1_Click();
    w.Check4_Click();
    QCOMPARE(g.Rows(), 1);
    w.Command2_Click();
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM 票据核销记录")).toInt(), 0);
    QVERIFY(prompter.texts().isEmpty());
    // Typing searches group 3's departments at once.
    w.Text10->setText(QStringLiteral("物业"));
    QCOMPARE(w.TreeView1->topLevelItemCount(), 1);
    w.Text10->setText(QStringLiteral("财务"));
    QCOMPARE(w.TreeView1->topLevelItemCount(), 0);
}

void TstWriteOffWindows::layoutAtScreenSizes_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("1024x768") << QSize(1024, 768);
    QTest::newRow("1366x768") << QSize(1366, 768);
}

void TstWriteOffWindows::layoutAtScreenSizes()
{
    QFETCH(QSize, size);
    ScriptedPrompter prompter;
    FrmWriteOff w;
    w.Form_Load();
    w.resize(size);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QStringList problems = windowGeometryProblems(&w);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    FrmWriteOffRecords r;
    r.Form_Load();
    r.resize(size);
    r.show();
    QVERIFY(QTest::qWaitForWindowExposed(&r));
    problems = windowGeometryProblems(&r);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    saveWindowPicture(&w, QStringLiteral("frm票据核销_%1").arg(size.width()));
    saveWindowPicture(&r, QStringLiteral("frm票据核销记录_%1").arg(size.width()));
}

QTEST_MAIN(TstWriteOffWindows)
#include "tst_writeoffwindows.moc"
