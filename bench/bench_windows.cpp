// The heavy windows whole, on a database made by the generator (../shared/bigdb/gen_bigdb.py, large scale: about
// a minute): each refresh as the user waits for it (the query, the rows into the grid, the column fitting and the
// repaint of what changed; then again with one paint of the whole window instead, as measured before) beside a
// hand-written query of the same rows through the raw SQLite C API, in the same run
// and on the same file. The bill browser's list and detailed list are measured as lists (query, rows, grid
// filled and fitted) against hand-written statements of their rows.
//
//   bench_windows --db=build/bigdb/large.db [--only=stockin|writeoff|online|issue|browser] [--pictures=DIR]
//                 [--rounds=N]
//
// The database is read as the generator left it (no ANALYZE: the program never runs one). The window and its
// hand-written statement take turns round by round (15 rounds, or --rounds), which of them goes first changing
// each round, and each figure is the median of the rounds' ratios, with the smallest and the largest of them, by wall
// time and, below it, by the process's CPU time: on a
// machine other work shares, a burst of load falls on both sides of a round or on one round only, where the best of
// each side, taken at different moments, swings from run to run. The times shown are each side's median. The
// hand-written statements are the best index-led ones we know for the same rows (the stock-in and write-off ones
// in WindowBaselines.h, where a test checks that they list what the program lists); each side's row count and the
// sum of its rows' IDs are printed so that a reader sees both list the same rows. The hand-written statements run on
// one
// connection kept open, warm like the program's and opened as Qt opens it: without SQLite's own mutex, which would
// add a lock to each column read. The window repaints what the refill changed, as the event loop does.
// Each window paints its refilled list as it would a list never shown before: the pictures the grids keep of
// their cells and bars (a refill of the same list paints the same cells) are let go before each run.
// Below each window's figure, the paint alone: the window and each part of its grids, as the last refresh left them
// (the pictures kept).

#include "BenchSession.h"
#include "BenchSupport.h"
#include "BillBrowser.h"
#include "FlexGrid.h"
#include "FlexGridView.h"
#include "FrmBillIssue.h"
#include "FrmBillStockIn.h"
#include "FrmOnlineInvoicing.h"
#include "FrmWriteOff.h"
#include "Login.h"
#include "OnlineOrders.h"
#include "Session.h"
#include "StockIn.h"
#include "WindowBaselines.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QPixmap>
#include <QScrollBar>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <sqlite3.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

QString g_path;
QString g_pictures; // --pictures=DIR: each window as the last refresh left it
int g_rounds = 15;  // --rounds=N
QByteArray g_paint; // the paint alone of the window last measured

void savePicture(QWidget &w, const char *name)
{
    if (!g_pictures.isEmpty())
        w.grab().save(g_pictures + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
}

// How a refill's window is painted in the time measured:
// - AsAsked, the repaint a refill asks for, as the screen makes it (the figure the goal is held to): the event loop
//   delivers the window's update request and the parts of it that changed (the grid, its bars and header, the
//   boxes the refresh cleared or disabled) paint into the window's backing store. Parts nothing changed (the type
//   tree, the labels) are not painted again, as on the screen.
// - Whole, one paint of the whole window into a canvas kept from one refill to the next, as the window's backing
//   store is: what this benchmark measured before it measured the repaint as asked, printed so that its figures can
//   be set beside the earlier ones. The update request the refill posted is let go after the time is taken.
enum class Repaint { AsAsked, Whole };
Repaint g_repaint = Repaint::AsAsked;

void repaint(QWidget &w)
{
    if (g_repaint == Repaint::AsAsked) {
        QApplication::processEvents();
        return;
    }
    static QPixmap canvas;
    if (canvas.size() != w.size())
        canvas = QPixmap(w.size());
    w.render(&canvas);
}

// Before a round's time is taken: the update request of the last refill painted (Whole leaves it waiting).
void settle()
{
    QApplication::processEvents();
}

double seconds(const std::function<void()> &f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The paint alone, as the last refresh left the window: the whole window, then each grid and the parts of it that
// paint apart (its cells, its fixed rows and columns, its two bars), each the best of many paints into a canvas
// kept like the window's own. Returns the line to print below the window's figure.
QByteArray paintAlone(QWidget &w)
{
    const int paints = std::max(40, g_rounds);
    auto best = [paints](QWidget *part) {
        QPixmap canvas(part->size());
        double s = 1e9;
        for (int i = 0; i < paints; ++i)
            s = std::min(s, seconds([&] { part->render(&canvas); }));
        return QByteArray::number(s * 1e3, 'f', 2);
    };
    QByteArray line = "  paint alone, best of " + QByteArray::number(paints) + ": window " + best(&w) + " ms";
    for (FlexGridView *grid : w.findChildren<FlexGridView *>()) {
        if (!grid->isVisible())
            continue;
        line += "; grid " + grid->objectName().toUtf8() + " " + best(grid) + " ms (cells " + best(grid->viewport());
        if (grid->horizontalHeader()->isVisible())
            line += ", fixed rows " + best(grid->horizontalHeader());
        if (grid->verticalHeader()->isVisible())
            line += ", fixed columns " + best(grid->verticalHeader());
        if (grid->horizontalScrollBar()->isVisible())
            line += ", wide bar " + best(grid->horizontalScrollBar());
        if (grid->verticalScrollBar()->isVisible())
            line += ", tall bar " + best(grid->verticalScrollBar());
        line += ")";
    }
    return line;
}

// A hand-written statement on the benchmark's file (TimedHandStatement).
double rawQuery(const char *sql, const QList<QByteArray> &values, int *rows, int idColumn = -1, qint64 *ids = nullptr)
{
    return TimedHandStatement(g_path, sql, values, rows, idColumn, ids);
}

// The process's CPU seconds so far (every thread's).
double cpuNow()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct Pair {
    PairedMedian m;
    // The same rounds by the process's CPU time: each side's median, the median of the rounds' ratios and their
    // smallest and largest.
    double cpuA = 0, cpuB = 0, cpuRatio = 0, cpuMin = 0, cpuMax = 0;
    int windowRows = 0;
    int rawRows = 0;
    qint64 windowIds = -1; // the sums of the rows' IDs, where both sides have them
    qint64 rawIds = -1;
};

// goalMs: the goal is also met within that many milliseconds of the statement.
void report(const char *what, const Pair &p, double goal, double goalMs = 0)
{
    std::printf("%-44s %6d rows %7.1f ms | hand-written %6d rows %7.1f ms | paired median %s", what, p.windowRows,
                p.m.a * 1e3, p.rawRows, p.m.b * 1e3, p.m.spread().c_str());
    if (goalMs > 0)
        std::printf(", %+.1f ms (goal <= %.1f or within %.0f ms)", (p.m.a - p.m.b) * 1e3, goal, goalMs);
    else
        std::printf(" (goal <= %.1f)", goal);
    if (p.windowIds >= 0)
        std::printf("; IDs summed %lld | %lld", p.windowIds, p.rawIds);
    std::printf("\n%-44s CPU %7.1f ms | hand-written CPU %7.1f ms | ratio %.2f (%.2f-%.2f), %+.1f ms\n", "",
                p.cpuA * 1e3, p.cpuB * 1e3, p.cpuRatio, p.cpuMin, p.cpuMax, (p.cpuA - p.cpuB) * 1e3);
}

// The window's run and the statement's in turns; each takes a pointer to its row count and returns its seconds.
template <typename W, typename R>
Pair alternate(int rounds, W window, R raw)
{
    Pair p;
    std::vector<double> cpuA, cpuB;
    // Each side's CPU time beside its wall time; RunPaired runs them in its own turns, so the i-th of each pair up.
    auto cpuOf = [](std::vector<double> &to, auto run) {
        const double c0 = cpuNow();
        const double s = run();
        to.push_back(cpuNow() - c0);
        return s;
    };
    p.m = RunPaired(
        rounds, [&] { return cpuOf(cpuA, [&] { return window(&p.windowRows); }); },
        [&] { return cpuOf(cpuB, [&] { return raw(&p.rawRows); }); });
    std::vector<double> ratios;
    for (size_t i = 0; i < cpuA.size() && i < cpuB.size(); ++i)
        ratios.push_back(cpuB[i] > 0 ? cpuA[i] / cpuB[i] : 0);
    if (!ratios.empty()) {
        p.cpuA = MedianOf(cpuA);
        p.cpuB = MedianOf(cpuB);
        p.cpuRatio = MedianOf(ratios);
        p.cpuMin = *std::min_element(ratios.begin(), ratios.end());
        p.cpuMax = *std::max_element(ratios.begin(), ratios.end());
    }
    return p;
}

// The sum of a grid column's values (the IDs a list keeps in a hidden column).
qint64 columnSum(const FlexGridModel &g, int col)
{
    qint64 sum = 0;
    for (int r = g.FixedRows(); r < g.Rows(); ++r)
        sum += g.TextMatrix(r, col).toLongLong();
    return sum;
}

int gridRows(const FlexGridModel &g)
{
    return g.Rows() - g.FixedRows();
}

// ---------------------------------------------------------------------------------------------------------------
// Stock-in: manager group 1, type PJ01, the list as the query button shows it.

Pair stockIn()
{
    FrmBillStockIn w;
    w.resize(1024, 768);
    w.Form_Load();
    w.show();
    w.Combo4->setCurrentIndex(w.Combo4->findData(1));
    w.Combo4_Click();
    const int n = int(w.TypeNodeCodes.indexOf(QStringLiteral("PJ01")));
    if (n <= 0) {
        std::fprintf(stderr, "no PJ01 in group 1\n");
        return {};
    }
    QTreeWidgetItem *node = w.TreeView1->topLevelItem(n - 1);
    w.TreeView1->setCurrentItem(node);
    node->setSelected(true);
    w.TreeView1_NodeClick(node);
    QApplication::processEvents();
    qint64 rawIds = 0;
    Pair p = alternate(
        g_rounds,
        [&](int *rows) {
            settle();
            FlexGridView::forgetKeptPictures(); // painted as a list never shown before
            const double s = seconds([&] {
                w.Command6_Click();
                repaint(w);
            });
            *rows = gridRows(*w.grid());
            return s;
        },
        [&rawIds](int *rows) {
            return rawQuery(WindowBaselines::kStockIn, {WindowBaselines::kStockInType, WindowBaselines::kGroup}, rows,
                            13, &rawIds);
        });
    p.windowIds = columnSum(*w.grid(), BookListColumns::Id);
    p.rawIds = rawIds;
    savePicture(w, "stockin");
    g_paint = paintAlone(w);
    return p;
}

// ---------------------------------------------------------------------------------------------------------------
// Write-off: the open books of department D101 of manager group 1, as picking the department lists them, with
// 已使用完 ticked and unticked.

Pair writeOff(FrmWriteOff &w, bool usedUpOnly)
{
    w.Check4->setChecked(usedUpOnly);
    qint64 rawIds = 0;
    Pair p = alternate(
        g_rounds,
        [&](int *rows) {
            settle();
            FlexGridView::forgetKeptPictures(); // painted as a list never shown before
            const double s = seconds([&] {
                w.Command8_Click(); // the pick of the selected department runs the query into the grid
                repaint(w);
            });
            *rows = gridRows(*w.MSFlexGrid1->grid());
            return s;
        },
        [&](int *rows) {
            return rawQuery(WindowBaselines::writeOffSql(usedUpOnly).constData(),
                            {WindowBaselines::kWriteOffDepartment, WindowBaselines::kGroup}, rows, 0, &rawIds);
        });
    p.windowIds = columnSum(*w.MSFlexGrid1->grid(), 17);
    p.rawIds = rawIds;
    savePicture(w, usedUpOnly ? "writeoff_usedup" : "writeoff");
    g_paint = paintAlone(w);
    return p;
}

void writeOffWindow(const std::function<void(const char *, const Pair &)> &show)
{
    FrmWriteOff w;
    w.resize(1024, 768);
    w.Form_Load();
    w.show();
    if (w.Combo3->findData(1) < 0) // the user's post without the write-off right in group 1
        w.Combo3->addItem(QStringLiteral("组1"), 1);
    w.Combo3->setCurrentIndex(w.Combo3->findData(1));
    w.Combo3_Click();
    for (int i = 0; i < w.TreeView1->topLevelItemCount(); ++i)
        if (w.TreeView1->topLevelItem(i)->text(0).startsWith(QString::fromUtf8(WindowBaselines::kWriteOffDepartment)
                                                             + u' '))
            w.TreeView1->setCurrentItem(w.TreeView1->topLevelItem(i));
    if (!w.TreeView1->currentItem()) {
        std::fprintf(stderr, "no department D101 in group 1\n");
        return;
    }
    QApplication::processEvents();
    show("write-off, D101, 已使用完 ticked", writeOff(w, true));
    show("write-off, D101, 已使用完 unticked", writeOff(w, false));
}

// ---------------------------------------------------------------------------------------------------------------
// Online invoicing: the open online orders of office 01, as choosing the office shows them.

Pair onlineInvoicing()
{
    session().ProjectAuditRight = true; // every office in the list
    FrmOnlineInvoicing w;
    w.resize(1024, 768);
    w.Form_Load();
    w.show();
    int office = -1;
    for (int i = 0; i < w.Combo1->count() && office < 0; ++i)
        if (ChosenOfficeCode(w.Combo1->itemText(i)) == QLatin1String("01"))
            office = i;
    if (office < 0) {
        std::fprintf(stderr, "no office 01\n");
        return {};
    }
    QApplication::processEvents();
    const Pair p = alternate(
        g_rounds,
        [&](int *rows) {
            settle();
            FlexGridView::forgetKeptPictures(); // painted as a list never shown before
            const double s = seconds([&] {
                w.Combo1->setCurrentIndex(office);
                w.Combo1_Click();
                repaint(w);
            });
            *rows = gridRows(*w.findChild<FlexGridView *>(QStringLiteral("MSFlexGrid1"))->grid());
            return s;
        },
        [](int *rows) { return rawQuery(WindowBaselines::kOnlineOrders, {"01"}, rows); });
    savePicture(w, "onlineinvoicing");
    g_paint = paintAlone(w);
    return p;
}

// ---------------------------------------------------------------------------------------------------------------
// Issue: the in-stock books of manager group 1 with their available bills.

const char *const kIssueHand =
    "SELECT b.入库单编号, b.票据类型编号, b.起始编号, b.终止编号, b.入库时间, t.定额, COUNT(p.ID), MIN(p.票据编号),"
    " SUM(p.金额), MIN(LENGTH(p.票据编号)), MAX(LENGTH(p.票据编号)) FROM 票据入库单 b CROSS JOIN 票据 p"
    " LEFT JOIN 票据类型 t ON t.票据类型代号 = b.票据类型编号 AND t.税控 = 0"
    " WHERE p.入库单编号 = b.入库单编号 AND b.状态 = '在库' AND b.管理人ID = ?"
    " AND p.开票部门编号 IS NULL AND p.开票日期 IS NULL AND p.作废日期 IS NULL"
    " AND (t.票据类型代号 IS NOT NULL OR b.票据类型编号 IN (SELECT 编号字 FROM 票据自定义格式))"
    " GROUP BY b.入库单编号 ORDER BY b.入库单编号";

Pair issue()
{
    FrmBillIssue w;
    w.resize(1024, 768);
    w.Form_Load();
    w.show();
    auto *groups = w.findChild<QComboBox *>(QStringLiteral("Combo4"));
    groups->setCurrentIndex(groups->findData(1));
    w.Combo4_Click();
    QApplication::processEvents();
    const Pair p = alternate(
        g_rounds,
        [&](int *rows) {
            settle();
            FlexGridView::forgetKeptPictures(); // painted as a list never shown before
            const double s = seconds([&] {
                w.发票本列表();
                repaint(w);
            });
            *rows = int(w.lists().books().size());
            return s;
        },
        [](int *rows) { return rawQuery(kIssueHand, {"1"}, rows); });
    savePicture(w, "issue");
    g_paint = paintAlone(w);
    return p;
}

// ---------------------------------------------------------------------------------------------------------------
// Bill browser: the book with the most bills.

const char *const kBrowserListHand =
    "SELECT p.ID, p.票据编号, p.核销日期, p.作废日期, p.开票日期, p.收款日期, v.凭证编号, v.交审日期, v.审批日期,"
    " v.审批同意 FROM 票据 p LEFT JOIN 收入凭证 v ON v.凭证编号 = p.收款凭证编号"
    " WHERE p.入库单编号 = ? ORDER BY p.票据编号";
const char *const kBrowserDetailsHand =
    "SELECT p.票据编号, p.付款人, p.金额, p.开票日期, p.收款日期, d.职能部门名称, p.收款人, p.退票日期, p.作废日期,"
    " p.核销日期, p.内换日期, v.凭证编号, v.交审日期, v.审批日期, v.审批同意, x.凭证编号, x.交审日期, x.审批日期,"
    " x.审批同意 FROM 票据 p LEFT JOIN 职能部门new d ON d.职能部门编号 = p.开票部门编号"
    " LEFT JOIN 收入凭证 v ON v.凭证编号 = p.收款凭证编号 LEFT JOIN 收入凭证 x ON x.凭证编号 = p.内换凭证编号"
    " WHERE p.入库单编号 = ? ORDER BY p.票据编号";

QByteArray largestBook()
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(g_path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, "SELECT 入库单编号 FROM 票据 GROUP BY 入库单编号 ORDER BY COUNT(*) DESC LIMIT 1", -1, &st,
                       nullptr);
    QByteArray book;
    if (sqlite3_step(st) == SQLITE_ROW)
        book = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return book;
}

void billBrowser()
{
    const QByteArray book = largestBook();
    const QSqlDatabase db = session().SharedConnection.database();
    const auto filter = BuildBillFilter(BillFilter::All, {}, {}, dialectOf(db));
    FlexGridModel list;
    list.setCols(3);
    list.setFormatString(QStringLiteral("^序|<票据号码       |<状态     "));
    const Pair l = alternate(
        g_rounds,
        [&](int *rows) {
            const double s = seconds(
                [&] { FillBillListGrid(list, LoadBillList(db, QString::fromUtf8(book), *filter), BillLegendColor); });
            *rows = gridRows(list);
            return s;
        },
        [&](int *rows) { return rawQuery(kBrowserListHand, {book}, rows); });
    FlexGridModel detail;
    detail.setCols(11);
    detail.setFormatString(QStringLiteral("^序|<票据号码|<付款人|>付款金额|<开票日期|<收款日期|<收款部门|<收款人|"
                                          "<退票日期|<作废日期|<票据状态"));
    const Pair d = alternate(
        g_rounds,
        [&](int *rows) {
            const double s = seconds([&] { // as the window fills it: the widths noted as the rows are read
                ListWidths widths = BillDetailWidths(detail);
                FillBillDetailGrid(detail, LoadBillDetails(db, QString::fromUtf8(book), *filter, &widths), widths);
            });
            *rows = gridRows(detail);
            return s;
        },
        [&](int *rows) { return rawQuery(kBrowserDetailsHand, {book}, rows); });
    std::printf("Bill browser, book %s:\n", book.constData());
    report("  bill list (query, rows, grid, fitting)", l, 1.5);
    report("  detailed list (query, rows, grid, fitting)", d, 1.5);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    for (int i = 1; i < argc; ++i)
        if (qstrncmp(argv[i], "--db=", 5) == 0)
            g_path = QString::fromLocal8Bit(argv[i] + 5);
    if (g_path.isEmpty())
        g_path = qEnvironmentVariable("BILLS_BIGDB");
    if (g_path.isEmpty() || !QFileInfo(g_path).isFile()) {
        std::fprintf(stderr, "usage: bench_windows --db=FILE (or BILLS_BIGDB=FILE), a database made by\n"
                             "  python3 ../shared/bigdb/gen_bigdb.py --schema src/common/schema/schema.sql --out FILE "
                             "--scale large\n");
        return 2;
    }
    QTemporaryDir settings;
    if (!OpenBenchSession(g_path, settings.path()))
        return 2;

    QString only;
    for (int i = 1; i < argc; ++i)
        if (qstrncmp(argv[i], "--only=", 7) == 0)
            only = QString::fromLocal8Bit(argv[i] + 7);
        else if (qstrncmp(argv[i], "--pictures=", 11) == 0)
            g_pictures = QString::fromLocal8Bit(argv[i] + 11);
        else if (qstrncmp(argv[i], "--rounds=", 9) == 0)
            g_rounds = std::max(1, atoi(argv[i] + 9));
    auto wanted = [&only](const char *name) { return only.isEmpty() || only == QLatin1String(name); };
    for (const Repaint how : {Repaint::AsAsked, Repaint::Whole}) {
        g_repaint = how;
        const bool asAsked = how == Repaint::AsAsked;
        std::printf("Whole windows (query, fill, fitting, %s) on %s, paired medians of %d rounds:\n",
                    asAsked ? "the repaint the refill asks for: the goal's figure"
                            : "one paint of the whole window: as measured before the repaint as asked",
                    qPrintable(g_path), g_rounds);
        // The paint alone is the same either way: printed once.
        auto paintLine = [asAsked] {
            if (asAsked)
                std::printf("%s\n", g_paint.constData());
        };
        auto window = [&paintLine](const char *what, const Pair &p) {
            report(what, p, 1.5);
            paintLine();
        };
        if (wanted("stockin")) {
            report("stock-in, group 1, type PJ01", stockIn(), 1.3, 5);
            paintLine();
        }
        if (wanted("writeoff"))
            writeOffWindow(window);
        if (wanted("online")) {
            report("online invoicing, office 01", onlineInvoicing(), 1.3, 5);
            paintLine();
        }
        if (wanted("issue"))
            window("issue, group 1", issue());
    }
    if (wanted("browser"))
        billBrowser();
    return 0;
}
