// Whole exported sheets against expected dumps (cells with their formats, merges, widths): the layout of the
// grid export and of the cell-by-cell export, into a new file and again into the same sheet.

#include "FlexGrid.h"
#include "Golden.h"
#include "GridFill.h"
#include "TestDatabase.h"
#include "WorkbookDump.h"
#include "XlsxExport.h"

#include <QTemporaryDir>
#include <QtTest>

class TstExportGolden : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { UseIsolatedSettings(); }
    void gridExport_data();
    void gridExport();
    void sameSheetAgainKeepsOnlyWhatLiesOutside();
    void cellGridExport();
};

namespace {

// Widths 1000, 1250, 1500, ... twips.
void fill(FlexGridModel &grid, const QStringList &rows, int fixedRows)
{
    QList<int> widths;
    for (qsizetype c = 0; c < rows.value(0).split(QLatin1Char('\t')).size(); ++c)
        widths << int(1000 + 250 * c);
    FillGrid(grid, rows, fixedRows, widths);
}

GridExportWorkbookRequest request(const QString &file, QList<int> columns)
{
    GridExportWorkbookRequest r;
    r.fileName = file;
    r.sheetName = QStringLiteral("票据清单");
    r.title = QStringLiteral("票据清单");
    r.secondTitle = QStringLiteral("票据本编号2026-00000001");
    r.printDate = QDate(2026, 12, 14);
    r.columns = std::move(columns);
    return r;
}

} // namespace

void TstExportGolden::gridExport_data()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("fixedRows");
    QTest::addColumn<QList<int>>("columns");
    QTest::addColumn<QString>("golden");
    QTest::newRow("one header row, numbers and texts")
        << QStringList{"票据编号\t金额\t备注", "00012\t12.50\t现金", "00013\t3\t", "00014\t-0.5\t\"引号\""} << 1
        << QList<int>{0, 1, 2} << "common/data/export_one_header.txt";
    // Two header rows: equal neighbours in the first merge across, a column whose two headers agree merges down.
    QTest::newRow("two header rows merged")
        << QStringList{"金额\t金额\t日期\t备注", "收\t付\t日期\t说明", "1.50\t2\t2026-12-14\t第一行"} << 2
        << QList<int>{0, 1, 2, 3} << "common/data/export_two_headers.txt";
    QTest::newRow("unticked column closes the gap")
        << QStringList{"甲\t乙\t丙", "1\t2\t3"} << 1 << QList<int>{0, 2} << "common/data/export_gap.txt";
}

void TstExportGolden::gridExport()
{
    QFETCH(QStringList, rows);
    QFETCH(int, fixedRows);
    QFETCH(QList<int>, columns);
    QFETCH(QString, golden);
    QTemporaryDir dir;
    FlexGridModel grid;
    fill(grid, rows, fixedRows);
    const QString file = dir.filePath(QStringLiteral("out.xlsx"));
    QString error;
    QVERIFY2(WriteGridExportWorkbook(grid, request(file, columns), &error), qPrintable(error));
    COMPARE_GOLDEN(DumpWorkbook(file), golden);
}

void TstExportGolden::sameSheetAgainKeepsOnlyWhatLiesOutside()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("out.xlsx"));
    QString error;
    FlexGridModel wide;
    fill(wide, {"一\t二\t三\t四", "1\t2\t3\t4", "5\t6\t7\t8", "9\t10\t11\t12"}, 1);
    QVERIFY2(WriteGridExportWorkbook(wide, request(file, {0, 1, 2, 3}), &error), qPrintable(error));
    // A narrower, shorter export into the same sheet: the old used range is cleared from A1, then written.
    FlexGridModel narrow;
    fill(narrow, {"甲\t乙", "x\ty"}, 1);
    QVERIFY2(WriteGridExportWorkbook(narrow, request(file, {0, 1}), &error), qPrintable(error));
    COMPARE_GOLDEN(DumpWorkbook(file), QStringLiteral("common/data/export_same_sheet_again.txt"));
}

void TstExportGolden::cellGridExport()
{
    QTemporaryDir dir;
    FlexGridModel grid;
    fill(grid, {"项目\t金额", "维修\t100", "养护\t20.5"}, 1);
    grid.setCellFontItalic(1, 0, true);
    grid.setCellBackColor(2, 1, QColor(255, 255, 0));
    grid.setCellBackColor(1, 1, QColor(0, 0, 0)); // black counts as no fill
    CellGridWorkbookRequest r;
    r.fileName = dir.filePath(QStringLiteral("cells.xlsx"));
    r.sheetName = QStringLiteral("维修养护");
    r.title = QStringLiteral("维修养护项目");
    r.secondTitle = QStringLiteral("2026年");
    QString error;
    QVERIFY2(WriteCellGridWorkbook(&grid, r, &error), qPrintable(error));
    COMPARE_GOLDEN(DumpWorkbook(r.fileName), QStringLiteral("common/data/export_cell_grid.txt"));
}

QTEST_MAIN(TstExportGolden)
#include "tst_exportgolden.moc"
