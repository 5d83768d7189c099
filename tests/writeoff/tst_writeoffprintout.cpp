// The processing sheet and the record list on the recording surface (fixed metric: one em = the font size x 20
// twips, CJK one em wide, others half an em, a line 1.25 em high) against expected files, and the page breaks:
// no text below the printable height, the heading on every page, the closing block kept together.

#include "FlexGrid.h"
#include "Golden.h"
#include "PdfTextCheck.h"
#include "PrintSurface.h"
#include "PrinterSurface.h"
#include "Prompter.h"
#include "RecordingSurface.h"
#include "ScriptedPrompter.h"
#include "TestDatabase.h"
#include "WriteOffPrintout.h"

#include <QDir>
#include <QSettings>
#include <QtTest>

namespace {

const QString kDate = QStringLiteral("2026/3/9");

// Builds a grid of the header row plus `rows` book rows, whose headings come from the format
// string's 17 fields. Column 17 has no heading, is set to width 0 and holds the row number again.
// The caller owns the returned grid. Each row gets a book number padded to eight digits (row 3
// gives "2024-00000003") so tests can count rows by it. Rows listed in `ticked` get "√" in column
// 1. Odd rows have nothing unpaid, and even rows have 2 bills and 40.00 unpaid.
FlexGridModel *bookGrid(int rows, const QList<int> &ticked)
{
    auto *g = new FlexGridModel;
    g->setFormatString(
        QStringLiteral("序  |^选择|<票据本（箱）编号|<票据类型|<领用日期|<票据起始号码|<票据终止号码|>份数|"
                       ">已开票数|>作废数|>未用数|>开票金额合计|>未收款数|>未收款金额合计|>核销数|>通过数|"
                       "^查看|"));
    g->setCols(18);
    g->setRows(rows + 1);
    for (int c = 0; c < 18; ++c)
        g->setColWidth(c, c == 17 ? 0 : 1100);
    for (int r = 1; r <= rows; ++r) {
        // The list's order is the column order 0 to 17, so `cells.at(c)` lands under the matching
        // heading.
        const QStringList cells = {QString::number(r),
                                   ticked.contains(r) ? QStringLiteral("√") : QString(),
                                   QStringLiteral("2024-%1").arg(r, 8, 10, QLatin1Char('0')),
                                   QStringLiteral("通用收款收据"),
                                   QStringLiteral("2024-03-01"),
                                   QStringLiteral("00000001"),
                                   QStringLiteral("00000050"),
                                   QStringLiteral("50"),
                                   QString::number(30 + r % 3),
                                   QStringLiteral("5"),
                                   QStringLiteral("0"),
                                   QStringLiteral("1234.50"),
                                   r % 2 ? QStringLiteral("0") : QStringLiteral("2"),
                                   r % 2 ? QStringLiteral("0.00") : QStringLiteral("40.00"),
                                   QStringLiteral("0"),
                                   QStringLiteral("1"),
                                   QStringLiteral("…"),
                                   QString::number(r)};
        for (int c = 0; c < 18; ++c)
            g->setTextMatrix(r, c, cells.at(c));
    }
    return g;
}

// The grid only has to live while WriteOffSheetFromGrid reads it, so the unique_ptr frees it on
// return. The six totals are passed as fixed strings and are not summed from the rows.
WriteOffSheetData sheet(int rows, const QList<int> &ticked)
{
    std::unique_ptr<FlexGridModel> g(bookGrid(rows, ticked));
    return WriteOffSheetFromGrid(*g, QStringLiteral("D03 阳光花园管理处"), QStringLiteral("2024/06/30"),
                                 QStringLiteral("HX00003"),
                                 {QStringLiteral("93"), QStringLiteral("15"), QStringLiteral("0"),
                                  QStringLiteral("3703.50"), QStringLiteral("2"), QStringLiteral("40.00")});
}

// Builds a list with eight fields per row. Book numbers use the same padded form as the sheet, so
// page-break tests can count rows by number. The last field alternates between "7.5" and "100" to
// give narrow and wide values.
WriteOffListData list(int rows)
{
    WriteOffListData d;
    d.department = QStringLiteral("阳光花园管理处");
    d.operatorName = QStringLiteral("超级用户");
    d.date = QStringLiteral("2024/06/30");
    d.number = QStringLiteral("HX00003");
    d.amount = QStringLiteral("1234.50");
    for (int i = 1; i <= rows; ++i)
        d.rows << QStringList{QString::number(i),
                              QStringLiteral("通用收款收据"),
                              QStringLiteral("2024-%1").arg(i, 8, 10, QLatin1Char('0')),
                              QStringLiteral("2024-03-01 09:30:00"),
                              QStringLiteral("00000001-00000050"),
                              QStringLiteral("50"),
                              QStringLiteral("45"),
                              i % 2 ? QStringLiteral("7.5") : QStringLiteral("100")};
    return d;
}

// Every text lies inside the printable area of its page.
void checkInside(const RecordingSurface &s, const QSizeF &size)
{
    // A text's bottom edge is taken as y + size × 20 × 1.25 twips; a 9-point text at y = 10000
    // ends at 10225. The 0.01 absorbs rounding, and only the left edge is checked against x.
    for (int p = 0; p < s.pages.size(); ++p)
        for (const RecordedText &t : s.pages.at(p).texts) {
            QVERIFY2(t.y >= 0 && t.y + t.font.size * 20 * 1.25 <= size.height() + 0.01,
                     qPrintable(QStringLiteral("page %1: %2 at y=%3").arg(p + 1).arg(t.text).arg(t.y)));
            QVERIFY2(t.x >= 0, qPrintable(t.text));
        }
}

// Counts exact matches of `text` among the texts of the 0-based `page`.
int count(const RecordingSurface &s, int page, const QString &text)
{
    return int(s.texts(page).count(text));
}

} // namespace

class TstWriteOffPrintout : public QObject {
    Q_OBJECT
private slots:
    // The printing folder is a setting: the test and its twin running beside it must not print into each other's.
    void initTestCase() { UseIsolatedSettings(); }
    void sheetGolden_data();
    void sheetGolden();
    void sheetPageBreaks();
    void sheetWiderThanPaperIsScaled();
    void listGolden_data();
    void listGolden();
    void listPageBreaks_data();
    void listPageBreaks();
    void realFontsNoOverlap_data();
    void realFontsNoOverlap();
    void printDateInTheChineseShortForm_data();
    void printDateInTheChineseShortForm();
    void listColumnsKeepAGapOnPaper();
};

void TstWriteOffPrintout::sheetGolden_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QList<int>>("ticked");
    QTest::addColumn<QString>("golden");
    // Ticking rows 3, 7 and 9 of 10 checks that only ticked rows are printed; the second row
    // checks a sheet with nothing ticked.
    QTest::newRow("rows 3, 7 and 9 ticked") << 10 << QList<int>{3, 7, 9} << "writeoff/data/sheet_three.txt";
    QTest::newRow("nothing ticked") << 4 << QList<int>{} << "writeoff/data/sheet_empty.txt";
}

void TstWriteOffPrintout::sheetGolden()
{
    QFETCH(int, rows);
    QFETCH(QList<int>, ticked);
    QFETCH(QString, golden);
    RecordingSurface s;
    // The sheet must come out in landscape whatever the data.
    QVERIFY(DrawWriteOffSheet(s, sheet(rows, ticked), kDate));
    QCOMPARE(s.Orientation(), QPageLayout::Landscape);
    COMPARE_GOLDEN(s.dump(), golden);
}

void TstWriteOffPrintout::sheetPageBreaks()
{
    // With all 80 rows ticked, the sheet needs at least three pages, so more than one break is
    // exercised.
    QList<int> all;
    for (int r = 1; r <= 80; ++r)
        all << r;
    RecordingSurface s;
    QVERIFY(DrawWriteOffSheet(s, sheet(80, all), kDate));
    COMPARE_GOLDEN(s.dump(), "writeoff/data/sheet_pages.txt");
    QVERIFY(s.pages.size() >= 3);
    // The sheet is landscape, so its printable width 15704 is the larger side and the height 10772
    // the smaller.
    checkInside(s, QSizeF(15704, 10772));
    // Every row printed once, the heading on every page.
    int printed = 0;
    for (int p = 0; p < s.pages.size(); ++p) {
        // The heading text appears exactly once on each page, which shows it is repeated after
        // each break and not drawn twice.
        QCOMPARE(count(s, p, QStringLiteral("票据本（箱）编号")), 1);
        // Each book number is summed over all pages. A total of exactly 80 means no row was lost
        // or repeated at a break.
        for (int r = 1; r <= 80; ++r)
            printed += count(s, p, QStringLiteral("2024-%1").arg(r, 8, 10, QLatin1Char('0')));
    }
    QCOMPARE(printed, 80);
    // However many pages there are, the printout is one document.
    QCOMPARE(s.endDocCalls, 1);
}

void TstWriteOffPrintout::sheetWiderThanPaperIsScaled()
{
    WriteOffSheetData d = sheet(3, {1, 2});
    // Tripling every column's left edge pushes the grid well past the paper width, which forces
    // the drawing to scale it.
    for (double &x : d.columnLeft)
        x *= 3; // the grid's columns widened far beyond the paper
    RecordingSurface s;
    QVERIFY(DrawWriteOffSheet(s, d, kDate));
    double right = 0;
    double body = 0;
    for (const RecordedText &t : s.pages.first().texts) {
        right = std::max(right, t.x + t.font.size * 20 * t.text.size()); // a generous bound
        // The font size of this heading stands for the scaled body text.
        if (t.text == QStringLiteral("未收款金额合计"))
            body = t.font.size;
    }
    QVERIFY(body < 9.0);
    // Every rule must end within the landscape width, with the same 0.01 tolerance as checkInside.
    for (const RecordedLine &l : s.pages.first().lines)
        QVERIFY(l.x2 <= 15704.01);
}

void TstWriteOffPrintout::listGolden_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("preview");
    QTest::addColumn<QString>("golden");
    QTest::newRow("two books") << 2 << false << "writeoff/data/list_two.txt";
    QTest::newRow("no book") << 0 << false << "writeoff/data/list_empty.txt";
    // The preview draws the same two books, but the document is never ended.
    QTest::newRow("preview") << 2 << true << "writeoff/data/list_preview.txt";
}

void TstWriteOffPrintout::listGolden()
{
    QFETCH(int, rows);
    QFETCH(bool, preview);
    QFETCH(QString, golden);
    RecordingSurface s;
    QVERIFY(DrawWriteOffList(s, preview ? WriteOffListLayout::Preview : WriteOffListLayout::Print, list(rows), kDate));
    // A preview ends no document, and a print ends exactly one.
    QCOMPARE(s.endDocCalls, preview ? 0 : 1);
    COMPARE_GOLDEN(s.dump(), golden);
}

void TstWriteOffPrintout::listPageBreaks_data()
{
    QTest::addColumn<int>("rows");
    QTest::newRow("50 books (more than a page)") << 50;
    QTest::newRow("120 books") << 120;
    // The most rows whose closing block still fits the first page, and one more: the rows stay on page 1 and
    // the rules, the 合计 line and the footer go to page 2 under the heading.
    int fits = 0;
    // Draws 1, 2, 3… rows until the first count that spills onto a second page. `fits` keeps the
    // last count that stayed on one page. If 31 rows spill, fits = 30 and the new row uses 31
    // books. The draw's result is not checked here, only its page count.
    for (int n = 1; n < 80; ++n) {
        RecordingSurface s;
        DrawWriteOffList(s, WriteOffListLayout::Print, list(n), kDate);
        if (s.pages.size() > 1)
            break;
        fits = n;
    }
    QTest::newRow("closing block alone on page 2") << fits + 1;
}

void TstWriteOffPrintout::listPageBreaks()
{
    QFETCH(int, rows);
    RecordingSurface s;
    QVERIFY(DrawWriteOffList(s, WriteOffListLayout::Print, list(rows), kDate));
    // The list is portrait, so height and width are the reverse of the sheet's.
    checkInside(s, QSizeF(10772, 15704));
    QVERIFY(s.pages.size() >= 2);
    if (QByteArray(QTest::currentDataTag()).startsWith("closing"))
        COMPARE_GOLDEN(s.dump(), "writeoff/data/list_block_alone.txt");
    int printed = 0;
    for (int p = 0; p < s.pages.size(); ++p) {
        // The list's heading appears once on each page.
        QCOMPARE(count(s, p, QStringLiteral("入库编号")), 1);
        for (int r = 1; r <= rows; ++r)
            printed += count(s, p, QStringLiteral("2024-%1").arg(r, 8, 10, QLatin1Char('0')));
    }
    QCOMPARE(printed, rows);
    if (QByteArray(QTest::currentDataTag()).startsWith("closing"))
        QVERIFY(!s.texts(1).contains(QStringLiteral("通用收款收据")));
    // The 合计 line and the footer stand together on the last page.
    const QStringList last = s.texts(int(s.pages.size()) - 1);
    // The total line has the amount written after fixed spacing, so the match is against the exact
    // padded string.
    QVERIFY(last.contains(QStringLiteral("合计             1234.50")));
    QVERIFY(std::any_of(last.begin(), last.end(),
                        [](const QString &t) { return t.startsWith(QStringLiteral("打印日期 ")); }));
}

void TstWriteOffPrintout::realFontsNoOverlap_data()
{
    QTest::addColumn<bool>("sheetLayout");
    QTest::addColumn<int>("rows");
    QTest::newRow("processing sheet, 3 books") << true << 3;
    QTest::newRow("processing sheet, 80 books") << true << 80;
    QTest::newRow("record list, 2 books") << false << 2;
    QTest::newRow("record list, 60 books") << false << 60;
}

void TstWriteOffPrintout::realFontsNoOverlap()
{
    QFETCH(bool, sheetLayout);
    QFETCH(int, rows);
    // The PDF is laid out with real fonts, so Chinese substitutes must exist or the text
    // measurements would differ.
    EnsureChineseFontSubstitutes();
    QTemporaryDir folder;
    // PDF-only output into a temporary folder keeps the run away from any printer and from other
    // runs' files.
    QSettings settings(QStringLiteral("TessoraMIS2011"), QStringLiteral("TessoraMIS2011"));
    settings.setValue(QStringLiteral("Printing/PdfOnly"), true);
    settings.setValue(QStringLiteral("Printing/PdfFolder"), folder.path());
    ScriptedPrompter prompter;
    QString pdf;
    {
        PrinterSurface printer(QStringLiteral("票据核销清单"));
        if (sheetLayout) {
            QList<int> ticked;
            for (int r = 1; r <= rows; ++r)
                ticked << r;
            QVERIFY(DrawWriteOffSheet(printer, sheet(rows, ticked), kDate));
        } else {
            QVERIFY(DrawWriteOffList(printer, WriteOffListLayout::Print, list(rows), kDate));
        }
        pdf = printer.pdfFile();
    }
    QVERIFY(QFile::exists(pdf));
    // Any pair of overlapping words on the PDF is reported, one per line, in the failure message.
    const QStringList overlaps = pdfTextOverlaps(pdf);
    QVERIFY2(overlaps.isEmpty(), qPrintable(overlaps.join(QLatin1Char('\n'))));
    // Every book number is on paper once.
    int found = 0;
    // All books numbered below 100000 start with "2024-000"; the largest here is 80
    // ("2024-00000080").
    for (const PdfWord &w : readPdfWords(pdf))
        if (w.text.startsWith(QStringLiteral("2024-000")))
            ++found;
    QCOMPARE(found, rows);
    QDir().mkpath(QStringLiteral("pictures"));
    const QString keep = QStringLiteral("pictures/writeoff_%1_%2.pdf").arg(sheetLayout ? "sheet" : "list").arg(rows);
    // QFile::copy does not overwrite an existing file, so the old copy is removed first. The kept
    // name is, for example, pictures/writeoff_sheet_80.pdf.
    QFile::remove(keep);
    QFile::copy(pdf, keep);
}

void TstWriteOffPrintout::listColumnsKeepAGapOnPaper()
{
    // Counts of one digit each: with the printing font's narrow blanks 核销份数 5 and 开票份数 4 printed as "5 4".
    WriteOffListData d = list(0);
    // A single row with one-digit counts 5 and 4 gives the tightest gap between neighbouring
    // columns.
    d.rows << QStringList{"1", "通用收款收据", "2024-00000001", "2024-03-01", "00000001-00000050", "5", "4", "7.5"};
    EnsureChineseFontSubstitutes();
    QTemporaryDir folder;
    QSettings settings(QStringLiteral("TessoraMIS2011"), QStringLiteral("TessoraMIS2011"));
    settings.setValue(QStringLiteral("Printing/PdfOnly"), true);
    settings.setValue(QStringLiteral("Printing/PdfFolder"), folder.path());
    ScriptedPrompter prompter;
    QString pdf;
    {
        PrinterSurface printer(QStringLiteral("票据核销清单"));
        QVERIFY(DrawWriteOffList(printer, WriteOffListLayout::Print, d, kDate));
        pdf = printer.pdfFile();
    }
    // The Printing settings are dropped once the PDF is written, so later tests in this process do
    // not print to PDF.
    settings.remove(QStringLiteral("Printing"));
    QString error;
    const QList<PdfWord> words = readPdfWords(pdf, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    double em = 0, rowTop = -1;
    for (const PdfWord &w : words) {
        // The heading's four CJK characters set the width of one character: width / 4.
        if (w.text == u"核销份数")
            em = w.box.width() / 4;
        if (w.text == u"2024-00000001")
            rowTop = w.box.top();
    }
    QVERIFY(em > 0 && rowTop >= 0);
    QList<PdfWord> row;
    // Words whose top lies within 1 unit of the book number's top form the printed row.
    for (const PdfWord &w : words)
        if (qAbs(w.box.top() - rowTop) < 1)
            row << w;
    std::sort(row.begin(), row.end(), [](const PdfWord &a, const PdfWord &b) { return a.box.left() < b.box.left(); });
    // Eight fields are printed as eight separate words. A count merged with its neighbour would
    // give fewer.
    QCOMPARE(row.size(), 8);
    // Every column stands at least three quarters of a character clear of the one before it.
    for (int i = 1; i < row.size(); ++i)
        QVERIFY2(row[i].box.left() - row[i - 1].box.right() >= 0.75 * em,
                 qPrintable(QStringLiteral("%1 | %2: %3 pt apart, a character is %4 pt")
                                .arg(row[i - 1].text, row[i].text)
                                .arg(row[i].box.left() - row[i - 1].box.right())
                                .arg(em)));
}

void TstWriteOffPrintout::printDateInTheChineseShortForm_data()
{
    // Layout codes pick the drawing call: 0 for the sheet, 1 for the printed list, 2 for its
    // preview.
    QTest::addColumn<int>("layout"); // 0 the processing sheet, 1 the record list, 2 its preview
    QTest::newRow("processing sheet") << 0;
    QTest::newRow("record list") << 1;
    QTest::newRow("record list preview") << 2;
}

void TstWriteOffPrintout::printDateInTheChineseShortForm()
{
    // The tests run with LC_ALL=C.UTF-8, whose short date would read "12/14/26"; the footer has today's date as
    // a Chinese machine writes it.
    QFETCH(int, layout);
    const QDate today = QDate::currentDate();
    // Numbers are not zero-padded, so 9 March 2026 becomes "2026/3/9", the same form as kDate.
    const QString date = QStringLiteral("%1/%2/%3").arg(today.year()).arg(today.month()).arg(today.day());
    RecordingSurface s;
    // No date argument is passed, so the drawing writes today's date itself.
    if (layout == 0)
        QVERIFY(DrawWriteOffSheet(s, sheet(2, {1, 2})));
    else
        QVERIFY(DrawWriteOffList(s, layout == 1 ? WriteOffListLayout::Print : WriteOffListLayout::Preview, list(2)));
    // The footer is the label, the date, 24 blanks and the signature label as one text.
    const QString footer = QStringLiteral("打印日期 ") + date + QString(24, u' ') + QStringLiteral("签字：");
    // The footer is looked for on the last page. On failure, page 1's texts are shown joined by
    // "|".
    QVERIFY2(s.texts(int(s.pages.size()) - 1).contains(footer), qPrintable(s.texts(0).join(u'|')));
}

QTEST_MAIN(TstWriteOffPrintout)
#include "tst_writeoffprintout.moc"
