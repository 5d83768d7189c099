// The Excel export of a large grid (100,000 rows of 16 columns): into a new file, into an existing workbook that
// already holds a sheet of the same size (the export's sheet added beside it), and into that workbook's sheet of
// the same name (cleared and written over). Each export runs in a process of its own, so that its time and its
// peak memory are its own; the run prints the median times, the ratios against the new file and the peak memory
// of each.

#include "FlexGrid.h"
#include "XlsxExport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kRows = 100000;
constexpr int kCols = 16;
constexpr int kRuns = 3;

FlexGridModel &bigGrid()
{
    static FlexGridModel *grid = [] {
        auto *g = new FlexGridModel;
        static const char *const names[] = {"保洁服务费", "绿化养护费", "车位管理费", "水费", "电费", "公摊费"};
        QList<QString> texts;
        texts.reserve(qsizetype(kRows) * kCols);
        for (int c = 0; c < kCols; ++c)
            texts << QStringLiteral("列%1").arg(c + 1);
        for (int r = 1; r < kRows; ++r) {
            texts << QStringLiteral("%1").arg(r, 8, 10, QLatin1Char('0'));                 // bill number
            texts << QStringLiteral("2019-%1").arg(r % 9999 + 1, 8, 10, QLatin1Char('0')); // book number
            texts << QString::fromUtf8(names[r % 6]);
            texts << QString::number(r % 1000 + 0.25 * (r % 4), 'f', 2); // amount
            texts << QStringLiteral("2019-03-%1").arg(r % 28 + 1, 2, 10, QLatin1Char('0'));
            texts << QStringLiteral("张三%1").arg(r % 50);
            texts << (r % 7 == 0 ? QStringLiteral("已作废") : QStringLiteral("已使用"));
            texts << QString::number(r % 12 + 1);
            for (int c = 8; c < kCols; ++c)
                texts << (c % 2 ? QStringLiteral("物业管理处%1号楼").arg(r % 30) : QString::number(r * 3 + c));
        }
        g->setContents(kRows, kCols, texts);
        g->setFixedRows(1);
        g->setFixedCols(0);
        for (int c = 0; c < kCols; ++c)
            g->setColWidth(c, 1200);
        return g;
    }();
    return *grid;
}

GridExportWorkbookRequest request(const QString &file, const QString &sheet)
{
    GridExportWorkbookRequest r;
    r.fileName = file;
    r.sheetName = sheet;
    r.title = sheet;
    r.printDate = QDate(2019, 3, 5);
    for (int c = 0; c < kCols; ++c)
        r.columns << c;
    return r;
}

long residentKilobytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

struct Run {
    double ms = -1;
    long peakKb = 0;  // peak resident size of the process
    long startKb = 0; // resident size before the export, with the grid built
};

// One export in a process of its own (this program, started again), so that the time and the peak memory are the
// export's alone: the child builds the grid, exports and prints its figures.
Run exportInChild(const QString &file, const QString &sheet)
{
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--one"), file, sheet});
    Run run;
    if (!p.waitForFinished(600000) || p.exitCode() != 0) {
        std::fprintf(stderr, "%s\n", p.readAllStandardError().constData());
        return run;
    }
    const QList<QByteArray> f = p.readAllStandardOutput().trimmed().split(' ');
    if (f.size() == 3) {
        run.ms = f[0].toDouble();
        run.peakKb = f[1].toLong();
        run.startKb = f[2].toLong();
    }
    return run;
}

int exportOnce(const QString &file, const QString &sheet)
{
    bigGrid();
    const long start = residentKilobytes();
    QElapsedTimer t;
    t.start();
    QString error;
    if (!WriteGridExportWorkbook(bigGrid(), request(file, sheet), &error)) {
        std::fprintf(stderr, "export failed: %s\n", error.toUtf8().constData());
        return 1;
    }
    const double ms = double(t.nsecsElapsed()) / 1e6;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%.1f %ld %ld\n", ms, usage.ru_maxrss, start);
    return 0;
}

struct Series {
    const char *name;
    std::vector<Run> runs;
    double medianMs() const
    {
        std::vector<double> t;
        for (const Run &r : runs)
            t.push_back(r.ms);
        std::sort(t.begin(), t.end());
        return t.empty() ? -1 : t[t.size() / 2];
    }
    long peakKb() const
    {
        long p = 0;
        for (const Run &r : runs)
            p = std::max(p, r.peakKb);
        return p;
    }
    long growthKb() const
    {
        long p = 0;
        for (const Run &r : runs)
            p = std::max(p, r.peakKb - r.startKb);
        return p;
    }
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc == 4 && QByteArray(argv[1]) == "--one")
        return exportOnce(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    QTemporaryDir dir;
    const QString held = dir.filePath(QStringLiteral("held.xlsx"));
    const QString target = dir.filePath(QStringLiteral("export.xlsx"));
    // The workbook that already holds a sheet of 100,000 x 16: the export's own, as a user keeps it.
    if (exportInChild(held, QStringLiteral("原有数据")).ms < 0)
        return 1;
    Series fresh{"new file", {}}, added{"existing workbook, new sheet", {}}, same{"existing workbook, same sheet", {}};
    for (int i = 0; i < kRuns; ++i) {
        QFile::remove(target);
        fresh.runs.push_back(exportInChild(target, QStringLiteral("票据清单")));
        QFile::remove(target);
        QFile::copy(held, target);
        added.runs.push_back(exportInChild(target, QStringLiteral("票据清单")));
        QFile::remove(target);
        QFile::copy(held, target);
        same.runs.push_back(exportInChild(target, QStringLiteral("原有数据")));
    }
    std::printf("%d x %d grid, median of %d runs, each export in a process of its own; memory: the process's peak "
                "resident size and its growth during the export\n",
                kRows, kCols, kRuns);
    const double base = fresh.medianMs();
    for (const Series *s : {&fresh, &added, &same}) {
        std::printf("  %-32s %7.0f ms  ratio %.2f  peak %5ld MB  (+%ld MB)\n", s->name, s->medianMs(),
                    base > 0 ? s->medianMs() / base : 0.0, s->peakKb() / 1024, s->growthKb() / 1024);
    }
    std::printf("target: existing workbook, same sheet <= 1.30 x new file, memory flat\n");
    return 0;
}
