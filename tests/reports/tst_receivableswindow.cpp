// The receivables collection window on the demo company: loading, presets, the buildings and fee-item trees,
// a statistics run from the conditions panel, its messages, and the export.

#include "FlexGridView.h"
#include "FrmReceivables.h"
#include "FrmToExcel.h"
#include "Prompter.h"
#include "ReceivablesPivot.h"
#include "ScriptedPrompter.h"
#include "Session.h"
#include "TestDatabase.h"
#include "WindowGeometry.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtTest>

// Drives FrmReceivables on a demo-seeded database installed as the session. init sets up the
// database and a login before every test, and openWindow builds the window and runs Form_Load.
// cleanup destroys the window, any export dialog and then the database. pickDemoConditions fills
// the conditions panel with values that produce rows. Tests then run the statistics with
// Command3D3 and read back the grid, the status panels and the prompts recorded by
// ScriptedPrompter.
class TstReceivablesWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { UseIsolatedSettings(); }
    void init();
    void cleanup();
    void loadsWithItsDefaults();
    void presetsAndTrees();
    void runFromThePanel();
    void checksKeepThePanelOpen();
    void exportNamesTheSheet();
    void picture();

private:
    FrmReceivables *openWindow();
    void pickDemoConditions(FrmReceivables *w);
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<FrmReceivables> m_window;
};

// Each test gets a fresh demo database installed as the session, with a login from department D01
// (财务部) and the audit right set. Panels[1] later shows that department name.
void TstReceivablesWindow::init()
{
    m_db = std::make_unique<TestDatabase>(TestDatabase::DemoSeed);
    m_db->installAsSession();
    LoginContext login;
    login.LoginEmployeeName = QStringLiteral("张敏");
    login.LoginDepartmentCode = QStringLiteral("D01");
    login.LoginDepartmentName = QStringLiteral("财务部");
    login.LoginPostName = QStringLiteral("财务经理");
    session().loginContext = login;
    session().ProjectAuditRight = true;
}

// The window goes first. Then any export dialog is unloaded and the posted deferred deletions are
// run, so objects queued for deletion are destroyed before the database is reset last.
void TstReceivablesWindow::cleanup()
{
    m_window.reset();
    if (FrmToExcel *d = ExistingExcelExportForm())
        d->Unload();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_db.reset();
}

// Constructs the window and runs Form_Load by hand; the unique_ptr owns the window until cleanup.
FrmReceivables *TstReceivablesWindow::openWindow()
{
    m_window = std::make_unique<FrmReceivables>();
    m_window->Form_Load();
    return m_window.get();
}

// Conditions that give rows on the demo data: office 01, every building ticked through Check3, the
// 物业服务 fee category, and months 202312 to 202406. Combo1_Click follows the index change and fills
// the buildings tree that Check3 then ticks.
void TstReceivablesWindow::pickDemoConditions(FrmReceivables *w)
{
    w->Combo1->setCurrentIndex(w->Combo1->findText(QStringLiteral("01 阳光花园")));
    w->Combo1_Click();
    w->Check3->click();
    QTreeWidgetItem *services = w->TreeView2->findItems(QStringLiteral("物业服务"), Qt::MatchExactly).value(0);
    QVERIFY(services);
    services->setCheckState(0, Qt::Checked);
    w->Text1->setText(QStringLiteral("202312"));
    w->Text3->setText(QStringLiteral("202406"));
}

// Picture1, the conditions panel, starts hidden. The period preset 上半年 gives January to June of
// the current year, and neither Check2 nor Check4 is ticked.
void TstReceivablesWindow::loadsWithItsDefaults()
{
    FrmReceivables *w = openWindow();
    QCOMPARE(w->objectName(), QStringLiteral("frm租金收缴情况"));
    QCOMPARE(w->windowTitle(), QStringLiteral("应收帐销帐情况（Corvane定制）"));
    QVERIFY(w->Picture1->isHidden());
    // Only residential offices; none chosen, so no buildings.
    QCOMPARE(w->Combo1->count(), 2);
    QCOMPARE(w->Combo1->currentIndex(), -1);
    QCOMPARE(w->TreeView1->topLevelItemCount(), 0);
    QCOMPARE(w->Combo2->itemText(0), QStringLiteral("全部(不分性质)"));
    QCOMPARE(w->Combo2->count(), 4);
    const QString year = QDate::currentDate().toString(QStringLiteral("yyyy"));
    QCOMPARE(w->Combo3->currentText(), QStringLiteral("上半年"));
    QCOMPARE(w->Text1->text(), year + QStringLiteral("01"));
    QCOMPARE(w->Text3->text(), year + QStringLiteral("06"));
    QVERIFY(!w->Check2->isChecked() && !w->Check4->isChecked());
    QCOMPARE(w->Panels[1]->text(), QStringLiteral(" 财务部"));
    QVERIFY(w->Panels[4]->text().startsWith(year + QStringLiteral("01年上半年")));
    // Running at once: no building chosen.
    ScriptedPrompter prompter;
    // cmdTJ opens the panel, Command3D3 runs the statistics and Command1 closes the panel. A
    // refused run leaves the panel open.
    w->cmdTJ->click();
    QVERIFY(!w->Picture1->isHidden());
    w->Command3D3->click();
    QCOMPARE(prompter.texts(), QStringList{"请选择门牌号！"});
    QVERIFY(!w->Picture1->isHidden());
    w->Command1->click();
    QVERIFY(w->Picture1->isHidden());
}

void TstReceivablesWindow::presetsAndTrees()
{
    FrmReceivables *w = openWindow();
    const QString year = QDate::currentDate().toString(QStringLiteral("yyyy"));
    // Preset index 6 gives months 10 to 12 of the current year; index 2 gives the whole year.
    w->Combo3->setCurrentIndex(6);
    w->Combo3_Click();
    QCOMPARE(w->Text1->text() + w->Text3->text(), year + QStringLiteral("10") + year + QStringLiteral("12"));
    w->Combo3->setCurrentIndex(2);
    w->Combo3_Click();
    QCOMPARE(w->Text1->text() + w->Text3->text(), year + QStringLiteral("01") + year + QStringLiteral("12"));
    // Another office rebuilds the buildings unticked, even with 全选 ticked.
    w->Combo1->setCurrentIndex(0);
    w->Combo1_Click();
    QCOMPARE(w->TreeView1->topLevelItemCount(), 2);
    QCOMPARE(w->TreeView1->topLevelItem(0)->text(0), QStringLiteral("阳光花园1栋1单元"));
    w->Check3->click();
    // Check3 ticks every building of office 01, so the ids are 1 and 2. Switching to the other
    // office leaves none ticked.
    QCOMPARE(w->currentConditions().buildingIds, (QList<qint64>{1, 2}));
    w->Combo1->setCurrentIndex(1);
    w->Combo1_Click();
    QVERIFY(w->currentConditions().buildingIds.isEmpty());
    // A category passes its tick to its items; single items leave the category alone.
    QTreeWidgetItem *category = w->TreeView2->topLevelItem(0);
    category->setCheckState(0, Qt::Checked);
    QCOMPARE(w->currentConditions().itemCodes.size(), category->childCount());
    for (int i = 0; i < category->childCount(); ++i)
        category->child(i)->setCheckState(0, Qt::Unchecked);
    // The category stays ticked though none of its items is, and the conditions list no codes.
    // Item codes come from the item nodes only.
    QCOMPARE(category->checkState(0), Qt::Checked);
    QVERIFY(w->currentConditions().itemCodes.isEmpty());
    w->Combo2->setCurrentIndex(2);
    w->Combo2_Click();
    QCOMPARE(w->currentConditions().houseNature, QStringLiteral("02"));
    QVERIFY(w->Panels[4]->text().contains(QStringLiteral("02 商铺")));
}

// With the demo conditions the run prompts nothing, closes the panel and reports its time. Seven
// months from 202312 to 202406 give 2 × 7 + 11 = 25 columns. The last two rows are the amount
// totals and the rates.
void TstReceivablesWindow::runFromThePanel()
{
    FrmReceivables *w = openWindow();
    ScriptedPrompter prompter;
    w->cmdTJ->click();
    pickDemoConditions(w);
    w->Command3D3->click();
    QVERIFY2(prompter.records.isEmpty(), qPrintable(prompter.texts().join(QLatin1Char('\n'))));
    QVERIFY(w->Picture1->isHidden());
    QVERIFY(w->Panels[5]->text().startsWith(QStringLiteral("统计完成!耗时")));
    QVERIFY(w->Panels[5]->text().endsWith(QStringLiteral("秒")));
    const FlexGridModel &g = *w->Grid1->grid();
    QCOMPARE(g.Cols(), 2 * 7 + 11);
    QStringList rooms;
    for (int r = 1; r < g.Rows(); ++r)
        rooms << g.TextMatrix(r, 2);
    QVERIFY(rooms.contains(QStringLiteral("101[已迁出]")));
    QCOMPARE(g.TextMatrix(g.Rows() - 2, 1), QStringLiteral("按金额统计："));
    QCOMPARE(g.TextMatrix(g.Rows() - 1, 1), QStringLiteral("按金额统计收缴率："));
    // Fitted to the texts; the keys stay hidden.
    QVERIFY(g.ColWidth(1) > 0);
    QCOMPARE(g.ColWidth(g.Cols() - 1), 0);
}

// After a good run, each refused rerun prompts its message, keeps the panel open and leaves the
// earlier grid's row count untouched. 202407 after 202406 is a reversed range, 199001 to 202406 is
// over 120 months, and 202399 is no valid month.
void TstReceivablesWindow::checksKeepThePanelOpen()
{
    FrmReceivables *w = openWindow();
    ScriptedPrompter prompter;
    w->cmdTJ->click();
    pickDemoConditions(w);
    w->Command3D3->click();
    const int rows = w->Grid1->grid()->Rows();
    w->cmdTJ->click();
    w->Text1->setText(QStringLiteral("202407"));
    w->Command3D3->click();
    QCOMPARE(prompter.texts(), QStringList{"起始年月不能大于截止年月，请核对数据！"});
    w->Text1->setText(QStringLiteral("199001"));
    w->Command3D3->click();
    QCOMPARE(prompter.texts().last(), QStringLiteral("年月范围不能超过120个月，请核对数据！"));
    w->Text1->setText(QStringLiteral("202399"));
    w->Command3D3->click();
    QVERIFY(prompter.texts().last().startsWith(QStringLiteral("年月范围须为有效的年月")));
    QVERIFY(!w->Picture1->isHidden());
    QCOMPARE(w->Grid1->grid()->Rows(), rows);
}

// Before any run the sheet title is a space followed by the report name; after a run it starts
// with 阳光花园. The dialog exports the window's own grid object.
void TstReceivablesWindow::exportNamesTheSheet()
{
    FrmReceivables *w = openWindow();
    ScriptedPrompter prompter;
    w->cmdExcel->click();
    FrmToExcel *dialog = ExistingExcelExportForm();
    QVERIFY(dialog);
    QCOMPARE(dialog->Text1[2]->text(), QStringLiteral(" 应收帐款销帐情况"));
    // The first dialog is unloaded and deleted before the second export opens its own.
    dialog->Unload();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    pickDemoConditions(w);
    w->Command3D3->click();
    w->cmdExcel->click();
    dialog = ExistingExcelExportForm();
    QCOMPARE(dialog->Text1[1]->text(), QStringLiteral("应收帐款销帐情况"));
    QCOMPARE(dialog->Text1[2]->text(), QStringLiteral("阳光花园 应收帐款销帐情况"));
    QCOMPARE(dialog->Grid.data(), w->Grid1->grid());
}

// At each size the window, hosted in a layout, must fill the host, pass the geometry checks and be
// saved as a picture, once plain and once with the conditions panel open.
void TstReceivablesWindow::picture()
{
    FrmReceivables *w = openWindow();
    pickDemoConditions(w);
    w->Command3D3->click();
    QWidget host;
    auto *layout = new QVBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(w);
    // The window stays the test's when a check fails and returns early.
    const auto release = qScopeGuard([w] { w->setParent(nullptr); });
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/pictures");
    QDir().mkpath(dir);
    for (const QSize size : {QSize(1024, 768), QSize(1366, 768)}) {
        host.show();
        host.resize(size);
        QCoreApplication::processEvents();
        QCOMPARE(w->size(), size);
        const QStringList problems = windowGeometryProblems(w);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
        QVERIFY(
            w->grab().save(dir + QStringLiteral("/frm租金收缴情况_%1x%2.png").arg(size.width()).arg(size.height())));
        w->cmdTJ->click();
        QCoreApplication::processEvents();
        QVERIFY(w->grab().save(
            dir + QStringLiteral("/frm租金收缴情况_条件_%1x%2.png").arg(size.width()).arg(size.height())));
        // Closes the panel so the next size starts from the plain window.
        w->Command1->click();
    }
}

QTEST_MAIN(TstReceivablesWindow)
#include "tst_receivableswindow.moc"
