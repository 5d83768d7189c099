// The daily receipts window on the demo company: loading, the fee-item tree, the checks, a run, the highlight,
// the printout (recorded against its expected file, and on paper through a PDF) and the export.

#include "DailyReceipts.h"
#include "DailyReceiptsFill.h"
#include "FlexGridView.h"
#include "FrmDailyReceipts.h"
#include "FrmToExcel.h"
#include "Golden.h"
#include "GridFit.h"
#include "GridPrint.h"
#include "PdfTextCheck.h"
#include "PrintSurface.h"
#include "PrinterSurface.h"
#include "Prompter.h"
#include "RecordingSurface.h"
#include "ReportsFixture.h"
#include "ScriptedPrompter.h"
#include "Session.h"
#include "TestDatabase.h"
#include "WindowGeometry.h"
#include "WorkbookDump.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSettings>
#include <QStatusBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtTest>

class TstDailyReceiptsWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void loadsItsLists();
    void officesWithoutTheRight();
    void treeTicking();
    void checksBeforeARun();
    void runOnTheDemoCompany();
    void highlightFollowsClicks();
    void printout();
    void printoutOnPaper();
    void exportTitlesAndWorkbook();
    void picture();
    void shownAsQueriedAndFilled_data();
    void shownAsQueriedAndFilled();
    void refillReplacesTheFormerLinesOrKeepsThemOnFailure();
    void reopeningMakesNoNewIcons();

private:
    FrmDailyReceipts *openWindow();
    void runMarchToMay(FrmDailyReceipts *w);
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<FrmDailyReceipts> m_window;
};

void TstDailyReceiptsWindow::initTestCase()
{
    UseIsolatedSettings();
}

void TstDailyReceiptsWindow::init()
{
    m_db = std::make_unique<TestDatabase>(TestDatabase::DemoSeed);
    m_db->installAsSession();
    LoginContext login;
    login.LoginEmployeeCode = QStringLiteral("1002");
    login.LoginEmployeeName = QStringLiteral("李娜");
    login.LoginDepartmentCode = QStringLiteral("D03");
    login.LoginDepartmentName = QStringLiteral("阳光花园管理处");
    login.LoginPostName = QStringLiteral("收费员");
    session().loginContext = login;
    session().ProjectAuditRight = true;
    session().CompanyTitle = QStringLiteral("测试物业公司");
}

void TstDailyReceiptsWindow::cleanup()
{
    m_window.reset();
    if (FrmToExcel *d = ExistingExcelExportForm())
        d->Unload();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_db.reset();
}

FrmDailyReceipts *TstDailyReceiptsWindow::openWindow()
{
    m_window = std::make_unique<FrmDailyReceipts>();
    m_window->Form_Load();
    return m_window.get();
}

void TstDailyReceiptsWindow::runMarchToMay(FrmDailyReceipts *w)
{
    w->Combo1->setCurrentIndex(w->Combo1->findText(QStringLiteral("01 阳光花园")));
    w->DTPicker1->setDate(QDate(2024, 3, 1));
    w->DTPicker2->setDate(QDate(2024, 5, 31));
    w->Check2->click();
    w->Command1[0]->click();
}

void TstDailyReceiptsWindow::loadsItsLists()
{
    FrmDailyReceipts *w = openWindow();
    QCOMPARE(w->objectName(), QStringLiteral("frm收款日报表"));
    QCOMPARE(w->windowTitle(), QStringLiteral("收款日报表（不含预收）"));
    // Offices of kinds 0 and 2, none chosen.
    QCOMPARE(w->Combo1->count(), 4);
    QCOMPARE(w->Combo1->itemText(2), QStringLiteral("03 金座商业广场"));
    QCOMPARE(w->Combo1->itemText(3), QStringLiteral("04 财务部收款"));
    QCOMPARE(w->Combo1->currentIndex(), -1);
    QCOMPARE(w->DTPicker1->date(), QDate::currentDate());
    QCOMPARE(w->Combo2->itemText(0), QStringLiteral("选择全部"));
    QCOMPARE(w->Combo2->count(), 6);
    QCOMPARE(w->Combo3->itemText(0), QStringLiteral("选择全部"));
    QVERIFY(w->Combo3->count() > 1);
    QCOMPARE(w->Combo4->currentText(), QStringLiteral("不分部门统计"));
    QCOMPARE(w->Panels[1]->text(), QStringLiteral(" 李娜"));
    QCOMPARE(w->Panels[5]->text(), QStringLiteral(" 收费员"));
    // Categories with their items; the ended item shows its end date.
    QTreeWidget *tree = w->TreeView1;
    QStringList top;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        top << tree->topLevelItem(i)->text(0);
    QCOMPARE(top.size(), 3);
    const QList<QTreeWidgetItem *> ended =
        tree->findItems(QStringLiteral("装修保证金【2023-12-31】"), Qt::MatchExactly | Qt::MatchRecursive);
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended.first()->data(0, Qt::UserRole).toString(), QStringLiteral("X06"));
    QCOMPARE(w->MSFlexGrid1->grid()->Rows(), 1);

    // Shown, the long item is whole in view, with nothing to scroll to, and its tooltip holds it too.
    w->resize(1024, 700);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QTreeWidgetItem *item = ended.first();
    const QRect row = tree->visualItemRect(item);
    const int textWidth = tree->fontMetrics().horizontalAdvance(item->text(0));
    QVERIFY2(row.width() > textWidth, qPrintable(QStringLiteral("row %1, text %2").arg(row.width()).arg(textWidth)));
    QVERIFY2(row.right() <= tree->viewport()->width(),
             qPrintable(QStringLiteral("row to %1, view %2").arg(row.right()).arg(tree->viewport()->width())));
    QCOMPARE(tree->horizontalScrollBar()->maximum(), 0);
    QCOMPARE(item->toolTip(0), QStringLiteral("装修保证金【2023-12-31】"));
    saveWindowPicture(w, QStringLiteral("frm收款日报表 收费项目"));
}

void TstDailyReceiptsWindow::officesWithoutTheRight()
{
    session().ProjectAuditRight = false;
    FrmDailyReceipts *w = openWindow();
    QCOMPARE(w->Combo1->count(), 1);
    QCOMPARE(w->Combo1->itemText(0), QStringLiteral("01 阳光花园"));
    // A department bound to no office sees none, and 统计 then does nothing.
    session().loginContext.LoginDepartmentCode = QStringLiteral("D99");
    ScriptedPrompter prompter;
    w->Form_Load();
    QCOMPARE(w->Combo1->count(), 0);
    w->Check2->click();
    w->Command1[0]->click();
    QVERIFY(prompter.records.isEmpty());
    QCOMPARE(w->MSFlexGrid1->grid()->Rows(), 1);
}

void TstDailyReceiptsWindow::treeTicking()
{
    FrmDailyReceipts *w = openWindow();
    QTreeWidgetItem *category = w->TreeView1->topLevelItem(0);
    QVERIFY(category->childCount() > 1);
    category->setCheckState(0, Qt::Checked);
    for (int i = 0; i < category->childCount(); ++i)
        QCOMPARE(category->child(i)->checkState(0), Qt::Checked);
    // One item leaves its category alone; unticking the category unticks them all.
    category->child(0)->setCheckState(0, Qt::Unchecked);
    QCOMPARE(category->checkState(0), Qt::Checked);
    category->setCheckState(0, Qt::Unchecked);
    QVERIFY(w->tickedItemCodes().isEmpty());
    w->Check2->click();
    QCOMPARE(w->tickedItemCodes().size(), 7);
    w->Check2->click();
    QVERIFY(w->tickedItemCodes().isEmpty());
}

void TstDailyReceiptsWindow::checksBeforeARun()
{
    FrmDailyReceipts *w = openWindow();
    ScriptedPrompter prompter;
    w->Command1[0]->click(); // no office: nothing, no message
    QVERIFY(prompter.records.isEmpty());
    runMarchToMay(w);
    const int rows = w->MSFlexGrid1->grid()->Rows();
    QVERIFY(rows > 2);
    w->DTPicker1->setDate(QDate(2024, 6, 1));
    w->Command1[0]->click();
    QCOMPARE(prompter.texts(), QStringList{"收款日期起始日期不能大于终止日期，请重新选择！"});
    QCOMPARE(prompter.records.last().icon, PromptIcon::Critical);
    QCOMPARE(w->MSFlexGrid1->grid()->Rows(), rows);
    // A ticked category whose items were unticked again counts as no item.
    w->DTPicker1->setDate(QDate(2024, 3, 1));
    w->Check2->click();
    QTreeWidgetItem *category = w->TreeView1->topLevelItem(0);
    category->setCheckState(0, Qt::Checked);
    for (int i = 0; i < category->childCount(); ++i)
        category->child(i)->setCheckState(0, Qt::Unchecked);
    prompter.clear();
    w->Command1[0]->click();
    QCOMPARE(prompter.texts(), QStringList{"请选择收费项目！"});
    QCOMPARE(prompter.records.last().title, QStringLiteral("提示"));
    QCOMPARE(w->MSFlexGrid1->grid()->Rows(), rows);
}

void TstDailyReceiptsWindow::runOnTheDemoCompany()
{
    FrmDailyReceipts *w = openWindow();
    ScriptedPrompter prompter;
    runMarchToMay(w);
    QVERIFY(prompter.records.isEmpty());
    const FlexGridModel &g = *w->MSFlexGrid1->grid();
    QStringList numbers;
    for (int r = 1; r < g.Rows(); ++r)
        numbers << g.TextMatrix(r, 1) + QLatin1Char('/') + g.TextMatrix(r, 2);
    QVERIFY(numbers.contains(QStringLiteral("2024-00000003/00000046(预开收款)")));
    QVERIFY(numbers.contains(QStringLiteral("2024-00000003/00000048")));
    QVERIFY(numbers.contains(QStringLiteral("2024-00000003/00000047")));
    for (const char *gone : {"00000045", "00000049", "00000050", "00000028"})
        QVERIFY2(!numbers.contains(QStringLiteral("2024-00000003/") + QString::fromLatin1(gone)), gone);
    QCOMPARE(numbers.last(), QStringLiteral("合计/"));
    // The owner paid two months with a gap: both listed, the gap not claimed.
    bool gapRow = false;
    for (int r = 1; r < g.Rows(); ++r)
        gapRow = gapRow
                 || (g.TextMatrix(r, 3) == QStringLiteral("何志强")
                     && g.TextMatrix(r, 6) == QStringLiteral("202402,202404"));
    QVERIFY(gapRow);
    // The bill without office shows only in the department scope.
    w->Combo4->setCurrentIndex(1);
    w->Command1[0]->click();
    QCOMPARE(g.Rows(), 3);
    QCOMPARE(g.TextMatrix(1, 2), QStringLiteral("00000047"));
    QCOMPARE(g.TextMatrix(1, 15), QStringLiteral("未分管理处"));
}

void TstDailyReceiptsWindow::highlightFollowsClicks()
{
    FrmDailyReceipts *w = openWindow();
    runMarchToMay(w);
    FlexGridModel &g = *w->MSFlexGrid1->grid();
    g.setRow(2);
    w->MSFlexGrid1_Click();
    g.setRow(4);
    w->MSFlexGrid1_Click();
    QCOMPARE(w->highlightedRow(), 4);
    QCOMPARE(g.CellBackColor(4, 1), QColor(0xD0, 0xFF, 0xFD));
    QVERIFY(!g.CellBackColor(2, 1).isValid());
    // A new run forgets the highlight.
    w->Command1[0]->click();
    QCOMPARE(w->highlightedRow(), 0);
}

namespace {

// Surfaces that leave what they made behind when the window drops them.
class KeptRecording : public RecordingSurface {
public:
    KeptRecording(QString *out) : RecordingSurface(QSizeF(15704, 10772)), m_out(out) {}
    ~KeptRecording() override { *m_out = dump(); }

private:
    QString *m_out;
};

class KeptPrinter : public PrinterSurface {
public:
    KeptPrinter(const QString &name, QString *file) : PrinterSurface(name, kDailyReceiptsPrintout), m_file(file) {}
    ~KeptPrinter() override { *m_file = pdfFile(); }

private:
    QString *m_file;
};

QString picturesFolder()
{
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/pictures");
    QDir().mkpath(dir);
    return dir;
}

} // namespace

void TstDailyReceiptsWindow::printout()
{
    FrmDailyReceipts *w = openWindow();
    runMarchToMay(w);
    ScriptedPrompter prompter;
    QString dump;
    w->createPrinterSurface = [&](const QString &) { return std::make_unique<KeptRecording>(&dump); };
    // Sixteen columns are wider than landscape A4: the user is asked and prints anyway.
    prompter.answers.enqueue(PromptAnswer::No);
    w->Command1[3]->click();
    QCOMPARE(prompter.texts(), QStringList{kGridPrintWidthQuestion});
    // The whole report on landscape paper: company, title, range, every column, the merged book numbers.
    QVERIFY(dump.contains(QStringLiteral("\"(阳光花园)收款日报表\"")));
    QVERIFY(dump.contains(QStringLiteral("\"日期范围:2024年03月01日-2024年05月31日\"")));
    QVERIFY(dump.contains(QStringLiteral("\"合计\"")));
    // The print date changes every day: compared without it.
    dump.replace(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")), QStringLiteral("<today>"));
    COMPARE_GOLDEN(dump, QStringLiteral("reports/data/daily_receipts_printout.txt"));
}

void TstDailyReceiptsWindow::printoutOnPaper()
{
    QTemporaryDir folder;
    QSettings settings(QStringLiteral("TessoraMIS2011"), QStringLiteral("TessoraMIS2011"));
    settings.setValue(QStringLiteral("Printing/PdfOnly"), true);
    settings.setValue(QStringLiteral("Printing/PdfFolder"), folder.path());
    const PrinterChoice before = currentPrinterChoice();
    // The report's own page set-up: A4 landscape.
    currentPrinterChoice().pageSetups.insert(PrinterChoice::setupKey(kDailyReceiptsPrintout, QString()),
                                             PageSetup{QPageSize(QPageSize::A4), QPageLayout::Landscape, false});
    FrmDailyReceipts *w = openWindow();
    runMarchToMay(w);
    ScriptedPrompter prompter;
    QString pdf;
    w->createPrinterSurface = [&](const QString &title) { return std::make_unique<KeptPrinter>(title, &pdf); };
    prompter.answers.enqueue(PromptAnswer::No);
    w->Command1[3]->click();
    currentPrinterChoice() = before;
    QVERIFY2(!pdf.isEmpty() && QFile::exists(pdf), qPrintable(prompter.texts().join(QLatin1Char('\n'))));
    // On paper, with the real fonts, no text runs into another; the payer column shows the payers.
    const QStringList overlaps = pdfTextOverlaps(pdf);
    QVERIFY2(overlaps.isEmpty(), qPrintable(overlaps.join(QLatin1Char('\n'))));
    QStringList words;
    for (const PdfWord &word : readPdfWords(pdf))
        words << word.text;
    QVERIFY(words.contains(QStringLiteral("00000046(预开收款)")));
    QVERIFY(words.contains(QStringLiteral("(阳光花园)收款日报表")));
    const QString kept = picturesFolder() + QStringLiteral("/daily_receipts.pdf");
    QFile::remove(kept);
    QVERIFY(QFile::copy(pdf, kept));
    settings.remove(QStringLiteral("Printing"));
}

void TstDailyReceiptsWindow::exportTitlesAndWorkbook()
{
    FrmDailyReceipts *w = openWindow();
    ScriptedPrompter prompter;
    // No office: nothing happens.
    w->Command1[1]->click();
    QVERIFY(!ExistingExcelExportForm());
    runMarchToMay(w);
    w->Command1[1]->click();
    FrmToExcel *dialog = ExistingExcelExportForm();
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->Tag, QStringLiteral("日期范围:2024年03月01日至2024年05月31日"));
    QCOMPARE(dialog->Text1[1]->text(), QStringLiteral("(阳光花园) 收款日报表"));
    QCOMPARE(dialog->Text1[2]->text(), QStringLiteral("收款日报表"));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("收款日报表.xlsx"));
    dialog->Text1[0]->setText(file);
    QVERIFY2(dialog->To_Execl(dialog->Grid, QString(), QString()), qPrintable(dialog->ExportError));
    QString dump = DumpWorkbook(file);
    dump.replace(QDate::currentDate().toString(QStringLiteral("yyyy年MM月dd日")), QStringLiteral("<today>"));
    COMPARE_GOLDEN(dump, QStringLiteral("reports/data/daily_receipts_export.txt"));
}

void TstDailyReceiptsWindow::picture()
{
    FrmDailyReceipts *w = openWindow();
    runMarchToMay(w);
    w->MSFlexGrid1->grid()->setRow(3);
    w->MSFlexGrid1_Click();
    // Shown inside a plain frame of the screen's size, as in the main window's work area.
    QWidget host;
    auto *layout = new QVBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(w);
    // The window stays the test's when a check fails and returns early.
    const auto release = qScopeGuard([w] { w->setParent(nullptr); });
    // 1000 wide: about the work area a 1024x768 screen leaves inside the main window's frame; the last round with the
    // larger status-bar font of a desktop set to bigger text.
    const QList<QSize> sizes = {QSize(1024, 768), QSize(1366, 768), QSize(1000, 640), QSize(1000, 641)};
    for (const QSize size : sizes) {
        if (size == sizes.last()) {
            QFont larger = w->StatusBar1->font();
            larger.setPointSizeF(larger.pointSizeF() * 1.6);
            w->StatusBar1->setFont(larger);
        }
        host.show();
        host.resize(size);
        QCoreApplication::processEvents();
        QCOMPARE(w->size(), size);
        const QStringList problems = windowGeometryProblems(w);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
        // The status bar's date and clock are shown whole, inside the bar.
        for (QLabel *panel : {w->Panels[7], w->Panels[8]}) {
            const QRect inBar(panel->mapTo(w->StatusBar1, QPoint(0, 0)), panel->size());
            QVERIFY2(w->StatusBar1->rect().contains(inBar)
                         && panel->contentsRect().width() >= panel->fontMetrics().horizontalAdvance(panel->text()),
                     qPrintable(QStringLiteral("%1 at %2 wide: \"%3\" in %4 px at x %5 of a bar %6 wide")
                                    .arg(panel->objectName())
                                    .arg(size.width())
                                    .arg(panel->text())
                                    .arg(panel->contentsRect().width())
                                    .arg(inBar.x())
                                    .arg(w->StatusBar1->width())));
        }
        const QString file =
            picturesFolder() + QStringLiteral("/frm收款日报表_%1x%2.png").arg(size.width()).arg(size.height());
        QVERIFY(w->grab().save(file));
    }
}

void TstDailyReceiptsWindow::shownAsQueriedAndFilled_data()
{
    QTest::addColumn<int>("scope");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<bool>("byUnbilled");
    const QStringList all = {"01", "02", "10"};
    // Payment lines of several charges (their sums and months come after the line), bill lines, pre-issued bills.
    QTest::newRow("office") << 0 << all << false;
    QTest::newRow("office, charges without bill") << 0 << all << true;
    QTest::newRow("department") << 1 << all << false;
    QTest::newRow("office project") << 2 << all << false;
    QTest::newRow("parking only") << 0 << QStringList{"10"} << false;
    QTest::newRow("no fee item") << 0 << QStringList() << false;
}

namespace {
// The report of office 01 over those days, as department D03 runs it.
DailyReceiptsFilter officeFilter(const QDate &firstDay, const QDate &lastDay)
{
    DailyReceiptsFilter f;
    f.officeCode = QStringLiteral("01");
    f.firstDay = firstDay;
    f.lastDay = lastDay;
    f.loginDepartment = QStringLiteral("D03");
    return f;
}

// The grid shown holds the filled grid's texts, cell for cell.
void compareTexts(const FlexGridModel &shown, const FlexGridModel &filled)
{
    for (int r = 0; r < filled.Rows(); ++r)
        for (int c = 0; c < filled.Cols(); ++c)
            QCOMPARE(shown.TextMatrix(r, c), filled.TextMatrix(r, c));
}
} // namespace

void TstDailyReceiptsWindow::shownAsQueriedAndFilled()
{
    // The window writes the lines into the grid as they are read: the same texts, totals and widths as the report's
    // lines filled in afterwards.
    QFETCH(int, scope);
    QFETCH(QStringList, items);
    QFETCH(bool, byUnbilled);
    TestDatabase t;
    SeedReportsFixture(t);
    DailyReceiptsFilter f = officeFilter(QDate(2024, 5, 1), QDate(2024, 5, 31));
    f.scope = ReceiptsScope(scope);
    f.itemCodes = items;
    if (byUnbilled) // every charge without bill: reached through them
        f.firstDay = QDate(2024, 1, 1);
    const QFont font = FrmDailyReceipts().font(); // the window's own
    FlexGridModel filled, shown;
    for (FlexGridModel *g : {&filled, &shown})
        SetupDailyReceiptsGrid(*g);
    FillDailyReceiptsGrid(filled, QueryDailyReceipts(t.db(), f), textWidthMeasure(font));
    ShowDailyReceipts(t.db(), f, shown, textWidthMeasure(font));
    QCOMPARE(shown.Rows(), filled.Rows());
    QVERIFY(items.isEmpty() || filled.Rows() > 2);
    compareTexts(shown, filled);
    if (QTest::currentTestFailed())
        return;
    for (int c = 0; c < filled.Cols(); ++c)
        QCOMPARE(shown.ColWidth(c), filled.ColWidth(c));
    QCOMPARE(shown.MergeCells(), filled.MergeCells());
}

void TstDailyReceiptsWindow::refillReplacesTheFormerLinesOrKeepsThemOnFailure()
{
    // A run over a grid that shows a longer report: only the new lines, as the report's lines filled afresh. A run
    // whose statement fails: the lines shown stay.
    TestDatabase t;
    SeedReportsFixture(t);
    DailyReceiptsFilter f = officeFilter(QDate(2024, 1, 1), QDate(2024, 12, 31));
    f.itemCodes = QStringList{"01", "02", "10"};
    const QFont font = FrmDailyReceipts().font();
    FlexGridModel filled, shown;
    for (FlexGridModel *g : {&filled, &shown})
        SetupDailyReceiptsGrid(*g);
    ShowDailyReceipts(t.db(), f, shown, textWidthMeasure(font));
    const int yearRows = shown.Rows();
    f.firstDay = QDate(2024, 5, 20);
    f.lastDay = QDate(2024, 5, 22);
    FillDailyReceiptsGrid(filled, QueryDailyReceipts(t.db(), f), textWidthMeasure(font));
    QVERIFY(filled.Rows() > 2 && filled.Rows() < yearRows);
    ShowDailyReceipts(t.db(), f, shown, textWidthMeasure(font));
    QCOMPARE(shown.Rows(), filled.Rows());
    compareTexts(shown, filled);
    if (QTest::currentTestFailed())
        return;

    t.exec(QStringLiteral("DROP TABLE 票据开票数据"));
    bool failed = false;
    try {
        ShowDailyReceipts(t.db(), f, shown, textWidthMeasure(font));
    } catch (const DbError &) {
        failed = true;
    }
    QVERIFY(failed);
    QCOMPARE(shown.Rows(), filled.Rows());
    compareTexts(shown, filled);
    if (QTest::currentTestFailed())
        return;
}

// The fee tree's icons are the program's own, not made afresh at each opening: Qt keeps the pictures of each icon it
// paints under that icon's key, so icons of their own made every window opened and closed leave memory behind.
void TstDailyReceiptsWindow::reopeningMakesNoNewIcons()
{
    const auto iconsOf = [](FrmDailyReceipts *w) {
        QTreeWidgetItem *category = w->TreeView1->topLevelItem(0);
        return std::pair{category->icon(0), category->child(0)->icon(0)};
    };
    FrmDailyReceipts *w = openWindow();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    const auto [category, item] = iconsOf(w);
    QVERIFY(!category.isNull());
    QVERIFY(!item.isNull());
    QVERIFY(category.cacheKey() != item.cacheKey());
    m_window.reset();

    w = openWindow();
    const auto [categoryAgain, itemAgain] = iconsOf(w);
    QCOMPARE(categoryAgain.cacheKey(), category.cacheKey());
    QCOMPARE(itemAgain.cacheKey(), item.cacheKey());
}

QTEST_MAIN(TstDailyReceiptsWindow)
#include "tst_dailyreceiptswindow.moc"
