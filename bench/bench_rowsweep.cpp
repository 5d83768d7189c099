// How a list's cost grows with its rows, each list against the best hand-written statement for the same rows
// through the raw SQLite C API, in turns in the same run:
// - browser: the bill browser's 刷新 (its bill list) and its 显示票据明细 (the detailed list) on books of 1,000,
//   10,000, 100,000 and 1,000,000 bills;
// - daily: the daily receipts report's 统计 for office 01, every fee item, every method and cashier, over a year
//   whose receipts make 1,000, 10,000, 100,000 and 1,000,000 report lines;
// - records: 票据领用记录's and 票据核销记录's 查询 for manager group 1 over a year of that many records each (2040 for
//   the first size, 2041 for the next, ...);
// - issue: 票据领用's book list (every type) of a manager group of its own with that many in-stock books of one
//   available bill each (group 9000 for the first size, 9001 for the next, ...), the worst case;
// - issue50: the same list with books of 50 bills each, as pre-numbered books come (group 9200, 9201, ...);
// - writeoff: 票据核销's book list (已使用完 ticked) of a department of group 1 with that many issued books of two bills
//   each (SWD0 for the first size, SWD1 for the next, ...);
// - receivables: 应收帐销帐情况's 统计 of every building of an office with that many owners, fee item 01 over three
//   months (office S0 for the first size, S1 for the next, ...), against its two hand statements (owners, sums).
// - stockin: 票据入库's book list (type PJ01) of a manager group of its own with that many books (group 9100 for the
//   first size, 9101 for the next, ...);
// - orders: 线上收费开票处理's order list of an office with that many open online orders (SO0 for the first size, SO1
//   for the next, ...).
// Each size prints the wall times and, below them, the CPU times of the process for the same calls.
//
//   bench_rowsweep --db=FILE [--lists=browser,daily,records,issue,issue50,writeoff,receivables,stockin,orders] [--sizes=1000,10000,100000,1000000] [--rounds=N]
//
// FILE is a database made by the generator (../shared/bigdb/gen_bigdb.py, large scale). It is copied into a
// temporary folder and the copy gets, for each size and list, the rows that list shows (one bulk insert in one
// transaction): a book of that many bills for the bill browser; for the daily receipts report a year of its own
// (2030 for the first size, 2031 for the next, ...) with that many lines: four in five the item line of a bill of
// the office's department (one in ten of them issued the year before and collected in this one, so marked
// "(预开收款)"), besides one voided bill in fifty that the report leaves out; one in five a payment of an owner of
// the office without bill or invoice, two months of one fee item paid at once (two charges making one line). So
// the lists run beside the large database's own rows and indexes. At each size the window and the statement take
// turns round by round (which goes first changing each round); the figures are each side's median, the median of the
// rounds' ratios and their smallest and largest. After each refill the list's view paints once into a canvas kept
// from one paint to the next, as the screen's backing store is: that is the first paint. Below each size: the
// process's resident memory and the C library's heap in use before and after the same list once more, and (bill
// browser) the bytes per row a list of 16 columns takes in a grid.

#include "BenchSession.h"
#include "BenchSupport.h"
#include "BillBrowser.h"
#include "DailyReceipts.h"
#include "FlexGrid.h"
#include "FlexGridView.h"
#include "FrmBillBrowser.h"
#include "FrmBillIssue.h"
#include "FrmBillStockIn.h"
#include "FrmDailyReceipts.h"
#include "FrmIssueRecords.h"
#include "FrmOnlineInvoicing.h"
#include "FrmReceivables.h"
#include "FrmWriteOff.h"
#include "FrmWriteOffRecords.h"
#include "Login.h"
#include "OnlineOrders.h"
#include "ReadGridRows.h"
#include "ReceivablesPivot.h"
#include "ReportBaselines.h"
#include "RowReader.h"
#include "Session.h"
#include "WindowBaselines.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QRadioButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTime>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <malloc.h>
#include <sqlite3.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

QString g_path;     // the copy the books are added to
QString g_pictures; // --pictures=DIR: each window of the records and issue lists as its first size left it

void savePicture(QWidget &w, const QString &name)
{
    if (!g_pictures.isEmpty())
        w.grab().save(g_pictures + QLatin1Char('/') + name + QStringLiteral(".png"));
}

double seconds(const std::function<void()> &f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The process's CPU seconds so far (every thread's).
double cpuNow()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

QByteArray bookOf(int bills)
{
    return "SWEEP-" + QByteArray::number(bills);
}

// Ends a fixture's transaction: its statements finalized, what it added committed, or, when a step failed, rolled
// back with the step and SQLite's reason said.
bool endFixture(sqlite3 *db, bool ok, std::initializer_list<sqlite3_stmt *> statements, const QByteArray &what)
{
    if (!ok)
        std::fprintf(stderr, "%s: %s\n", what.constData(), sqlite3_errmsg(db));
    for (sqlite3_stmt *st : statements)
        sqlite3_finalize(st);
    if (!ok) {
        ExecRaw(db, "ROLLBACK");
        return false;
    }
    return ExecRaw(db, "COMMIT");
}

// Adds a book of that many bills to the copy, in one transaction: every other bill used and paid (a quarter of
// those with a voucher in approval, another quarter with an approved one), every tenth voided, one in fifty written
// off; the rest blank.
bool addBook(sqlite3 *db, int bills)
{
    const QByteArray book = bookOf(bills);
    const auto exec = [db](const char *sql) { return ExecRaw(db, sql); };
    if (!exec("BEGIN"))
        return false;
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO 票据入库单 (入库单编号, 管理人ID, 票据类型编号, 份数, 起始编号, 终止编号, 状态)"
                       " VALUES (?, 1, 'PJ01', ?, '00000001', ?, '领用')",
                       -1, &st, nullptr);
    char last[16];
    std::snprintf(last, sizeof last, "%08d", bills);
    sqlite3_bind_text(st, 1, book.constData(), -1, SQLITE_STATIC);
    sqlite3_bind_int(st, 2, bills);
    sqlite3_bind_text(st, 3, last, -1, SQLITE_STATIC);
    const bool bookAdded = sqlite3_step(st) == SQLITE_DONE;
    sqlite3_finalize(st);
    if (!bookAdded) {
        std::fprintf(stderr, "book %s: %s\n", book.constData(), sqlite3_errmsg(db));
        exec("ROLLBACK");
        return false;
    }
    sqlite3_prepare_v2(db,
                       "INSERT INTO 票据 (入库单编号, 票据编号, 金额, 付款人, 开票日期, 收款日期, 开票部门编号, 收款人,"
                       " 收款凭证编号, 作废日期, 核销日期) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                       -1, &st, nullptr);
    const char *day = "2024-11-05 00:00:00";
    char number[16];
    char payer[32];
    bool ok = true;
    for (int i = 1; i <= bills && ok; ++i) {
        const bool used = i % 2 == 0;
        std::snprintf(number, sizeof number, "%08d", i);
        std::snprintf(payer, sizeof payer, "业主%d", i % 997);
        sqlite3_bind_text(st, 1, book.constData(), -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 2, number, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 3, used ? "120.0000" : "0", -1, SQLITE_STATIC);
        if (used) {
            sqlite3_bind_text(st, 4, payer, -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 5, day, -1, SQLITE_STATIC);
            sqlite3_bind_text(st, 6, day, -1, SQLITE_STATIC);
            sqlite3_bind_text(st, 7, "D101", -1, SQLITE_STATIC);
            sqlite3_bind_text(st, 8, "张三", -1, SQLITE_STATIC);
        } else {
            for (int c = 4; c <= 8; ++c)
                sqlite3_bind_null(st, c);
        }
        if (used && i % 8 == 0)
            sqlite3_bind_text(st, 9, "SWEEP-V1", -1, SQLITE_STATIC);
        else if (used && i % 8 == 2)
            sqlite3_bind_text(st, 9, "SWEEP-V2", -1, SQLITE_STATIC);
        else
            sqlite3_bind_null(st, 9);
        if (i % 10 == 5)
            sqlite3_bind_text(st, 10, day, -1, SQLITE_STATIC);
        else
            sqlite3_bind_null(st, 10);
        if (i % 50 == 7)
            sqlite3_bind_text(st, 11, day, -1, SQLITE_STATIC);
        else
            sqlite3_bind_null(st, 11);
        ok = sqlite3_step(st) == SQLITE_DONE;
        sqlite3_reset(st);
    }
    return endFixture(db, ok, {st}, "bills of " + book);
}

bool addBooks(const std::vector<int> &sizes)
{
    sqlite3 *db = OpenRawConnection(g_path, kRawWriteFlags);
    bool ok = db != nullptr;
    if (ok)
        ok = sqlite3_exec(db,
                          "INSERT INTO 收入凭证 (凭证编号, 交审日期, 审批日期, 审批同意) VALUES"
                          " ('SWEEP-V1', '2024-11-30 00:00:00', NULL, NULL),"
                          " ('SWEEP-V2', '2024-11-30 00:00:00', '2024-12-02 00:00:00', 1)",
                          nullptr, nullptr, nullptr)
             == SQLITE_OK;
    for (const int n : sizes)
        if (ok)
            ok = addBook(db, n);
    sqlite3_close(db);
    return ok;
}

// Adds each size's rows through one connection, in the order of the sizes, up to the first that fails.
bool addEachSize(const std::vector<int> &sizes, const std::function<bool(sqlite3 *, int size, size_t index)> &add)
{
    sqlite3 *db = OpenRawConnection(g_path, kRawWriteFlags);
    if (!db)
        return false;
    bool ok = true;
    for (size_t i = 0; i < sizes.size() && ok; ++i)
        ok = add(db, sizes[i], i);
    sqlite3_close(db);
    return ok;
}

// The year of the daily receipts report's lines of each size: 2030 for the first size, the next year for the next.
int receiptsYearOf(size_t sizeIndex)
{
    return 2030 + int(sizeIndex);
}

// Adds a year of receipts that the daily receipts report of office 01 lists in that many lines, in one transaction:
// four lines in five are the single item line of a bill of the office's department, collected on a day of the year
// (one bill in ten issued on a day of the year before); one in five is an owner's payment without bill or invoice,
// two charges of one fee item for two months paid at the same time. One voided bill in fifty is added as well, which
// the report leaves out. owners: the owners of the office's buildings, items: the fee items' codes and names.
bool addReceipts(sqlite3 *db, int lines, int year, const std::vector<qint64> &owners,
                 const std::vector<std::pair<QByteArray, QByteArray>> &items)
{
    const auto exec = [db](const char *sql) { return ExecRaw(db, sql); };
    const auto prepare = [db](const char *sql) { return PrepareRaw(db, sql); };
    if (owners.empty() || items.empty() || !exec("BEGIN"))
        return false;
    sqlite3_stmt *bill =
        prepare("INSERT INTO 票据 (入库单编号, 票据编号, 金额, 开票部门编号, 开票日期, 收款日期, 付款人,"
                " 地址, 开票人, 收款人, 收款方式, 备注, 税额, 作废日期) VALUES"
                " (?, ?, ?, 'D101', ?, ?, ?, ?, '王会计', ?, ?, ?, ?, ?)");
    sqlite3_stmt *line = prepare("INSERT INTO 票据开票数据 (票据ID, 票据编号, 入库单编号, 项目, 摘要, 单位, 数量, 单价,"
                                 " 金额, 税率, 税额, 收费项目代号) VALUES (?, ?, ?, ?, ?, '月', 3, ?, ?, 0.06, ?, ?)");
    sqlite3_stmt *charge = prepare("INSERT INTO WYZJ (ZH_ID, ZJ_LX, ZJ_CNY, ZJ_JE, ZJ_SKRQ, 收款方式, 收款人,"
                                   " 票据入库单编号, 收入, FWXZ_DH) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, '01')");
    const char *const methods[] = {"现金", "微信支付", "支付宝", "银行转账", "POS刷卡"};
    const char *const cashiers[] = {"张三", "李四", "王五"};
    const int payments = lines / 5;
    const int bills = lines - payments;
    const QDate first(year, 1, 1);
    const int days = first.daysInYear();
    bool ok = bill && line && charge;
    char text[64], number[16], book[32], payer[32], address[64], summary[64], paid[32], issued[32];
    // One bill: its row and, unless voided, its item line.
    auto addBill = [&](int k, bool voided) {
        const QDate day = first.addDays(qint64(k) * days / std::max(1, bills));
        const QDate issuedOn = k % 10 == 3 ? first.addDays(-16 - k % 30) : day;
        std::snprintf(book, sizeof book, "R%d-%05d%s", year, k / 1000, voided ? "-V" : "");
        std::snprintf(number, sizeof number, "%08d", k % 1000 + 1);
        std::snprintf(payer, sizeof payer, "业主%d", k % 997);
        std::snprintf(address, sizeof address, "阳光花园%d栋%d单元%d室", k % 40 + 1, k % 4 + 1, k % 1300 + 101);
        std::snprintf(paid, sizeof paid, "%s 00:00:00", qPrintable(day.toString(Qt::ISODate)));
        std::snprintf(issued, sizeof issued, "%s 00:00:00", qPrintable(issuedOn.toString(Qt::ISODate)));
        const double amount = 100.0 + (k % 4000) / 4.0;
        const double tax = std::round(amount * 6.0 / 1.06) / 100.0;
        sqlite3_bind_text(bill, 1, book, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(bill, 2, number, -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(bill, 3, amount);
        sqlite3_bind_text(bill, 4, issued, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(bill, 5, paid, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(bill, 6, payer, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(bill, 7, address, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(bill, 8, cashiers[k % 3], -1, SQLITE_STATIC);
        sqlite3_bind_text(bill, 9, methods[k % 5], -1, SQLITE_STATIC);
        if (k % 50 == 0)
            sqlite3_bind_text(bill, 10, "补开", -1, SQLITE_STATIC);
        else
            sqlite3_bind_null(bill, 10);
        sqlite3_bind_double(bill, 11, tax);
        if (voided)
            sqlite3_bind_text(bill, 12, paid, -1, SQLITE_TRANSIENT);
        else
            sqlite3_bind_null(bill, 12);
        ok = sqlite3_step(bill) == SQLITE_DONE;
        sqlite3_reset(bill);
        if (!ok)
            return;
        const auto &item = items[size_t(k) % items.size()];
        if (k % 10 == 1) // a list of months, which the report tidies
            std::snprintf(summary, sizeof summary, "%d01,%d02,%d03,%d05", year, year, year, year);
        else
            std::snprintf(summary, sizeof summary, "%d%02d-%d%02d", year, k % 10 + 1, year, k % 10 + 3);
        sqlite3_bind_int64(line, 1, sqlite3_last_insert_rowid(db));
        sqlite3_bind_text(line, 2, number, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(line, 3, book, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(line, 4, item.second.constData(), -1, SQLITE_STATIC);
        sqlite3_bind_text(line, 5, summary, -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(line, 6, amount / 3);
        sqlite3_bind_double(line, 7, amount);
        sqlite3_bind_double(line, 8, tax);
        sqlite3_bind_text(line, 9, item.first.constData(), -1, SQLITE_STATIC);
        ok = sqlite3_step(line) == SQLITE_DONE;
        sqlite3_reset(line);
    };
    for (int k = 0; k < bills && ok; ++k) {
        addBill(k, false);
        if (ok && k % 50 == 25)
            addBill(k, true);
    }
    // The payments, spread evenly over the year, each at a time of its own.
    const qint64 step = qint64(days - 1) * 86400 / std::max(1, payments);
    const QDateTime start(first, QTime(0, 0));
    for (int j = 0; j < payments && ok; ++j) {
        const auto &item = items[size_t(j) % items.size()];
        std::snprintf(paid, sizeof paid, "%s", qPrintable(start.addSecs(j * step).toString(u"yyyy-MM-dd hh:mm:ss")));
        const double amount = 50.0 + (j % 3000) / 10.0;
        for (int m = 0; m < 2 && ok; ++m) {
            std::snprintf(text, sizeof text, "%d%02d", year, (j + m) % 12 + 1);
            sqlite3_bind_int64(charge, 1, owners[size_t(j) % owners.size()]);
            sqlite3_bind_text(charge, 2, item.first.constData(), -1, SQLITE_STATIC);
            sqlite3_bind_text(charge, 3, text, -1, SQLITE_TRANSIENT);
            sqlite3_bind_double(charge, 4, amount);
            sqlite3_bind_text(charge, 5, paid, -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(charge, 6, methods[j % 5], -1, SQLITE_STATIC);
            sqlite3_bind_text(charge, 7, cashiers[j % 3], -1, SQLITE_STATIC);
            if (j % 7 == 0) // an empty book number, as some of the host's rows have
                sqlite3_bind_text(charge, 8, "", -1, SQLITE_STATIC);
            else
                sqlite3_bind_null(charge, 8);
            sqlite3_bind_double(charge, 9, std::round(amount * 100 / 1.06) / 100);
            ok = sqlite3_step(charge) == SQLITE_DONE;
            sqlite3_reset(charge);
        }
    }
    return endFixture(db, ok, {bill, line, charge}, QByteArray("receipts of ") + QByteArray::number(year));
}

bool addAllReceipts(const std::vector<int> &sizes)
{
    sqlite3 *db = OpenRawConnection(g_path, kRawWriteFlags);
    if (!db)
        return false;
    std::vector<qint64> owners;
    std::vector<std::pair<QByteArray, QByteArray>> items;
    auto rows = [db](const char *sql, const std::function<void(sqlite3_stmt *)> &each) {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK)
            return;
        while (sqlite3_step(st) == SQLITE_ROW)
            each(st);
        sqlite3_finalize(st);
    };
    rows("SELECT o.ZH_ID FROM 业主表 o JOIN 室表 s ON s.S_ID = o.S_ID JOIN 楼表 l ON l.L_ID = s.L_ID"
         " WHERE l.管理处 = '01' ORDER BY o.ZH_ID",
         [&](sqlite3_stmt *st) { owners.push_back(sqlite3_column_int64(st, 0)); });
    rows("SELECT DH, XM FROM SETUPSFXM ORDER BY DH", [&](sqlite3_stmt *st) {
        items.emplace_back(QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(st, 0))),
                           QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(st, 1))));
    });
    bool ok = true;
    for (size_t i = 0; i < sizes.size() && ok; ++i)
        ok = addReceipts(db, sizes[i], receiptsYearOf(i), owners, items);
    sqlite3_close(db);
    return ok;
}

// The year of the records lists' rows of each size: 2040 for the first size, the next year for the next.
int recordsYearOf(size_t sizeIndex)
{
    return 2040 + int(sizeIndex);
}

// Adds, in one transaction, that many issue records and as many write-off records of manager group 1 in the year,
// spread evenly over it: departments and staff taken in turn from the database's own, every seventh recipient or
// operator without a staff row, every tenth face value Null.
bool addRecords(sqlite3 *db, int rows, int year, const std::vector<QByteArray> &departments,
                const std::vector<QByteArray> &staff)
{
    const auto exec = [db](const char *sql) { return ExecRaw(db, sql); };
    if (departments.empty() || staff.empty() || !exec("BEGIN"))
        return false;
    sqlite3_stmt *issue = PrepareRaw(db, "INSERT INTO 票据领用记录 (票据领用记录编号, 管理人ID, 领用日期, 领用部门代号,"
                                         " 领用人代号, 领用数量, 领用票面金额合计, 领用时核销, 流水号)"
                                         " VALUES (?, 1, ?, ?, ?, ?, ?, 0, ?)");
    sqlite3_stmt *writeOff = PrepareRaw(db, "INSERT INTO 票据核销记录 (核销记录编号, 管理人ID, 核销部门代号, 核销日期,"
                                            " 核销数量, 开票金额, 核销人, 流水号) VALUES (?, 1, ?, ?, ?, ?, ?, ?)");
    bool ok = issue && writeOff;
    const QDateTime first(QDate(year, 1, 1), QTime(0, 0));
    const qint64 step = qint64(QDate(year, 1, 1).daysInYear()) * 86400 / std::max(1, rows);
    char number[32], day[32], person[32];
    for (int i = 0; i < rows && ok; ++i) {
        std::snprintf(day, sizeof day, "%s", qPrintable(first.addSecs(i * step).toString(u"yyyy-MM-dd hh:mm:ss")));
        const QByteArray &department = departments[size_t(i) % departments.size()];
        if (i % 7 == 3)
            std::snprintf(person, sizeof person, "X%05d", i % 50000);
        else
            std::snprintf(person, sizeof person, "%s", staff[size_t(i) % staff.size()].constData());
        std::snprintf(number, sizeof number, "LY%d-%07d", year, i + 1);
        sqlite3_bind_text(issue, 1, number, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(issue, 2, day, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(issue, 3, department.constData(), -1, SQLITE_STATIC);
        sqlite3_bind_text(issue, 4, person, -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(issue, 5, 1 + i % 5);
        if (i % 10 == 9)
            sqlite3_bind_null(issue, 6);
        else
            sqlite3_bind_double(issue, 6, 50.0 * (1 + i % 5) + (i % 4) * 0.25);
        sqlite3_bind_int(issue, 7, i + 1);
        ok = sqlite3_step(issue) == SQLITE_DONE;
        sqlite3_reset(issue);
        std::snprintf(number, sizeof number, "HX%d-%07d", year, i + 1);
        sqlite3_bind_text(writeOff, 1, number, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(writeOff, 2, department.constData(), -1, SQLITE_STATIC);
        sqlite3_bind_text(writeOff, 3, day, -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(writeOff, 4, 1 + i % 5);
        sqlite3_bind_double(writeOff, 5, 120.0 * (1 + i % 9) + (i % 4) * 0.5);
        sqlite3_bind_text(writeOff, 6, person, -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(writeOff, 7, i + 1);
        ok = ok && sqlite3_step(writeOff) == SQLITE_DONE;
        sqlite3_reset(writeOff);
    }
    return endFixture(db, ok, {issue, writeOff}, QByteArray("records of ") + QByteArray::number(year));
}

bool addAllRecords(const std::vector<int> &sizes)
{
    sqlite3 *db = OpenRawConnection(g_path, kRawWriteFlags);
    if (!db)
        return false;
    std::vector<QByteArray> departments, staff;
    auto rows = [db](const char *sql, std::vector<QByteArray> &into) {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK)
            return;
        while (sqlite3_step(st) == SQLITE_ROW)
            into.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
    };
    rows("SELECT 职能部门编号 FROM 职能部门new ORDER BY 职能部门编号 LIMIT 20", departments);
    rows("SELECT 工号 FROM 员工档案 WHERE 姓名 IS NOT NULL ORDER BY 工号 LIMIT 40", staff);
    bool ok = true;
    for (size_t i = 0; i < sizes.size() && ok; ++i)
        ok = addRecords(db, sizes[i], recordsYearOf(i), departments, staff);
    sqlite3_close(db);
    return ok;
}

// The manager group whose in-stock books the issue window lists at each size: 9000 for the first size, the next for
// the next; books of 50 bills from 9200.
qint64 issueGroupOf(size_t sizeIndex, int billsPerBook)
{
    return (billsPerBook == 1 ? 9000 : 9200) + qint64(sizeIndex);
}

// Adds, in one transaction, a manager group of that id whose PJ01 books user 1001's posts may issue, with that many
// in-stock books of that many available bills each (the bills of one book in eight with no amount).
bool addIssueBooks(sqlite3 *db, int books, qint64 group, int billsPerBook)
{
    const auto exec = [db](const char *sql) { return ExecRaw(db, sql); };
    if (!exec("BEGIN"))
        return false;
    const QByteArray id = QByteArray::number(group);
    bool ok =
        exec(("INSERT INTO 票据管理人组 (管理人ID, 名称) VALUES (" + id + ", '组" + id + "')").constData())
        && exec(("INSERT INTO 票据管理人员 (管理人ID, 岗位, 入库, 领用, 核销) SELECT DISTINCT " + id
                 + ", 岗位代号, 1, 1, 1 FROM 岗位员工new WHERE 员工代号 = '1001'")
                    .constData())
        && exec(("INSERT INTO 票据管理人票据类型 (管理人ID, 票据类型代号) VALUES (" + id + ", 'PJ01')").constData());
    sqlite3_stmt *book = PrepareRaw(db, "INSERT INTO 票据入库单 (入库单编号, 管理人ID, 票据类型编号, 份数, 起始编号,"
                                        " 终止编号, 入库时间, 状态) VALUES (?, ?, 'PJ01', ?, ?, ?, ?, '在库')");
    sqlite3_stmt *bill = PrepareRaw(db, "INSERT INTO 票据 (入库单编号, 票据编号, 金额) VALUES (?, ?, ?)");
    ok = ok && book && bill;
    char number[32], first[16], last[16], day[32];
    for (int i = 0; i < books && ok; ++i) {
        const long long firstBill = static_cast<long long>(i) * billsPerBook + 1;
        std::snprintf(number, sizeof number, "SW%lld-%07d", static_cast<long long>(group), i + 1);
        std::snprintf(first, sizeof first, "%08lld", firstBill);
        std::snprintf(last, sizeof last, "%08lld", firstBill + billsPerBook - 1);
        std::snprintf(day, sizeof day, "2024-%02d-%02d 00:00:00", 1 + i % 12, 1 + i % 28);
        sqlite3_bind_text(book, 1, number, -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(book, 2, group);
        sqlite3_bind_int(book, 3, billsPerBook);
        sqlite3_bind_text(book, 4, first, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(book, 5, last, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(book, 6, day, -1, SQLITE_TRANSIENT);
        ok = sqlite3_step(book) == SQLITE_DONE;
        sqlite3_reset(book);
        for (int k = 0; k < billsPerBook && ok; ++k) {
            std::snprintf(first, sizeof first, "%08lld", firstBill + k);
            sqlite3_bind_text(bill, 1, number, -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(bill, 2, first, -1, SQLITE_TRANSIENT);
            if (i % 8 == 5)
                sqlite3_bind_null(bill, 3);
            else
                sqlite3_bind_double(bill, 3, 5.0 * (1 + i % 20));
            ok = sqlite3_step(bill) == SQLITE_DONE;
            sqlite3_reset(bill);
        }
    }
    return endFixture(db, ok, {book, bill}, QByteArray("books of group ") + QByteArray::number(group));
}

// The department whose issued books the write-off window lists at each size: SWD0 for the first size, SWD1 for the
// next, ...
QByteArray writeOffDepartmentOf(size_t sizeIndex)
{
    return "SWD" + QByteArray::number(qulonglong(sizeIndex));
}

// Adds, in one transaction, a department of manager group 1 with that many PJ01 books on open issue lines (one issue
// record per thousand books), each of two bills, as the write-off window lists them with 已使用完 ticked: the first
// issued (one in four paid with an approved voucher, one in ten issued in advance and not paid), the second voided.
bool addWriteOffBooks(sqlite3 *db, int books, const QByteArray &department)
{
    const auto exec = [db](const QByteArray &sql) { return ExecRaw(db, sql.constData()); };
    if (!exec("BEGIN"))
        return false;
    bool ok = exec("INSERT INTO 职能部门new (职能部门编号, 职能部门名称) VALUES ('" + department + "', '核销部"
                   + department + "')")
              && exec("INSERT INTO 票据管理人管理部门 (管理人ID, 部门) VALUES (1, '" + department + "')")
              && exec("INSERT OR IGNORE INTO 收入凭证 (凭证编号, 交审日期, 审批日期, 审批同意) VALUES"
                      " ('SWEEP-WV', '2024-11-30 00:00:00', '2024-12-02 00:00:00', 1)");
    sqlite3_stmt *record =
        PrepareRaw(db, "INSERT INTO 票据领用记录 (票据领用记录编号, 管理人ID, 领用日期, 领用部门代号,"
                       " 领用人代号, 领用数量, 领用时核销) VALUES (?, 1, ?, ?, '1001', ?, 0)");
    sqlite3_stmt *book =
        PrepareRaw(db, "INSERT INTO 票据入库单 (入库单编号, 管理人ID, 票据类型编号, 份数, 起始编号,"
                       " 终止编号, 入库时间, 状态) VALUES (?, 1, 'PJ01', 2, ?, ?, '2024-01-05 00:00:00',"
                       " '领用')");
    sqlite3_stmt *line = PrepareRaw(db, "INSERT INTO 票据领用清单 (领用记录编号, 入库单编号, 领用份数, 起始编号)"
                                        " VALUES (?, ?, 2, ?)");
    sqlite3_stmt *bill =
        PrepareRaw(db, "INSERT INTO 票据 (入库单编号, 票据编号, 金额, 开票部门编号, 开票日期, 收款日期,"
                       " 预开, 收款凭证编号, 作废日期) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    ok = ok && record && book && line && bill;
    char number[48], recordNumber[48], first[16], last[16], day[32];
    for (int i = 0; i < books && ok; ++i) {
        std::snprintf(recordNumber, sizeof recordNumber, "SWL-%s-%05d", department.constData(), i / 1000);
        std::snprintf(day, sizeof day, "2024-%02d-%02d 00:00:00", 1 + (i / 1000) % 12, 1 + (i / 1000) % 28);
        if (i % 1000 == 0) {
            sqlite3_bind_text(record, 1, recordNumber, -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(record, 2, day, -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(record, 3, department.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(record, 4, std::min(1000, books - i));
            ok = sqlite3_step(record) == SQLITE_DONE;
            sqlite3_reset(record);
        }
        std::snprintf(number, sizeof number, "SWO-%s-%07d", department.constData(), i + 1);
        std::snprintf(first, sizeof first, "%08d", 2 * i + 1);
        std::snprintf(last, sizeof last, "%08d", 2 * i + 2);
        sqlite3_bind_text(book, 1, number, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(book, 2, first, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(book, 3, last, -1, SQLITE_TRANSIENT);
        ok = ok && sqlite3_step(book) == SQLITE_DONE;
        sqlite3_reset(book);
        sqlite3_bind_text(line, 1, recordNumber, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(line, 2, number, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(line, 3, first, -1, SQLITE_TRANSIENT);
        ok = ok && sqlite3_step(line) == SQLITE_DONE;
        sqlite3_reset(line);
        for (int k = 0; k < 2 && ok; ++k) {
            const bool issued = k == 0;
            const bool advance = issued && i % 10 == 3;
            sqlite3_bind_text(bill, 1, number, -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(bill, 2, k == 0 ? first : last, -1, SQLITE_TRANSIENT);
            sqlite3_bind_double(bill, 3, issued ? 20.0 + i % 300 : 0.0);
            sqlite3_bind_text(bill, 4, department.constData(), -1, SQLITE_TRANSIENT);
            if (issued)
                sqlite3_bind_text(bill, 5, day, -1, SQLITE_TRANSIENT);
            else
                sqlite3_bind_null(bill, 5);
            if (issued && !advance)
                sqlite3_bind_text(bill, 6, day, -1, SQLITE_TRANSIENT);
            else
                sqlite3_bind_null(bill, 6);
            sqlite3_bind_int(bill, 7, advance ? 1 : 0);
            if (issued && i % 4 == 1)
                sqlite3_bind_text(bill, 8, "SWEEP-WV", -1, SQLITE_STATIC);
            else
                sqlite3_bind_null(bill, 8);
            if (issued)
                sqlite3_bind_null(bill, 9);
            else
                sqlite3_bind_text(bill, 9, day, -1, SQLITE_TRANSIENT);
            ok = sqlite3_step(bill) == SQLITE_DONE;
            sqlite3_reset(bill);
        }
    }
    return endFixture(db, ok, {record, book, line, bill}, "write-off books of " + department);
}

// The office whose owners the receivables report lists at each size: S0 for the first size, S1 for the next, ...
QByteArray receivablesOfficeOf(size_t sizeIndex)
{
    return "S" + QByteArray::number(qulonglong(sizeIndex));
}

// The months and fee item the receivables report runs over at each size.
const char *const kReceivablesFirstMonth = "202401";
const char *const kReceivablesLastMonth = "202403";
const char *const kReceivablesItem = "01";

// Adds, in one transaction, an office of that many owners (a building per thousand, one owner a room, one in a
// hundred moved out) each charged fee item 01 for the three months: the first two paid, the third paid by one owner in
// three, and one owner in seven charged twice in the first month (one charge paid, one not).
bool addReceivablesOffice(sqlite3 *db, int owners, const QByteArray &office)
{
    const auto exec = [db](const QByteArray &sql) { return ExecRaw(db, sql.constData()); };
    if (!exec("BEGIN"))
        return false;
    bool ok = exec("INSERT INTO 设置管理处 (GYD_DH, GYD_Name, 商用物业, 对应部门代号) VALUES ('" + office + "', '扫描苑"
                   + office + "', 0, 'D101')");
    sqlite3_stmt *building =
        PrepareRaw(db, "INSERT INTO 楼表 (管理处, 地址1, 字1, 地址2, 字2) VALUES (?, ?, '苑', ?, '栋')");
    sqlite3_stmt *room = PrepareRaw(db, "INSERT INTO 室表 (L_ID, 室, 字, 建筑面积) VALUES (?, ?, '室', ?)");
    sqlite3_stmt *owner = PrepareRaw(db, "INSERT INTO 业主表 (S_ID, 姓名, 说明) VALUES (?, ?, ?)");
    sqlite3_stmt *charge = PrepareRaw(db, "INSERT INTO WYZJ (ZH_ID, ZJ_LX, ZJ_CNY, ZJ_JE, ZJ_SKRQ, 收款方式, 收款人,"
                                          " FWXZ_DH) VALUES (?, '01', ?, ?, ?, '现金', '张三', '01')");
    ok = ok && building && room && owner && charge;
    const QByteArray name = "扫描苑" + office;
    char text[64];
    qint64 buildingId = 0;
    for (int i = 0; i < owners && ok; ++i) {
        if (i % 1000 == 0) {
            std::snprintf(text, sizeof text, "%d", i / 1000 + 1);
            sqlite3_bind_text(building, 1, office.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(building, 2, name.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(building, 3, text, -1, SQLITE_TRANSIENT);
            ok = sqlite3_step(building) == SQLITE_DONE;
            sqlite3_reset(building);
            buildingId = sqlite3_last_insert_rowid(db);
        }
        std::snprintf(text, sizeof text, "%d%02d", (i % 1000) / 40 + 1, i % 40 + 1);
        sqlite3_bind_int64(room, 1, buildingId);
        sqlite3_bind_text(room, 2, text, -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(room, 3, 60.0 + (i % 90) * 1.25);
        ok = ok && sqlite3_step(room) == SQLITE_DONE;
        sqlite3_reset(room);
        std::snprintf(text, sizeof text, "业主%d", i % 9973);
        sqlite3_bind_int64(owner, 1, sqlite3_last_insert_rowid(db));
        sqlite3_bind_text(owner, 2, text, -1, SQLITE_TRANSIENT);
        if (i % 100 == 42)
            sqlite3_bind_text(owner, 3, "迁出", -1, SQLITE_STATIC);
        else
            sqlite3_bind_null(owner, 3);
        ok = ok && sqlite3_step(owner) == SQLITE_DONE;
        sqlite3_reset(owner);
        const qint64 ownerId = sqlite3_last_insert_rowid(db);
        const double amount = 80.0 + (i % 50) * 2.5;
        auto addCharge = [&](const char *month, bool paid, double value) {
            sqlite3_bind_int64(charge, 1, ownerId);
            sqlite3_bind_text(charge, 2, month, -1, SQLITE_STATIC);
            sqlite3_bind_double(charge, 3, value);
            if (paid)
                sqlite3_bind_text(charge, 4, "2024-04-10 10:00:00", -1, SQLITE_STATIC);
            else
                sqlite3_bind_null(charge, 4);
            ok = ok && sqlite3_step(charge) == SQLITE_DONE;
            sqlite3_reset(charge);
        };
        addCharge("202401", true, amount);
        if (i % 7 == 2)
            addCharge("202401", false, 15.0);
        addCharge("202402", true, amount);
        addCharge("202403", i % 3 == 0, amount);
    }
    return endFixture(db, ok, {building, room, owner, charge}, "receivables of " + office);
}

// The manager group whose books the stock-in window lists at each size: 9100 for the first size, the next for the
// next.
qint64 stockInGroupOf(size_t sizeIndex)
{
    return 9100 + qint64(sizeIndex);
}

// Adds, in one transaction, a manager group of that id in which user 1001's posts may stock in PJ01 books, with that
// many PJ01 books of fifty bills each (their bills are not added: the list does not read them), stocked in over a
// year: one in four issued (an issue record per thousand books), one in twenty of those written off on its line,
// one in ten with a remark.
bool addStockInBooks(sqlite3 *db, int books, qint64 group)
{
    const auto exec = [db](const QByteArray &sql) { return ExecRaw(db, sql.constData()); };
    if (!exec("BEGIN"))
        return false;
    const QByteArray id = QByteArray::number(group);
    bool ok = exec("INSERT INTO 票据管理人组 (管理人ID, 名称) VALUES (" + id + ", '组" + id + "')")
              && exec("INSERT INTO 票据管理人员 (管理人ID, 岗位, 入库, 领用, 核销) SELECT DISTINCT " + id
                      + ", 岗位代号, 1, 1, 1 FROM 岗位员工new WHERE 员工代号 = '1001'")
              && exec("INSERT INTO 票据管理人票据类型 (管理人ID, 票据类型代号) VALUES (" + id + ", 'PJ01')");
    sqlite3_stmt *book = PrepareRaw(db, "INSERT INTO 票据入库单 (入库单编号, 管理人ID, 票据类型编号, 份数, 起始编号,"
                                        " 终止编号, 入库时间, 状态, 备注) VALUES (?, ?, 'PJ01', 50, ?, ?, ?, ?, ?)");
    sqlite3_stmt *record =
        PrepareRaw(db, "INSERT INTO 票据领用记录 (票据领用记录编号, 管理人ID, 领用日期, 领用部门代号,"
                       " 领用人代号, 领用数量) VALUES (?, ?, ?, 'D101', '1001', 250)");
    sqlite3_stmt *line = PrepareRaw(db, "INSERT INTO 票据领用清单 (领用记录编号, 入库单编号, 领用份数, 起始编号,"
                                        " 核销日期) VALUES (?, ?, 50, ?, ?)");
    ok = ok && book && record && line;
    char number[32], first[16], last[16], day[32], recordNumber[32];
    for (int i = 0; i < books && ok; ++i) {
        const bool issued = i % 4 == 1;
        const bool writtenOff = issued && i % 20 == 1;
        std::snprintf(number, sizeof number, "SI%lld-%07d", static_cast<long long>(group), i + 1);
        std::snprintf(first, sizeof first, "%08d", i * 50 + 1);
        std::snprintf(last, sizeof last, "%08d", i * 50 + 50);
        std::snprintf(day, sizeof day, "2024-%02d-%02d 00:00:00", 1 + (i / 100) % 12, 1 + (i / 4) % 28);
        sqlite3_bind_text(book, 1, number, -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(book, 2, group);
        sqlite3_bind_text(book, 3, first, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(book, 4, last, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(book, 5, day, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(book, 6, writtenOff ? "核销" : issued ? "领用" : "在库", -1, SQLITE_STATIC);
        if (i % 10 == 3)
            sqlite3_bind_text(book, 7, "补入", -1, SQLITE_STATIC);
        else
            sqlite3_bind_null(book, 7);
        ok = sqlite3_step(book) == SQLITE_DONE;
        sqlite3_reset(book);
        if (!issued)
            continue;
        std::snprintf(recordNumber, sizeof recordNumber, "SI%lld-PL%05d", static_cast<long long>(group), i / 1000);
        if (i % 1000 == 1) {
            std::snprintf(day, sizeof day, "2024-12-%02d 00:00:00", 1 + (i / 1000) % 28);
            sqlite3_bind_text(record, 1, recordNumber, -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(record, 2, group);
            sqlite3_bind_text(record, 3, day, -1, SQLITE_TRANSIENT);
            ok = ok && sqlite3_step(record) == SQLITE_DONE;
            sqlite3_reset(record);
        }
        sqlite3_bind_text(line, 1, recordNumber, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(line, 2, number, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(line, 3, first, -1, SQLITE_TRANSIENT);
        if (writtenOff)
            sqlite3_bind_text(line, 4, "2024-12-28 00:00:00", -1, SQLITE_STATIC);
        else
            sqlite3_bind_null(line, 4);
        ok = ok && sqlite3_step(line) == SQLITE_DONE;
        sqlite3_reset(line);
    }
    return endFixture(db, ok, {book, record, line}, QByteArray("stock-in books of group ") + QByteArray::number(group));
}

// The office whose open online orders the online invoicing window lists at each size: SO0 for the first size, SO1
// for the next, ...
QByteArray ordersOfficeOf(size_t sizeIndex)
{
    return "SO" + QByteArray::number(qulonglong(sizeIndex));
}

// Adds, in one transaction, an office with that many open online orders: an owner a room, a building per thousand
// owners, two orders an owner (one in five of them paying two months, two charges), and beside them one invoiced
// order in ten that the list leaves out.
bool addOrdersOffice(sqlite3 *db, int orders, const QByteArray &office)
{
    const auto exec = [db](const QByteArray &sql) { return ExecRaw(db, sql.constData()); };
    if (!exec("BEGIN"))
        return false;
    bool ok = exec("INSERT INTO 设置管理处 (GYD_DH, GYD_Name, 商用物业, 对应部门代号) VALUES ('" + office + "', '订单苑"
                   + office + "', 0, 'D101')");
    sqlite3_stmt *building =
        PrepareRaw(db, "INSERT INTO 楼表 (管理处, 地址1, 字1, 地址2, 字2) VALUES (?, ?, '苑', ?, '栋')");
    sqlite3_stmt *room = PrepareRaw(db, "INSERT INTO 室表 (L_ID, 室, 字) VALUES (?, ?, '室')");
    sqlite3_stmt *owner = PrepareRaw(db, "INSERT INTO 业主表 (S_ID, 姓名) VALUES (?, ?)");
    sqlite3_stmt *charge =
        PrepareRaw(db, "INSERT INTO WYZJ (ZH_ID, ZJ_LX, ZJ_CNY, ZJ_JE, ZJ_SKRQ, 收款方式, 交易订单号,"
                       " 发票号码) VALUES (?, '01', ?, ?, '2024-12-10 10:00:00', '微信', ?, ?)");
    ok = ok && building && room && owner && charge;
    const QByteArray name = "订单苑" + office;
    char text[64], order[64];
    qint64 buildingId = 0, ownerId = 0;
    for (int i = 0; i < orders && ok; ++i) {
        const int owners = i / 2;
        if (i % 2 == 0) {
            if (owners % 1000 == 0) {
                std::snprintf(text, sizeof text, "%d", owners / 1000 + 1);
                sqlite3_bind_text(building, 1, office.constData(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(building, 2, name.constData(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(building, 3, text, -1, SQLITE_TRANSIENT);
                ok = sqlite3_step(building) == SQLITE_DONE;
                sqlite3_reset(building);
                buildingId = sqlite3_last_insert_rowid(db);
            }
            std::snprintf(text, sizeof text, "%d%02d", (owners % 1000) / 40 + 1, owners % 40 + 1);
            sqlite3_bind_int64(room, 1, buildingId);
            sqlite3_bind_text(room, 2, text, -1, SQLITE_TRANSIENT);
            ok = ok && sqlite3_step(room) == SQLITE_DONE;
            sqlite3_reset(room);
            std::snprintf(text, sizeof text, "业主%d", owners % 9973);
            sqlite3_bind_int64(owner, 1, sqlite3_last_insert_rowid(db));
            sqlite3_bind_text(owner, 2, text, -1, SQLITE_TRANSIENT);
            ok = ok && sqlite3_step(owner) == SQLITE_DONE;
            sqlite3_reset(owner);
            ownerId = sqlite3_last_insert_rowid(db);
        }
        auto addCharge = [&](const char *orderNumber, const char *month, double amount, const char *invoice) {
            sqlite3_bind_int64(charge, 1, ownerId);
            sqlite3_bind_text(charge, 2, month, -1, SQLITE_STATIC);
            sqlite3_bind_double(charge, 3, amount);
            sqlite3_bind_text(charge, 4, orderNumber, -1, SQLITE_TRANSIENT);
            if (invoice)
                sqlite3_bind_text(charge, 5, invoice, -1, SQLITE_STATIC);
            else
                sqlite3_bind_null(charge, 5);
            ok = ok && sqlite3_step(charge) == SQLITE_DONE;
            sqlite3_reset(charge);
        };
        std::snprintf(order, sizeof order, "%s%010d", office.constData(), i + 1);
        const double amount = 80.0 + (i % 50) * 2.5;
        addCharge(order, "202411", amount, nullptr);
        if (i % 5 == 3)
            addCharge(order, "202412", amount, nullptr);
        if (i % 10 == 7) {
            std::snprintf(order, sizeof order, "%sX%09d", office.constData(), i + 1);
            addCharge(order, "202410", amount, "00012345");
        }
    }
    return endFixture(db, ok, {building, room, owner, charge}, "orders of " + office);
}

// The best hand-written statements we know for the rows each list shows (as bench_windows has them).
const char *const kListHand =
    "SELECT p.ID, p.票据编号, p.核销日期, p.作废日期, p.开票日期, p.收款日期, v.凭证编号, v.交审日期, v.审批日期,"
    " v.审批同意 FROM 票据 p LEFT JOIN 收入凭证 v ON v.凭证编号 = p.收款凭证编号"
    " WHERE p.入库单编号 = ? ORDER BY p.票据编号";
const char *const kDetailsHand =
    "SELECT p.票据编号, p.付款人, p.金额, p.开票日期, p.收款日期, d.职能部门名称, p.收款人, p.退票日期, p.作废日期,"
    " p.核销日期, p.内换日期, v.凭证编号, v.交审日期, v.审批日期, v.审批同意, x.凭证编号, x.交审日期, x.审批日期,"
    " x.审批同意 FROM 票据 p LEFT JOIN 职能部门new d ON d.职能部门编号 = p.开票部门编号"
    " LEFT JOIN 收入凭证 v ON v.凭证编号 = p.收款凭证编号 LEFT JOIN 收入凭证 x ON x.凭证编号 = p.内换凭证编号"
    " WHERE p.入库单编号 = ? ORDER BY p.票据编号";

const char *const kIssueRecordsHand =
    "SELECT 票据领用记录.票据领用记录编号, 票据领用记录.领用日期, 票据领用记录.领用人代号, 职能部门new.职能部门名称,"
    " 员工档案.姓名, 票据领用记录.领用数量, 票据领用记录.领用票面金额合计"
    " FROM 票据领用记录 LEFT JOIN 员工档案 ON 票据领用记录.领用人代号 = 员工档案.工号"
    " INNER JOIN 职能部门new ON 票据领用记录.领用部门代号 = 职能部门new.职能部门编号"
    " WHERE 票据领用记录.管理人ID = ? AND 票据领用记录.领用日期 >= ? AND 票据领用记录.领用日期 < ?"
    " ORDER BY 票据领用记录.票据领用记录编号";
const char *const kWriteOffRecordsHand =
    "SELECT h.核销记录编号, h.核销日期, h.核销部门代号, f.职能部门名称, h.核销人, e.姓名, h.核销数量, h.开票金额"
    " FROM 票据核销记录 h LEFT JOIN 职能部门new f ON h.核销部门代号 = f.职能部门编号"
    " LEFT JOIN 员工档案 e ON h.核销人 = e.工号 WHERE h.管理人ID = ? AND h.核销日期 >= ? AND h.核销日期 < ?"
    " ORDER BY h.核销记录编号";

// The issue window's book list (as bench_windows has it).
const char *const kIssueHand =
    "SELECT b.入库单编号, b.票据类型编号, b.起始编号, b.终止编号, b.入库时间, t.定额, COUNT(p.ID), MIN(p.票据编号),"
    " SUM(p.金额), MIN(LENGTH(p.票据编号)), MAX(LENGTH(p.票据编号)) FROM 票据入库单 b CROSS JOIN 票据 p"
    " LEFT JOIN 票据类型 t ON t.票据类型代号 = b.票据类型编号 AND t.税控 = 0"
    " WHERE p.入库单编号 = b.入库单编号 AND b.状态 = '在库' AND b.管理人ID = ?"
    " AND p.开票部门编号 IS NULL AND p.开票日期 IS NULL AND p.作废日期 IS NULL"
    " AND (t.票据类型代号 IS NOT NULL OR b.票据类型编号 IN (SELECT 编号字 FROM 票据自定义格式))"
    " GROUP BY b.入库单编号 ORDER BY b.入库单编号";

// A hand-written statement on the copy (TimedHandStatement).
double handStatement(const char *sql, const QList<QByteArray> &values, int *rows)
{
    return TimedHandStatement(g_path, sql, values, rows);
}

// The first paint after a refill, as the screen does it: the work the refill left waiting (the view's delayed layout
// and posted events) done, then the view painted into a canvas kept from one paint to the next, as the screen's
// backing store is.
double paintOnce(QWidget &view)
{
    static QImage canvas;
    if (canvas.size() != view.size())
        canvas = QImage(view.size(), QImage::Format_ARGB32_Premultiplied);
    return seconds([&] {
        QCoreApplication::processEvents();
        view.render(&canvas);
    });
}

struct Heap {
    double residentMb = 0;
    double inUseMb = 0; // the C library's heap in use (mallinfo2: small blocks and mapped ones)
};

Heap heapNow()
{
    Heap h;
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (statm.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> f = statm.readAll().split(' ');
        if (f.size() > 1)
            h.residentMb = f[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
    }
    const struct mallinfo2 m = mallinfo2();
    h.inUseMb = double(m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
    return h;
}

// The memory a list of 16 columns takes per row in a grid: the book's bills read through the list reader into a
// grid in one reset (each row's 16 texts, its row number included), the C library's heap in use with the grid
// filled less the heap in use with the grid emptied, by rows. Room the lists before it left kept (KeptRoom.h) is
// counted before and serves the grid: a build whose earlier lists kept more room shows fewer bytes here for the same
// grid (builds whose deferred rows still took room for empty texts showed 264 fewer a row), so the figure compares
// builds only as the first list of a fresh process.
double bytesPerRowOf16Columns(const QByteArray &book, int *rows)
{
    FlexGridModel grid;
    grid.setCols(16);
    grid.setRows(1);
    const double before = heapNow().inUseMb;
    {
        RowReader q(
            session().SharedConnection.database(),
            QStringLiteral("SELECT 票据.票据编号, 票据.入库单编号, 票据.金额, 票据.开票部门编号, 票据.开票日期,"
                           " 票据.收款日期, 票据.付款人, 票据.开票人, 票据.收款人, 票据.作废日期, 票据.核销日期,"
                           " 票据.收款凭证编号, 票据.内换日期, 票据.退票日期, 票据.ID"
                           " FROM 票据 WHERE 票据.入库单编号 = ? ORDER BY 票据.票据编号"));
        q.bind(QString::fromLatin1(book));
        q.exec();
        FillGridRows(grid, ReadGridRows<int>(q, 16, [](const ListRow &row, QString *texts, int &) {
                         texts[0] = SmallNumberText(row.row() + 1);
                         for (int c = 0; c < 15; ++c)
                             texts[c + 1] = row.text(c);
                     }));
    }
    *rows = grid.Rows() - 1;
    const double after = heapNow().inUseMb;
    return *rows > 0 ? (after - before) * 1024.0 * 1024.0 / *rows : 0;
}

struct Sample {
    std::vector<double> refresh, statement, ratio, paint;
    std::vector<double> refreshCpu, statementCpu, cpuRatio; // CPU seconds of each side's whole call
    std::vector<double> scroll;                             // one row down after the first paint, with its paint
    int rows = 0, handRows = 0;
};

void print(const char *what, int size, const Sample &s)
{
    auto med = [](const std::vector<double> &v) { return MedianOf(v) * 1e3; };
    auto lo = [](const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); };
    auto hi = [](const std::vector<double> &v) { return *std::max_element(v.begin(), v.end()); };
    const double ratio = MedianOf(s.ratio);
    std::printf("%-14s %9d | statement %8.1f ms (%.1f-%.1f) | refresh %8.1f ms (%.1f-%.1f) | ratio %.2f (%.2f-%.2f),"
                " %+.1f ms | first paint %6.2f ms (%.2f-%.2f) | rows %d / %d\n",
                what, size, med(s.statement), lo(s.statement) * 1e3, hi(s.statement) * 1e3, med(s.refresh),
                lo(s.refresh) * 1e3, hi(s.refresh) * 1e3, ratio, lo(s.ratio), hi(s.ratio),
                med(s.refresh) - med(s.statement), med(s.paint), lo(s.paint) * 1e3, hi(s.paint) * 1e3, s.rows,
                s.handRows);
    std::printf("%-14s %9d | CPU: statement %8.1f ms | refresh %8.1f ms | ratio %.2f (%.2f-%.2f), %+.1f ms |"
                " scroll step %6.2f ms (%.2f-%.2f)\n",
                what, size, med(s.statementCpu), med(s.refreshCpu), MedianOf(s.cpuRatio), lo(s.cpuRatio),
                hi(s.cpuRatio), med(s.refreshCpu) - med(s.statementCpu), med(s.scroll), lo(s.scroll) * 1e3,
                hi(s.scroll) * 1e3);
    std::fflush(stdout);
}

// The window's run (returning the refresh's seconds and painting after it) and the statement's in turns.
Sample sweep(int rounds, const std::function<double(int *)> &refresh, FlexGridView &view,
             const std::function<double(int *)> &hand)
{
    Sample s;
    for (int i = 0; i < rounds; ++i) {
        double r = 0, h = 0, rc = 0, hc = 0;
        auto window = [&] {
            const double c0 = cpuNow();
            r = refresh(&s.rows);
            rc = cpuNow() - c0;
            s.paint.push_back(paintOnce(view));
            s.scroll.push_back(seconds([&] { view.setTopRow(view.TopRow() + 1); }) + paintOnce(view));
        };
        auto statement = [&] {
            const double c0 = cpuNow();
            h = hand(&s.handRows);
            hc = cpuNow() - c0;
        };
        if (i % 2 == 0) {
            window();
            statement();
        } else {
            statement();
            window();
        }
        s.refresh.push_back(r);
        s.statement.push_back(h);
        s.ratio.push_back(h > 0 ? r / h : 0);
        s.refreshCpu.push_back(rc);
        s.statementCpu.push_back(hc);
        s.cpuRatio.push_back(hc > 0 ? rc / hc : 0);
    }
    return s;
}

int roundsFor(int rounds, int size)
{
    return rounds > 0 ? rounds : (size >= 1000000 ? 5 : size >= 100000 ? 9 : 15);
}

// The bill browser's two lists on the books of each size.
void billBrowser(const std::vector<int> &sizes, int rounds)
{
    FrmBillBrowser w;
    w.resize(1024, 768);
    w.show();
    QApplication::processEvents();

    std::printf("Bill browser on books of each size, paired medians; times in ms with the smallest and largest of the"
                " rounds:\n");
    for (const int size : sizes) {
        const QByteArray book = bookOf(size);
        const int n = roundsFor(rounds, size);
        w.Text1->setText(QString::fromLatin1(book));
        w.Option1[0]->setChecked(true); // 全部
        // A press of the button, timed, and the rows of the list it fills.
        const auto refresh = [](auto press, const FlexGridView &view) {
            return [press, &view](int *rows) {
                const double s = seconds(press);
                *rows = view.grid()->Rows() - view.grid()->FixedRows();
                return s;
            };
        };
        const Sample list = sweep(n, refresh([&w] { w.Command2_Click(); }, *w.MSFlexGrid3), *w.MSFlexGrid3,
                                  [&](int *rows) { return handStatement(kListHand, {book}, rows); });
        print("bill list", size, list);
        // The same list once more: the process must not grow.
        const Heap listBefore = heapNow();
        w.Command2_Click();
        const Heap listAfter = heapNow();
        const Sample details = sweep(n, refresh([&w] { w.Command3_Click(); }, *w.MSFlexGrid2), *w.MSFlexGrid2,
                                     [&](int *rows) { return handStatement(kDetailsHand, {book}, rows); });
        print("detailed list", size, details);
        const Heap detailsBefore = heapNow();
        w.Command3_Click();
        const Heap detailsAfter = heapNow();
        std::printf(
            "%-14s %9d | the same list once more: bill list resident %.1f -> %.1f MB, heap in use %.1f -> %.1f MB;"
            " detailed list resident %.1f -> %.1f MB, heap in use %.1f -> %.1f MB\n",
            "memory", size, listBefore.residentMb, listAfter.residentMb, listBefore.inUseMb, listAfter.inUseMb,
            detailsBefore.residentMb, detailsAfter.residentMb, detailsBefore.inUseMb, detailsAfter.inUseMb);
        w.Command4_Click();
        int rows16 = 0;
        const double perRow = bytesPerRowOf16Columns(book, &rows16);
        std::printf("%-14s %9d | a list of 16 columns in a grid: %.0f bytes per row (%d rows)\n", "memory", size,
                    perRow, rows16);
        std::fflush(stdout);
    }
}

// The daily receipts report of office 01 over the year of each size's lines, every fee item, method and cashier,
// against the hand-written statement that reads the charges through their payment days (ReportBaselines.h; the
// shorter way here, the year's own charges being fewer than all the charges without bill).
void dailyReceipts(const std::vector<int> &sizes, int rounds)
{
    session().ProjectAuditRight = true; // every office in the pick list, as bench_reports has it
    FrmDailyReceipts w;
    w.resize(1024, 768);
    w.Form_Load();
    w.show();
    for (int i = 0; i < w.Combo1->count(); ++i)
        if (w.Combo1->itemText(i).section(QLatin1Char(' '), 0, 0) == ReportBaselines::kOffice)
            w.Combo1->setCurrentIndex(i);
    w.Check2->setChecked(true);
    w.Check2_Click();
    QApplication::processEvents();

    std::printf("Daily receipts report of office 01 over a year of each size's lines, every fee item, paired medians;"
                " times in ms with the smallest and largest of the rounds (rows: the window's, less the 合计 row /"
                " the statement's):\n");
    for (size_t i = 0; i < sizes.size(); ++i) {
        const int size = sizes[i];
        const QDate first(receiptsYearOf(i), 1, 1);
        w.DTPicker1->setDate(first);
        w.DTPicker2->setDate(first.addYears(1).addDays(-1));
        const DailyReceiptsFilter f = w.currentFilter();
        const QByteArray sql =
            ReportBaselines::dailyReceiptsSql(int(f.itemCodes.size()), ReportBaselines::Charges::ByDays).toUtf8();
        QList<QByteArray> values;
        for (const QString &v : ReportBaselines::dailyReceiptsValues(f.officeCode, f.firstDay, f.lastDay, f.itemCodes))
            values << v.toUtf8();
        auto refresh = [&](int *rows) {
            const double s = seconds([&] { w.Command1_Click(0); });
            const FlexGridModel &g = *w.MSFlexGrid1->grid();
            *rows = std::max(0, g.Rows() - g.FixedRows() - 1);
            return s;
        };
        const Sample report = sweep(roundsFor(rounds, size), refresh, *w.MSFlexGrid1,
                                    [&](int *rows) { return handStatement(sql.constData(), values, rows); });
        print("daily receipts", size, report);
        const Heap before = heapNow();
        int rows = 0;
        refresh(&rows);
        const Heap after = heapNow();
        std::printf("%-14s %9d | the same report once more: resident %.1f -> %.1f MB, heap in use %.1f -> %.1f MB\n",
                    "memory", size, before.residentMb, after.residentMb, before.inUseMb, after.inUseMb);
        std::fflush(stdout);
    }
}

// The issue records (票据领用记录) and write-off records (票据核销记录) of group 1 over the year of each size's rows.
void records(const std::vector<int> &sizes, int rounds)
{
    FrmIssueRecords issues;
    issues.set管理人ID(1);
    issues.resize(1024, 768);
    issues.Form_Load();
    issues.show();
    FrmWriteOffRecords writeOffs;
    writeOffs.set管理人ID(1);
    writeOffs.resize(1024, 768);
    writeOffs.Form_Load();
    writeOffs.show();
    QApplication::processEvents();

    std::printf("Issue and write-off records of group 1 over a year of each size's records, paired medians; times in ms"
                " with the smallest and largest of the rounds:\n");
    for (size_t i = 0; i < sizes.size(); ++i) {
        const int size = sizes[i];
        const int n = roundsFor(rounds, size);
        const QDate first(recordsYearOf(i), 1, 1);
        const QList<QByteArray> values{"1", first.toString(u"yyyy-MM-dd 00:00:00").toUtf8(),
                                       first.addYears(1).toString(u"yyyy-MM-dd 00:00:00").toUtf8()};
        issues.DTPicker1[0]->setDate(first);
        issues.DTPicker1[1]->setDate(first.addYears(1).addDays(-1));
        writeOffs.Text1[0]->setDate(first);
        writeOffs.Text1[1]->setDate(first.addYears(1).addDays(-1));
        const auto refresh = [](auto press, const FlexGridView &view) {
            return [press, &view](int *rows) {
                const double s = seconds(press);
                *rows = view.grid()->Rows() - view.grid()->FixedRows();
                return s;
            };
        };
        const Sample issued =
            sweep(n, refresh([&] { issues.Command1_Click(); }, *issues.MSFlexGrid1), *issues.MSFlexGrid1,
                  [&](int *rows) { return handStatement(kIssueRecordsHand, values, rows); });
        print("issue records", size, issued);
        if (i == 0)
            savePicture(issues, QStringLiteral("issuerecords"));
        const Sample writtenOff =
            sweep(n, refresh([&] { writeOffs.Command1_Click(); }, *writeOffs.MSFlexGrid1), *writeOffs.MSFlexGrid1,
                  [&](int *rows) { return handStatement(kWriteOffRecordsHand, values, rows); });
        print("write-off recs", size, writtenOff);
        if (i == 0)
            savePicture(writeOffs, QStringLiteral("writeoffrecords"));
        const Heap before = heapNow();
        writeOffs.Command1_Click();
        const Heap after = heapNow();
        std::printf("%-14s %9d | the same write-off records once more: resident %.1f -> %.1f MB, heap in use %.1f ->"
                    " %.1f MB\n",
                    "memory", size, before.residentMb, after.residentMb, before.inUseMb, after.inUseMb);
        std::fflush(stdout);
    }
}

// The issue window's book list (票据领用's 发票本列表, every type) of a group with that many in-stock books of that
// many bills each.
void issueBooks(const std::vector<int> &sizes, int rounds, int billsPerBook)
{
    FrmBillIssue w;
    w.resize(1024, 768);
    w.Form_Load();
    w.show();
    auto *groups = w.findChild<QComboBox *>(QStringLiteral("Combo4"));
    auto *view = w.findChild<FlexGridView *>(QStringLiteral("MSFlexGrid1"));
    QApplication::processEvents();
    std::printf("Issue window's book list of a group with each size's in-stock books of %d bills, paired medians;"
                " times in ms with the smallest and largest of the rounds:\n",
                billsPerBook);
    for (size_t i = 0; i < sizes.size(); ++i) {
        const int size = sizes[i];
        const qint64 group = issueGroupOf(i, billsPerBook);
        groups->setCurrentIndex(groups->findData(group));
        if (groups->currentData().toLongLong() != group) {
            std::fprintf(stderr, "no group %lld in the issue window\n", static_cast<long long>(group));
            return;
        }
        w.Combo4_Click();
        const auto refresh = [&](int *rows) {
            const double s = seconds([&] { w.发票本列表(); });
            *rows = view->grid()->Rows() - view->grid()->FixedRows();
            return s;
        };
        const Sample books = sweep(roundsFor(rounds, size), refresh, *view, [&](int *rows) {
            return handStatement(kIssueHand, {QByteArray::number(group)}, rows);
        });
        print("issue books", size, books);
        if (i == 0)
            savePicture(w, QStringLiteral("issue%1").arg(billsPerBook));
        const Heap before = heapNow();
        w.发票本列表();
        const Heap after = heapNow();
        std::printf("%-14s %9d | the same book list once more: resident %.1f -> %.1f MB, heap in use %.1f -> %.1f MB\n",
                    "memory", size, before.residentMb, after.residentMb, before.inUseMb, after.inUseMb);
        std::fflush(stdout);
    }
}

// The write-off window's book list (票据核销, 已使用完 ticked) of group 1's department of each size.
void writeOffBooks(const std::vector<int> &sizes, int rounds)
{
    FrmWriteOff w;
    w.resize(1024, 768);
    w.Form_Load();
    w.show();
    if (w.Combo3->findData(1) < 0) // the user's post without the write-off right in group 1
        w.Combo3->addItem(QStringLiteral("组1"), 1);
    w.Combo3->setCurrentIndex(w.Combo3->findData(1));
    w.Combo3_Click();
    w.Check4->setChecked(true);
    QApplication::processEvents();
    std::printf("Write-off window's book list of a department with each size's issued books (已使用完), paired medians;"
                " times in ms with the smallest and largest of the rounds:\n");
    for (size_t i = 0; i < sizes.size(); ++i) {
        const int size = sizes[i];
        const QByteArray department = writeOffDepartmentOf(i);
        QTreeWidgetItem *node = nullptr;
        for (int k = 0; k < w.TreeView1->topLevelItemCount(); ++k)
            if (w.TreeView1->topLevelItem(k)->text(0).startsWith(QString::fromLatin1(department) + u' '))
                node = w.TreeView1->topLevelItem(k);
        if (!node) {
            std::fprintf(stderr, "no department %s in group 1\n", department.constData());
            return;
        }
        w.TreeView1->setCurrentItem(node);
        const auto refresh = [&](int *rows) {
            const double s = seconds([&] { w.Command8_Click(); });
            *rows = w.MSFlexGrid1->grid()->Rows() - w.MSFlexGrid1->grid()->FixedRows();
            return s;
        };
        const QByteArray sql = WindowBaselines::writeOffSql(true);
        const Sample books = sweep(roundsFor(rounds, size), refresh, *w.MSFlexGrid1, [&](int *rows) {
            return handStatement(sql.constData(), {department, WindowBaselines::kGroup}, rows);
        });
        print("write-off books", size, books);
        if (i == 0)
            savePicture(w, QStringLiteral("writeoff"));
        const Heap before = heapNow();
        w.Command8_Click();
        const Heap after = heapNow();
        std::printf("%-14s %9d | the same book list once more: resident %.1f -> %.1f MB, heap in use %.1f -> %.1f MB\n",
                    "memory", size, before.residentMb, after.residentMb, before.inUseMb, after.inUseMb);
        std::fflush(stdout);
    }
}

// The receivables report (应收帐销帐情况) of every building of the office of each size, fee item 01, three months.
void receivables(const std::vector<int> &sizes, int rounds)
{
    session().ProjectAuditRight = true; // every office in the pick list, as bench_reports has it
    FrmReceivables w;
    w.resize(1024, 768);
    w.Form_Load();
    w.show();
    for (QTreeWidgetItemIterator it(w.TreeView2); *it; ++it) {
        const QString key = (*it)->data(0, Qt::UserRole).toString();
        if (key.startsWith(QLatin1Char('X')))
            (*it)->setCheckState(0, key.mid(1) == QLatin1String(kReceivablesItem) ? Qt::Checked : Qt::Unchecked);
    }
    w.Text1->setText(QString::fromLatin1(kReceivablesFirstMonth));
    w.Text3->setText(QString::fromLatin1(kReceivablesLastMonth));
    QApplication::processEvents();
    std::printf("Receivables report of every building of an office with each size's owners, fee item 01, %s to %s,"
                " paired medians; times in ms with the smallest and largest of the rounds (rows: the window's, less"
                " the two total rows / the owners statement's):\n",
                kReceivablesFirstMonth, kReceivablesLastMonth);
    for (size_t i = 0; i < sizes.size(); ++i) {
        const int size = sizes[i];
        const QString office = QString::fromLatin1(receivablesOfficeOf(i));
        int index = -1;
        for (int k = 0; k < w.Combo1->count(); ++k)
            if (w.Combo1->itemText(k).section(QLatin1Char(' '), 0, 0) == office)
                index = k;
        if (index < 0) {
            std::fprintf(stderr, "no office %s in the receivables window\n", qPrintable(office));
            return;
        }
        w.Combo1->setCurrentIndex(index);
        w.Combo1_Click();
        w.Check3->setChecked(true);
        w.Check3_Click();
        const ReceivablesConditions c = w.currentConditions();
        QList<QByteArray> buildings;
        for (const qint64 id : c.buildingIds)
            buildings << QByteArray::number(id);
        const QByteArray ownersSql = ReportBaselines::receivablesOwnersSql(int(buildings.size())).toUtf8();
        const QByteArray sumsSql = ReportBaselines::receivablesSumsSql(int(buildings.size()), 1).toUtf8();
        const QList<QByteArray> sumValues =
            buildings + QList<QByteArray>{kReceivablesItem, kReceivablesFirstMonth, kReceivablesLastMonth};
        const auto refresh = [&](int *rows) {
            const double s = seconds([&] { w.Command3D3_Click(); });
            *rows = std::max(0, w.Grid1->grid()->Rows() - 3);
            return s;
        };
        const Sample report = sweep(roundsFor(rounds, size), refresh, *w.Grid1, [&](int *rows) {
            int sums = 0;
            return handStatement(ownersSql.constData(), buildings, rows)
                   + handStatement(sumsSql.constData(), sumValues, &sums);
        });
        print("receivables", size, report);
        if (i == 0)
            savePicture(w, QStringLiteral("receivables"));
        const Heap before = heapNow();
        w.Command3D3_Click();
        const Heap after = heapNow();
        std::printf("%-14s %9d | the same report once more: resident %.1f -> %.1f MB, heap in use %.1f -> %.1f MB\n",
                    "memory", size, before.residentMb, after.residentMb, before.inUseMb, after.inUseMb);
        std::fflush(stdout);
    }
}

// The stock-in window's book list (票据入库's 查询确定, type PJ01, sorted by book number) of a group with that many
// books, against the hand-written statement bench_windows measures it by (WindowBaselines.h).
void stockInBooks(const std::vector<int> &sizes, int rounds)
{
    FrmBillStockIn w;
    w.resize(1024, 768);
    w.Form_Load();
    w.show();
    QApplication::processEvents();
    std::printf("Stock-in window's book list of a group with each size's PJ01 books, paired medians; times in ms with"
                " the smallest and largest of the rounds:\n");
    for (size_t i = 0; i < sizes.size(); ++i) {
        const int size = sizes[i];
        const qint64 group = stockInGroupOf(i);
        w.Combo4->setCurrentIndex(w.Combo4->findData(group));
        if (w.Combo4->currentData().toLongLong() != group) {
            std::fprintf(stderr, "no group %lld in the stock-in window\n", static_cast<long long>(group));
            return;
        }
        w.Combo4_Click();
        const int node = int(w.TypeNodeCodes.indexOf(QStringLiteral("PJ01")));
        if (node <= 0) {
            std::fprintf(stderr, "no PJ01 in group %lld\n", static_cast<long long>(group));
            return;
        }
        w.TreeView1->setCurrentItem(w.TreeView1->topLevelItem(node - 1));
        w.TreeView1->topLevelItem(node - 1)->setSelected(true);
        w.TreeView1_NodeClick(w.TreeView1->topLevelItem(node - 1));
        const auto refresh = [&](int *rows) {
            const double s = seconds([&] { w.Command6_Click(); });
            *rows = w.grid()->Rows() - w.grid()->FixedRows();
            return s;
        };
        const Sample books = sweep(roundsFor(rounds, size), refresh, *w.MSFlexGrid1, [&](int *rows) {
            return handStatement(WindowBaselines::kStockIn, {WindowBaselines::kStockInType, QByteArray::number(group)},
                                 rows);
        });
        print("stock-in books", size, books);
        if (i == 0)
            savePicture(w, QStringLiteral("stockin"));
        const Heap before = heapNow();
        w.Command6_Click();
        const Heap after = heapNow();
        std::printf("%-14s %9d | the same book list once more: resident %.1f -> %.1f MB, heap in use %.1f -> %.1f MB\n",
                    "memory", size, before.residentMb, after.residentMb, before.inUseMb, after.inUseMb);
        std::fflush(stdout);
    }
}

// The online invoicing window's order list (线上收费开票处理, the office chosen) of an office with that many open
// orders, against the hand-written statement bench_windows measures it by (WindowBaselines.h).
void onlineOrders(const std::vector<int> &sizes, int rounds)
{
    session().ProjectAuditRight = true; // every office in the pick list, as bench_windows has it
    FrmOnlineInvoicing w;
    w.resize(1024, 768);
    w.Form_Load();
    w.show();
    auto *view = w.findChild<FlexGridView *>(QStringLiteral("MSFlexGrid1"));
    QApplication::processEvents();
    std::printf("Online invoicing's order list of an office with each size's open orders, paired medians; times in ms"
                " with the smallest and largest of the rounds:\n");
    for (size_t i = 0; i < sizes.size(); ++i) {
        const int size = sizes[i];
        const QByteArray office = ordersOfficeOf(i);
        int index = -1;
        for (int k = 0; k < w.Combo1->count() && index < 0; ++k)
            if (ChosenOfficeCode(w.Combo1->itemText(k)) == QLatin1String(office))
                index = k;
        if (index < 0 || !view) {
            std::fprintf(stderr, "no office %s in the online invoicing window\n", office.constData());
            return;
        }
        const auto refresh = [&](int *rows) {
            const double s = seconds([&] {
                w.Combo1->setCurrentIndex(index);
                w.Combo1_Click();
            });
            *rows = view->grid()->Rows() - view->grid()->FixedRows();
            return s;
        };
        const Sample orders = sweep(roundsFor(rounds, size), refresh, *view, [&](int *rows) {
            return handStatement(WindowBaselines::kOnlineOrders, {office}, rows);
        });
        print("online orders", size, orders);
        if (i == 0)
            savePicture(w, QStringLiteral("onlineorders"));
        const Heap before = heapNow();
        int rows = 0;
        refresh(&rows);
        const Heap after = heapNow();
        std::printf(
            "%-14s %9d | the same order list once more: resident %.1f -> %.1f MB, heap in use %.1f -> %.1f MB\n",
            "memory", size, before.residentMb, after.residentMb, before.inUseMb, after.inUseMb);
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QString source = qEnvironmentVariable("BILLS_BIGDB");
    std::vector<int> sizes{1000, 10000, 100000, 1000000};
    int rounds = 0; // 0: by size
    bool browser = true, daily = true, recordLists = true, issue = true, issue50 = false, writeOff = true,
         receivable = true;
    bool stockIn = true, orders = true;
    bool usage = false;
    for (int i = 1; i < argc; ++i) {
        if (qstrncmp(argv[i], "--db=", 5) == 0) {
            source = QString::fromLocal8Bit(argv[i] + 5);
        } else if (qstrncmp(argv[i], "--pictures=", 11) == 0) {
            g_pictures = QString::fromLocal8Bit(argv[i] + 11);
        } else if (qstrncmp(argv[i], "--rounds=", 9) == 0) {
            rounds = std::max(1, std::atoi(argv[i] + 9));
        } else if (qstrncmp(argv[i], "--sizes=", 8) == 0) {
            sizes.clear();
            for (const QByteArray &n : QByteArray(argv[i] + 8).split(','))
                if (n.toInt() > 0)
                    sizes.push_back(n.toInt());
        } else if (qstrncmp(argv[i], "--lists=", 8) == 0) {
            browser = daily = recordLists = issue = writeOff = receivable = stockIn = orders = false;
            for (const QByteArray &list : QByteArray(argv[i] + 8).split(',')) {
                if (list == "browser")
                    browser = true;
                else if (list == "daily")
                    daily = true;
                else if (list == "records")
                    recordLists = true;
                else if (list == "issue")
                    issue = true;
                else if (list == "issue50")
                    issue50 = true;
                else if (list == "writeoff")
                    writeOff = true;
                else if (list == "receivables")
                    receivable = true;
                else if (list == "stockin")
                    stockIn = true;
                else if (list == "orders")
                    orders = true;
                else
                    usage = true;
            }
        }
    }
    if (usage
        || (!browser && !daily && !recordLists && !issue && !issue50 && !writeOff && !receivable && !stockIn && !orders)
        || source.isEmpty() || !QFileInfo(source).isFile() || sizes.empty()) {
        std::fprintf(stderr, "usage: bench_rowsweep --db=FILE"
                             " [--lists=browser,daily,records,issue,issue50,writeoff,receivables,stockin,orders]"
                             " [--sizes=1000,10000,100000,1000000] [--rounds=N] [--pictures=DIR]\n  FILE made by"
                             " python3 ../shared/bigdb/gen_bigdb.py --schema src/common/schema/schema.sql --out FILE"
                             " --scale large\n");
        return 2;
    }
    QTemporaryDir work;
    g_path = work.filePath(QStringLiteral("sweep.db"));
    std::printf("Copying %s and adding the rows of the lists...\n", qPrintable(source));
    std::fflush(stdout);
    const double added = seconds([&] {
        // Each list's rows, size by size.
        using Adder = std::function<bool(sqlite3 *, int size, size_t index)>;
        std::vector<Adder> adders;
        if (issue)
            adders.push_back([](sqlite3 *db, int n, size_t i) { return addIssueBooks(db, n, issueGroupOf(i, 1), 1); });
        if (issue50)
            adders.push_back(
                [](sqlite3 *db, int n, size_t i) { return addIssueBooks(db, n, issueGroupOf(i, 50), 50); });
        if (writeOff)
            adders.push_back(
                [](sqlite3 *db, int n, size_t i) { return addWriteOffBooks(db, n, writeOffDepartmentOf(i)); });
        if (receivable)
            adders.push_back(
                [](sqlite3 *db, int n, size_t i) { return addReceivablesOffice(db, n, receivablesOfficeOf(i)); });
        if (stockIn)
            adders.push_back([](sqlite3 *db, int n, size_t i) { return addStockInBooks(db, n, stockInGroupOf(i)); });
        if (orders)
            adders.push_back([](sqlite3 *db, int n, size_t i) { return addOrdersOffice(db, n, ordersOfficeOf(i)); });
        bool ok = QFile::copy(source, g_path) && (!browser || addBooks(sizes)) && (!daily || addAllReceipts(sizes))
                  && (!recordLists || addAllRecords(sizes));
        for (const Adder &add : adders)
            ok = ok && addEachSize(sizes, add);
        if (!ok)
            g_path.clear();
    });
    if (g_path.isEmpty()) {
        std::fprintf(stderr, "cannot prepare the copy\n");
        return 2;
    }
    std::printf("  done in %.1f s\n", added);

    QTemporaryDir settings;
    if (!OpenBenchSession(g_path, settings.path()))
        return 2;
    if (browser)
        billBrowser(sizes, rounds);
    if (daily)
        dailyReceipts(sizes, rounds);
    if (recordLists)
        records(sizes, rounds);
    if (issue)
        issueBooks(sizes, rounds, 1);
    if (issue50)
        issueBooks(sizes, rounds, 50);
    if (writeOff)
        writeOffBooks(sizes, rounds);
    if (receivable)
        receivables(sizes, rounds);
    if (stockIn)
        stockInBooks(sizes, rounds);
    if (orders)
        onlineOrders(sizes, rounds);
    return 0;
}
