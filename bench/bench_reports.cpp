// The two collection report windows on the large generated database (gen_bigdb.py --scale large; office 01: 5,066
// owners charged every month of 36), each as the clerk waits for it, against the hand-written, index-friendly
// statements of the same rows (ReportBaselines.h) run in the same process through the SQLite C API on a connection
// kept like the program's:
// - the daily receipts report of office 01 for one day, one week, one month and one year (2024), every fee item:
//   the window's 统计 (statement, rows, grid filled and its columns widened, one paint of the grid as the screen
//   repaints it) and the report's rows alone. The hand-written statement is the best of two for the range: the
//   charges read through
//   their payment days, or through the charges without bill or invoice (shorter for a long range);
// - the receivables pivot of all the office's buildings over the 36 months, with every fee item and with two: the
//   window's 统计 (two statements, grid filled and fitted, one paint) against the two hand-written statements.
//
// Each figure is the median of paired rounds: in each round the program and the hand-written statements run once,
// in an order that turns from round to round, and the round's ratio is the program's time over the hand-written
// one's; the median ratio is printed with the lowest and highest of the rounds. Both sides' row counts and a
// checksum of their amounts are printed and must agree.
//
// The database is read as the program leaves it: the program keeps no statistics on it and writes nothing when it
// reports (the generator's file has no sqlite_stat1). It is BILLS_BIGDB, else build/bigdb/large.db under the
// current folder; the program's connection opens it for writing, as the program does, so point it at a copy.
// Without it the benchmark says how to make it and ends. --rounds=N sets the rounds (default 7); --only=daily,
// day, week, month, year or pivot measures that part alone.

#include "BenchSupport.h"
#include "DailyReceipts.h"
#include "Database.h"
#include "FlexGrid.h"
#include "FlexGridView.h"
#include "FrmDailyReceipts.h"
#include "FrmReceivables.h"
#include "Login.h"
#include "Money.h"
#include "ReceivablesPivot.h"
#include "ReportBaselines.h"
#include "Session.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <map>
#include <vector>

namespace {

int g_rounds = 7;

double seconds(const std::function<void()> &run)
{
    const auto t0 = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The program against one or more hand-written statements of the same rows, round by round, the order turning
// each round. For each hand-written statement: the median of the rounds' ratios and their spread.
struct Paired {
    std::vector<double> program;
    std::vector<std::vector<double>> bare; // per statement, per round
    double ratio(size_t s) const
    {
        std::vector<double> r;
        for (size_t i = 0; i < program.size(); ++i)
            r.push_back(program[i] / bare[s][i]);
        return median(r);
    }
    std::pair<double, double> spread(size_t s) const
    {
        double lo = 1e9, hi = 0;
        for (size_t i = 0; i < program.size(); ++i) {
            lo = std::min(lo, program[i] / bare[s][i]);
            hi = std::max(hi, program[i] / bare[s][i]);
        }
        return {lo, hi};
    }
    // The hand-written statement with the lowest median time.
    size_t best() const
    {
        size_t b = 0;
        for (size_t s = 1; s < bare.size(); ++s)
            if (median(bare[s]) < median(bare[b]))
                b = s;
        return b;
    }
};

Paired paired(const std::function<void()> &program, const std::vector<std::function<void()>> &bare,
              int rounds = g_rounds)
{
    Paired p;
    p.bare.resize(bare.size());
    const size_t sides = bare.size() + 1;
    for (int i = 0; i < rounds; ++i) {
        for (size_t k = 0; k < sides; ++k) {
            const size_t side = (k + size_t(i)) % sides; // who goes first turns from round to round
            if (side == 0)
                p.program.push_back(seconds(program));
            else
                p.bare[side - 1].push_back(seconds(bare[side - 1]));
        }
    }
    return p;
}

void print(const char *what, const Paired &p, const char *const names[], double goal)
{
    const size_t b = p.best();
    const auto [lo, hi] = p.spread(b);
    std::printf("  %-44s program %8.1f ms, hand-written (%s) %8.1f ms, ratio %.2f (rounds %.2f-%.2f, goal <= %.1f)\n",
                what, median(p.program) * 1e3, names[b], median(p.bare[b]) * 1e3, p.ratio(b), lo, hi, goal);
    for (size_t s = 0; s < p.bare.size(); ++s)
        if (s != b)
            std::printf("  %-44s %*s hand-written (%s) %8.1f ms, ratio %.2f\n", "", 19, "", names[s],
                        median(p.bare[s]) * 1e3, p.ratio(s));
}

// One paint of what the refresh changed, as the screen repaints it after the refresh: the grid view (its model reset
// invalidates it) and any other part of the window the run writes to; the rest of the window is on the screen already
// and Qt does not paint it again. Each is painted into a canvas kept from one run to the next, the grid's kept
// pictures let go first, so that the new rows paint as rows never shown before.
void paintOnce(std::initializer_list<QWidget *> changed)
{
    static std::map<QWidget *, QPixmap> canvases;
    for (QWidget *w : changed) {
        QPixmap &canvas = canvases[w];
        if (canvas.size() != w->size())
            canvas = QPixmap(w->size());
        w->render(&canvas);
    }
}

// The rows of a hand-written statement: how many, and the sum of one amount column in cents.
struct Checked {
    int rows = 0;
    qint64 cents = 0; // each row's amount rounded to cents, as a grid adds the texts it shows
    Money total;      // the amounts as stored
};

// Runs the statement with the text values bound in order and reads every column of every row in its own type (a
// text as its UTF-8 bytes), keeping nothing but the count and the amounts.
Checked bareRows(sqlite3 *db, const QString &sql, const QStringList &values, int amountColumn)
{
    Checked c;
    sqlite3_stmt *st = nullptr;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &st, nullptr) != SQLITE_OK) {
        std::printf("hand-written statement failed: %s\n", sqlite3_errmsg(db));
        return c;
    }
    QList<QByteArray> bound;
    for (int i = 0; i < values.size(); ++i) {
        bound << values.at(i).toUtf8();
        sqlite3_bind_text(st, i + 1, bound.last().constData(), int(bound.last().size()), SQLITE_STATIC);
    }
    const int cols = sqlite3_column_count(st);
    size_t bytes = 0;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        ++c.rows;
        for (int k = 0; k < cols; ++k) {
            switch (sqlite3_column_type(st, k)) {
            case SQLITE_INTEGER: bytes += size_t(sqlite3_column_int64(st, k) & 1); break;
            case SQLITE_FLOAT: bytes += sqlite3_column_double(st, k) > 0; break;
            case SQLITE_NULL: break;
            default: bytes += sqlite3_column_text(st, k) ? size_t(sqlite3_column_bytes(st, k)) : 0;
            }
        }
        if (amountColumn >= 0) {
            Money m;
            switch (sqlite3_column_type(st, amountColumn)) {
            case SQLITE_INTEGER: m = Money::fromInt(sqlite3_column_int64(st, amountColumn)); break;
            case SQLITE_FLOAT: m = Money::fromDouble(sqlite3_column_double(st, amountColumn)); break;
            case SQLITE_NULL: break;
            default:
                m = Money::parse(
                        QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, amountColumn))))
                        .value_or(Money());
            }
            c.total += m;
            c.cents += m.rounded(2).units() / 100;
        }
    }
    if (rc != SQLITE_DONE)
        std::printf("hand-written statement failed: %s\n", sqlite3_errmsg(db));
    sqlite3_finalize(st);
    if (bytes == 0 && c.rows > 0)
        std::printf("no value read\n");
    return c;
}

qint64 cents(const QString &text)
{
    return Money::parse(text).value_or(Money()).rounded(2).units() / 100;
}

QStringList allItems(const QSqlDatabase &db)
{
    SqlQuery q(db, QStringLiteral("SELECT DH FROM SETUPSFXM ORDER BY DH"));
    q.exec();
    QStringList items;
    while (q.next())
        items << q.text(0);
    return items;
}

int comboIndex(QComboBox *combo, const QString &code)
{
    for (int i = 0; i < combo->count(); ++i)
        if (combo->itemText(i).section(QLatin1Char(' '), 0, 0) == code)
            return i;
    return -1;
}

// ---------------------------------------------------------------------------------------------------------------
// The daily receipts report of office 01, every fee item, every method and cashier.

void dailyReceipts(sqlite3 *raw, const QStringList &items, const QString &only)
{
    FrmDailyReceipts w;
    w.resize(1024, 768);
    w.Form_Load();
    w.show();
    w.Combo1->setCurrentIndex(comboIndex(w.Combo1, ReportBaselines::kOffice));
    w.Check2->setChecked(true);
    w.Check2_Click();
    QApplication::processEvents();
    const QSqlDatabase db = session().SharedConnection.database();

    const struct {
        QDate first, last;
        const char *name;
        const char *key;
        int rounds; // at least: a short range's round takes milliseconds, and a median of a few of them moves by a
                    // tenth of the ratio from one run to the next
    } ranges[] = {{ReportBaselines::kDay, ReportBaselines::kDay, "one day, 2024-11-20", "day", 31},
                  {ReportBaselines::kWeekFirst, ReportBaselines::kWeekLast, "one week, 2024-11-18 to 24", "week", 15},
                  {ReportBaselines::kMonthFirst, ReportBaselines::kMonthLast, "one month, November 2024", "month", 0},
                  {ReportBaselines::kYearFirst, ReportBaselines::kYearLast, "one year, 2024", "year", 0}};
    const char *const names[] = {"by payment days", "by charges without bill"};
    const QString byDays = ReportBaselines::dailyReceiptsSql(int(items.size()), ReportBaselines::Charges::ByDays);
    const QString unbilled = ReportBaselines::dailyReceiptsSql(int(items.size()), ReportBaselines::Charges::Unbilled);
    std::printf("Daily receipts, office 01, every fee item; median of paired rounds (%d, a day 31 and a week 15 at "
                "least):\n",
                g_rounds);
    for (const auto &range : ranges) {
        if (!only.isEmpty() && only != QLatin1String("daily") && only != QLatin1String(range.key))
            continue;
        w.DTPicker1->setDate(range.first);
        w.DTPicker2->setDate(range.last);
        const DailyReceiptsFilter f = w.currentFilter();
        const QStringList values =
            ReportBaselines::dailyReceiptsValues(f.officeCode, f.firstDay, f.lastDay, f.itemCodes);
        const int rounds = std::max(g_rounds, range.rounds);
        Checked hand[2];
        const std::vector<std::function<void()>> bare = {[&] { hand[0] = bareRows(raw, byDays, values, 6); },
                                                         [&] { hand[1] = bareRows(raw, unbilled, values, 6); }};
        const Paired window = paired(
            [&] {
                FlexGridView::forgetKeptPictures();
                w.RunDailyReceiptsReport();
                paintOnce({w.MSFlexGrid1});
            },
            bare, rounds);
        const FlexGridModel &grid = *w.MSFlexGrid1->grid();
        const int rows = std::max(0, grid.Rows() - 2); // the header and the 合计 row
        const qint64 total = rows ? cents(grid.TextMatrix(grid.Rows() - 1, 7)) : 0;
        std::printf(" %s: %d rows, amounts %lld cents (hand-written %d and %d rows, %lld and %lld cents)%s\n",
                    range.name, rows, total, hand[0].rows, hand[1].rows, hand[0].cents, hand[1].cents,
                    rows == hand[0].rows && rows == hand[1].rows && total == hand[0].cents && total == hand[1].cents
                        ? ""
                        : "  ** NOT THE SAME ROWS **");
        print("the window's 统计 (statement to paint)", window, names, 1.5);
        FlexGridModel rowsAlone;
        SetupDailyReceiptsGrid(rowsAlone);
        const Paired query =
            paired([&] { ShowDailyReceipts(db, f, rowsAlone, textWidthMeasure(w.font())); }, bare, rounds);
        print("the report's rows alone", query, names, 1.5);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// The receivables pivot of every building of office 01 over the 36 months.

void receivables(sqlite3 *raw, const QStringList &allItemCodes)
{
    FrmReceivables w;
    w.resize(1024, 768);
    w.Form_Load();
    w.show();
    w.Combo1->setCurrentIndex(comboIndex(w.Combo1, ReportBaselines::kOffice));
    w.Combo1_Click();
    w.Check3->setChecked(true);
    w.Check3_Click();
    w.Text1->setText(ReportBaselines::kFirstMonth);
    w.Text3->setText(ReportBaselines::kLastMonth);
    QApplication::processEvents();

    std::printf("Receivables pivot, office 01, every building, %s to %s; median of %d paired rounds:\n",
                qPrintable(ReportBaselines::kFirstMonth), qPrintable(ReportBaselines::kLastMonth), g_rounds);
    const struct {
        QStringList items;
        const char *name;
    } cases[] = {{allItemCodes, "every fee item"}, {ReportBaselines::kFewItems, "fee items 01 and 03"}};
    for (const auto &c : cases) {
        for (QTreeWidgetItemIterator it(w.TreeView2); *it; ++it) {
            const QString key = (*it)->data(0, Qt::UserRole).toString();
            if (key.startsWith(QLatin1Char('X')))
                (*it)->setCheckState(0, c.items.contains(key.mid(1)) ? Qt::Checked : Qt::Unchecked);
        }
        const ReceivablesConditions conditions = w.currentConditions();
        QStringList buildingValues;
        for (qint64 id : conditions.buildingIds)
            buildingValues << QString::number(id);
        const QStringList sumValues =
            buildingValues + conditions.itemCodes + QStringList{conditions.firstMonth, conditions.lastMonth};
        const QString owners = ReportBaselines::receivablesOwnersSql(int(conditions.buildingIds.size()));
        const QString sums =
            ReportBaselines::receivablesSumsSql(int(conditions.buildingIds.size()), int(conditions.itemCodes.size()));
        Checked handOwners, handSums;
        const Paired window = paired(
            [&] {
                FlexGridView::forgetKeptPictures();
                w.Command3D3_Click();
                paintOnce({w.Grid1, w.Panels[5]});
            },
            {[&] {
                handOwners = bareRows(raw, owners, buildingValues, -1);
                handSums = bareRows(raw, sums, sumValues, 2);
            }});
        const FlexGridModel &grid = *w.Grid1->grid();
        const int rows = std::max(0, grid.Rows() - 3); // the header, the totals and the rate rows
        const qint64 total = rows ? cents(grid.TextMatrix(grid.Rows() - 2, grid.Cols() - 6)) : 0;
        std::printf(" %s: %d owners listed, receivable %lld cents (hand-written: %d owners, %d owner-month sums, "
                    "%lld cents)%s\n",
                    c.name, rows, total, handOwners.rows, handSums.rows, handSums.total.rounded(2).units() / 100,
                    total == handSums.total.rounded(2).units() / 100 ? "" : "  ** NOT THE SAME SUMS **");
        const char *const names[] = {"owners and sums"};
        print("the window's 统计 (statements to paint)", window, names, 1.5);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QString path = qEnvironmentVariable("BILLS_BIGDB");
    if (path.isEmpty())
        path = QStringLiteral("build/bigdb/large.db");
    QString only;
    for (int i = 1; i < argc; ++i) {
        if (qstrncmp(argv[i], "--rounds=", 9) == 0)
            g_rounds = std::max(1, atoi(argv[i] + 9));
        else if (qstrncmp(argv[i], "--only=", 7) == 0)
            only = QString::fromLocal8Bit(argv[i] + 7);
    }
    if (!QFile::exists(path)) {
        std::printf("No large database at %s. Make it with\n  python3 ../shared/bigdb/gen_bigdb.py --schema "
                    "src/common/schema/schema.sql --out build/bigdb/large.db --scale large\nor set BILLS_BIGDB.\n",
                    qPrintable(path));
        return 0;
    }
    // Settings of this run only; the database opened as the host command line would name it, the user 1001 (every
    // office) logged in.
    QTemporaryDir settings;
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    session().ConnectionString = QStringLiteral("Provider=SQLite;Data Source=") + path;
    try {
        session().SharedConnection.open(session().ConnectionString);
    } catch (const DbError &e) {
        std::printf("cannot open %s: %s\n", qPrintable(path), qPrintable(e.description()));
        return 1;
    }
    const auto posts = CurrentPosts(session().SharedConnection.database(), QStringLiteral("1001"));
    if (posts.isEmpty()) {
        std::printf("no posts of user 1001\n");
        return 1;
    }
    ChoosePost(posts.first().first);
    session().ProjectAuditRight = true;
    sqlite3 *raw = KeptRawConnection(path);
    const QStringList items = allItems(session().SharedConnection.database());
    if (only != QLatin1String("pivot"))
        dailyReceipts(raw, items, only);
    if (only.isEmpty() || only == QLatin1String("pivot"))
        receivables(raw, items);
    return 0;
}
