// What memory a large list leaves behind, and what opening and closing a window leaves behind, on a copy of a
// database made by the generator (../shared/bigdb/gen_bigdb.py, large scale):
// - large lists: the process's resident size and the C library's heap in use before a window opens, with its large
//   list shown (the same list shown three times), and once the window is closed: the bill browser's bill list and
//   detailed list on a book of --rows bills, the issue window's book list on --rows in-stock books of group 1 (each
//   of one bill), both added to the copy;
// - cycles: each window opened, loaded, shown and closed --cycles times after a few cycles to warm up, and the heap in
//   use it leaves per cycle (mallinfo2: the small blocks and the mapped ones), with the time a close takes.
//
//   bench_memory --db=FILE [--rows=1000000] [--cycles=100] [--only=lists|cycles]
//
// The times a close takes include the heap handed back to the system.

#include "BenchSession.h"
#include "BenchSupport.h"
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
#include "Session.h"
#include "WorkingWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <malloc.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

double seconds(const std::function<void()> &f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct Memory {
    double residentMb = 0;
    double heapMb = 0; // in use: small blocks and mapped ones
    qint64 heapBytes = 0;
};

Memory memoryNow()
{
    Memory m;
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (statm.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> f = statm.readAll().split(' ');
        if (f.size() > 1)
            m.residentMb = f[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
    }
    const struct mallinfo2 h = mallinfo2();
    m.heapBytes = qint64(h.uordblks + h.hblkhd);
    m.heapMb = double(m.heapBytes) / (1024.0 * 1024.0);
    return m;
}

void printMemory(const char *what, const Memory &m)
{
    std::printf("  %-34s resident %7.1f MB, heap in use %7.1f MB\n", what, m.residentMb, m.heapMb);
    std::fflush(stdout);
}

// Closes the window as the user does (its frame deletes it) and lets the event loop delete it.
double closeWindow(QWidget *w)
{
    QPointer<QWidget> alive = w;
    w->setAttribute(Qt::WA_DeleteOnClose);
    return seconds([&] {
        w->close();
        while (alive) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents(); // what the window's going left for the event loop
    });
}

bool addRows(const QString &path, int rows)
{
    sqlite3 *db = OpenRawConnection(path, kRawWriteFlags);
    bool ok = ExecRaw(db, "BEGIN");
    // A book of `rows` bills for the bill browser, every other one used.
    sqlite3_stmt *st =
        PrepareRaw(db, "INSERT INTO 票据入库单 (入库单编号, 管理人ID, 票据类型编号, 份数, 起始编号,"
                       " 终止编号, 入库时间, 状态) VALUES (?, 1, 'PJ01', ?, ?, ?, '2024-01-01 00:00:00', ?)");
    char book[32], first[16], last[16];
    const auto addBook = [&](const char *number, int bills, const char *state) {
        std::snprintf(first, sizeof first, "%08d", 1);
        std::snprintf(last, sizeof last, "%08d", bills);
        sqlite3_bind_text(st, 1, number, -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(st, 2, bills);
        sqlite3_bind_text(st, 3, first, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 4, last, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 5, state, -1, SQLITE_STATIC);
        ok = ok && sqlite3_step(st) == SQLITE_DONE;
        sqlite3_reset(st);
    };
    sqlite3_stmt *bill = PrepareRaw(db, "INSERT INTO 票据 (入库单编号, 票据编号, 金额, 付款人, 开票日期, 收款日期,"
                                        " 开票部门编号, 收款人) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    char number[16], payer[32];
    const auto addBill = [&](const char *bookNumber, int i, bool used) {
        std::snprintf(number, sizeof number, "%08d", i);
        std::snprintf(payer, sizeof payer, "业主%d", i % 997);
        sqlite3_bind_text(bill, 1, bookNumber, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(bill, 2, number, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(bill, 3, used ? "120.0000" : "0", -1, SQLITE_STATIC);
        for (int c = 4; c <= 8; ++c)
            sqlite3_bind_null(bill, c);
        if (used) {
            sqlite3_bind_text(bill, 4, payer, -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(bill, 5, "2024-11-05 00:00:00", -1, SQLITE_STATIC);
            sqlite3_bind_text(bill, 6, "2024-11-05 00:00:00", -1, SQLITE_STATIC);
            sqlite3_bind_text(bill, 7, "D101", -1, SQLITE_STATIC);
            sqlite3_bind_text(bill, 8, "张三", -1, SQLITE_STATIC);
        }
        ok = ok && sqlite3_step(bill) == SQLITE_DONE;
        sqlite3_reset(bill);
    };
    addBook("MEMORY-BOOK", rows, "领用");
    for (int i = 1; i <= rows && ok; ++i)
        addBill("MEMORY-BOOK", i, i % 2 == 0);
    // `rows` in-stock books of group 1, each of one blank bill, for the issue window.
    for (int i = 1; i <= rows && ok; ++i) {
        std::snprintf(book, sizeof book, "M%09d", i);
        addBook(book, 1, "在库");
        addBill(book, 1, false);
    }
    sqlite3_finalize(st);
    sqlite3_finalize(bill);
    ok = ok && ExecRaw(db, "COMMIT");
    sqlite3_close(db);
    return ok;
}

void largeLists(int rows)
{
    std::printf("Large lists (%d rows):\n", rows);
    {
        const Memory before = memoryNow();
        auto *w = new FrmBillBrowser;
        w->resize(1024, 768);
        w->show();
        QApplication::processEvents();
        printMemory("bill browser, before", before);
        w->Text1->setText(QStringLiteral("MEMORY-BOOK"));
        for (int i = 1; i <= 3; ++i) {
            w->Command2_Click();
            QApplication::processEvents();
            printMemory(qPrintable(QStringLiteral("  bill list, shown %1 times").arg(i)), memoryNow());
        }
        for (int i = 1; i <= 3; ++i) {
            w->Command3_Click();
            QApplication::processEvents();
            printMemory(qPrintable(QStringLiteral("  detailed list, shown %1 times").arg(i)), memoryNow());
        }
        const double s = closeWindow(w);
        printMemory(qPrintable(QStringLiteral("  closed (%1 ms)").arg(s * 1e3, 0, 'f', 1)), memoryNow());
    }
    {
        const Memory before = memoryNow();
        auto *w = new FrmBillIssue;
        w->resize(1024, 768);
        w->Form_Load();
        w->show();
        QApplication::processEvents();
        printMemory("issue window, before", before);
        auto *groups = w->findChild<QComboBox *>(QStringLiteral("Combo4"));
        groups->setCurrentIndex(groups->findData(1));
        for (int i = 1; i <= 3; ++i) {
            w->Combo4_Click();
            w->发票本列表();
            QApplication::processEvents();
            printMemory(
                qPrintable(
                    QStringLiteral("  book list, shown %1 times (%2 books)").arg(i).arg(w->lists().books().size())),
                memoryNow());
        }
        const double s = closeWindow(w);
        printMemory(qPrintable(QStringLiteral("  closed (%1 ms)").arg(s * 1e3, 0, 'f', 1)), memoryNow());
    }
}

void cycles(int count)
{
    struct Window {
        const char *name;
        std::function<QWidget *()> make;
    };
    const Window windows[] = {
        {"收款日报表", [] { return new FrmDailyReceipts; }},
        {"租金收缴情况", [] { return new FrmReceivables; }},
        {"票据入库", [] { return new FrmBillStockIn; }},
        {"票据领用", [] { return new FrmBillIssue; }},
        {"票据领用记录", [] { return new FrmIssueRecords; }},
        {"票据核销", [] { return new FrmWriteOff; }},
        {"票据核销记录", [] { return new FrmWriteOffRecords; }},
        {"线上收费开票处理", [] { return new FrmOnlineInvoicing; }},
        {"票据详细", [] { return new FrmBillBrowser; }},
    };
    std::printf("Each window opened and closed %d times (after 5 to warm up): heap in use left per cycle\n", count);
    for (const Window &win : windows) {
        std::vector<double> closes;
        const auto cycle = [&] {
            QWidget *w = win.make();
            w->resize(1024, 768);
            if (auto *working = qobject_cast<WorkingWindow *>(w))
                working->Form_Load();
            w->show();
            QApplication::processEvents();
            closes.push_back(closeWindow(w));
        };
        for (int i = 0; i < 5; ++i)
            cycle();
        closes.clear();
        const Memory before = memoryNow();
        for (int i = 0; i < count; ++i)
            cycle();
        const Memory after = memoryNow();
        std::printf("  %+8.0f bytes per cycle (heap %.2f -> %.2f MB, resident %.1f -> %.1f MB), close %.2f ms (median):"
                    " %s\n",
                    double(after.heapBytes - before.heapBytes) / count, before.heapMb, after.heapMb, before.residentMb,
                    after.residentMb, MedianOf(closes) * 1e3, win.name);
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
    int rows = 1000000;
    int count = 100;
    QString only;
    for (int i = 1; i < argc; ++i) {
        if (qstrncmp(argv[i], "--db=", 5) == 0)
            source = QString::fromLocal8Bit(argv[i] + 5);
        else if (qstrncmp(argv[i], "--rows=", 7) == 0)
            rows = std::max(1, std::atoi(argv[i] + 7));
        else if (qstrncmp(argv[i], "--cycles=", 9) == 0)
            count = std::max(1, std::atoi(argv[i] + 9));
        else if (qstrncmp(argv[i], "--only=", 7) == 0)
            only = QString::fromLocal8Bit(argv[i] + 7);
    }
    if (source.isEmpty() || !QFileInfo(source).isFile()) {
        std::fprintf(stderr, "usage: bench_memory --db=FILE [--rows=1000000] [--cycles=100] [--only=lists|cycles]\n"
                             "  FILE made by python3 ../shared/bigdb/gen_bigdb.py --schema src/common/schema/schema.sql"
                             " --out FILE --scale large\n");
        return 2;
    }
    const bool lists = only.isEmpty() || only == QLatin1String("lists");
    QTemporaryDir work;
    const QString path = work.filePath(QStringLiteral("memory.db"));
    if (!QFile::copy(source, path) || (lists && !addRows(path, rows))) {
        std::fprintf(stderr, "cannot prepare the copy\n");
        return 2;
    }
    QTemporaryDir settings;
    if (!OpenBenchSession(path, settings.path()))
        return 2;
    session().ProjectAuditRight = true;
    if (lists)
        largeLists(rows);
    if (only.isEmpty() || only == QLatin1String("cycles"))
        cycles(count);
    return 0;
}
