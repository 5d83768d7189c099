// Grid report printing on paper: printed to PDF with the real fonts and read back, no two texts of a page run
// into each other, whatever the table's width, its merged runs, subtitle and sign-off line.

#include "FlexGrid.h"
#include "FullDiskPrinter.h"
#include "GridHelpers.h"
#include "GridPrint.h"
#include "PdfTextCheck.h"
#include "PrintGridOnPrinter.h"
#include "PrinterSurface.h"
#include "Prompter.h"
#include "ScriptedPrompter.h"
#include "Session.h"
#include "TestDatabase.h"

#include <QDir>
#include <QFontMetricsF>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A grid as a report window fills it: heading row 0, the texts, 宋体 9 pt, columns fitted to their texts.
void fillReport(FlexGridModel &grid, const QList<QStringList> &rows)
{
    // The column count comes from the heading row alone, and QStringList::value returns an empty
    // string past the end of a row, so a shorter body row is padded with empty cells. With a
    // 3-column heading, a body row of 2 texts gets an empty third cell.
    const int cols = int(rows.first().size());
    // The texts are flattened row by row, which is the order setContents expects for rows.size()
    // by cols cells. Three rows of two columns give six texts: heading 0, heading 1, row 1 cell 0,
    // and so on.
    QStringList texts;
    for (const QStringList &row : rows)
        for (int c = 0; c < cols; ++c)
            texts << row.value(c);
    grid.setContents(int(rows.size()), cols, texts);
    grid.setFixedCols(0);
    // Row 0, the heading, is the only fixed row, and no column is fixed, so every column counts as
    // body when the grid is printed.
    grid.setFixedRows(1);
    QFont font(QStringLiteral("宋体"));
    font.setPointSizeF(9);
    // The font must be set before fitting at the end, because the widths are measured with these
    // same metrics.
    grid.setFont(font);
    grid.setRowHeight(0, 300);
    for (int c = 0; c < cols; ++c)
        grid.setFixedAlignment(c,
                               rows.first().at(c) == QStringLiteral("隐藏") ? flexAlignGeneral : flexAlignCenterCenter);
    // This runs last so that it measures the final texts in the final font. Callers that want
    // fixed widths, such as fillWide, override them afterwards.
    FitGridColumnsToText(grid, textWidthMeasure(QFontMetricsF(font)));
}

// A report of `columns` columns of 1450 twips (each text of 宋体 9 pt fits its column) and `rows` body rows.
void fillWide(FlexGridModel &grid, int columns, int rows)
{
    // Row 0 holds the headings 栏目1 to 栏目N, and rows 1 to `rows` are body rows.
    QList<QStringList> texts;
    QStringList heading;
    for (int c = 0; c < columns; ++c)
        heading << QStringLiteral("栏目%1").arg(c + 1);
    texts << heading;
    for (int r = 1; r <= rows; ++r) {
        QStringList row;
        for (int c = 0; c < columns; ++c) {
            // Cell kinds cycle by column: an office name, a zero-padded 8-digit number, then an
            // amount. For r = 2, c = 4 (4 % 3 = 1) the cell is PJ with 2*100+4 = 204, giving
            // "PJ00000204". For c = 5 it is 2*10+5 = 25, giving "25.50".
            switch (c % 3) {
            case 0: row << QStringLiteral("管理处%1").arg(r); break;
            case 1: row << QStringLiteral("PJ%1").arg(r * 100 + c, 8, 10, QLatin1Char('0')); break;
            default: row << QStringLiteral("%1.50").arg(r * 10 + c); break;
            }
        }
        texts << row;
    }
    // fillReport fits the widths to the texts, and the loop below replaces them. The table's width
    // is then exactly columns × 1450 twips: 9 columns give 13050 and 14 give 20300, the figures
    // chosenPageSetup_data relies on.
    fillReport(grid, texts);
    for (int c = 0; c < columns; ++c)
        grid.setColWidth(c, 1450);
}

// Builds a seven-column receipts table: the heading, then `rows` numbered body rows whose last
// column is the amount.
QList<QStringList> receipts(int rows)
{
    QList<QStringList> out{{QStringLiteral("序号"), QStringLiteral("管理处"), QStringLiteral("收费项目"),
                            QStringLiteral("票据号码"), QStringLiteral("收款日期"), QStringLiteral("付款人"),
                            QStringLiteral("金额")}};
    // (i-1)/5 % 3 changes the item every five rows. Rows 1–5 get the first item, 6–10 the second,
    // 11–15 the third, and 16 wraps back. With column 1 constant, merging columns 1 and 2
    // therefore yields runs of equal texts.
    const QStringList items{QStringLiteral("物业服务费"), QStringLiteral("停车费（地下）"), QStringLiteral("水费")};
    // The payer is a Chinese address unless i is a multiple of 4, which gives a Latin name, so
    // both scripts share a column. The amount is i*1000 followed by ".50", so row 3 gives
    // "3000.50". The day is i % 28 + 1 in two digits, so row 28 gives "01".
    for (int i = 1; i <= rows; ++i)
        out << QStringList{QString::number(i),
                           QStringLiteral("第一管理处"),
                           items.at((i - 1) / 5 % 3),
                           QStringLiteral("PJ%1").arg(i, 8, 10, QLatin1Char('0')),
                           QStringLiteral("2026-03-%1").arg(i % 28 + 1, 2, 10, QLatin1Char('0')),
                           i % 4 ? QStringLiteral("3栋2单元%1室 张三").arg(100 + i) : QStringLiteral("Li Ming"),
                           QStringLiteral("%1.50").arg(i * 1000)};
    return out;
}

} // namespace

// Each test points printing at a PDF folder through settings, prints, and then reads the PDF back
// to check where the words landed.
class TestGridPrintPdf : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void realFontsPrintWithoutOverlaps_data();
    void realFontsPrintWithoutOverlaps();
    void chosenPageSetup_data();
    void chosenPageSetup();
    void pageSetupStaysWithItsPrintout();
    void fullDiskLeavesNoPdf_data();
    void fullDiskLeavesNoPdf();
    void documentNotEndedLeavesNothing();
};

void TestGridPrintPdf::initTestCase()
{
    // Settings are isolated before anything else, because every test below writes its Printing
    // keys into them.
    UseIsolatedSettings();
    // The company title is set once for the whole run, so every printout carries the same text.
    session().CompanyTitle = QStringLiteral("测试物业管理有限公司");
    EnsureChineseFontSubstitutes();
}

void TestGridPrintPdf::realFontsPrintWithoutOverlaps_data()
{
    // Each data row gives the table, the columns to merge, an optional subtitle and whether a
    // sign-off line is printed.
    QTest::addColumn<QList<QStringList>>("rows");
    QTest::addColumn<QList<int>>("mergeCols");
    QTest::addColumn<QString>("subtitle");
    QTest::addColumn<bool>("signatures");

    // 120 body rows run over several pages, with merged runs in columns 1 and 2 and both a
    // subtitle and a sign-off line.
    QTest::newRow("report over several pages, merged runs, sign-off")
        << receipts(120) << QList<int>{1, 2} << QStringLiteral("2026年3月1日至2026年3月31日") << true;
    QTest::newRow("no subtitle, no sign-off") << receipts(30) << QList<int>{} << QString() << false;
    // A narrow table: the print date at its right edge and the sign-off line share the footer's line.
    QTest::newRow("narrow table with sign-off") << QList<QStringList>{{QStringLiteral("序"), QStringLiteral("金额")},
                                                                      {QStringLiteral("1"), QStringLiteral("10.00")},
                                                                      {QStringLiteral("2"), QStringLiteral("7.50")}}
                                                << QList<int>{} << QStringLiteral("第一管理处") << true;
    // A column fitted to width 0 (general alignment) is hidden: its edges are lines of no length.
    QTest::newRow("hidden column")
        << QList<QStringList>{{QStringLiteral("序"), QStringLiteral("隐藏"), QStringLiteral("金额")},
                              {QStringLiteral("1"), QStringLiteral("x"), QStringLiteral("10.00")}}
        << QList<int>{} << QString() << false;
    // A single column has no "last column" to right-align, so the sign-off line is set against the
    // narrowest possible table.
    QTest::newRow("one column with sign-off")
        << QList<QStringList>{{QStringLiteral("项目")}, {QStringLiteral("水费")}} << QList<int>{} << QString() << true;
}

void TestGridPrintPdf::realFontsPrintWithoutOverlaps()
{
    QFETCH(QList<QStringList>, rows);
    QFETCH(QList<int>, mergeCols);
    QFETCH(QString, subtitle);
    QFETCH(bool, signatures);

    QTemporaryDir folder;
    // PdfOnly together with PdfFolder sends the printout to a PDF in the temporary folder. sync()
    // writes the values out before PrintGrid reads them.
    QSettings settings(QStringLiteral("TessoraMIS2011"), QStringLiteral("TessoraMIS2011"));
    settings.setValue(QStringLiteral("Printing/PdfOnly"), true);
    settings.setValue(QStringLiteral("Printing/PdfFolder"), folder.path());
    settings.sync();

    FlexGridModel grid;
    fillReport(grid, rows);
    // Merging is switched on per column after filling, so the runs are found in the texts already
    // in place.
    for (int c : mergeCols)
        grid.setMergeCol(c, true);
    // The last column (the amounts in receipts) is right-aligned only when there is more than one
    // column. The one-column row keeps its centred alignment.
    if (rows.first().size() > 1)
        grid.setColAlignment(int(rows.first().size()) - 1, flexAlignRightCenter);

    // The prompter is created before printing so that every message PrintGrid shows is recorded
    // rather than displayed.
    ScriptedPrompter prompter;
    QCOMPARE(PrintGrid(grid, 1, QStringLiteral("收费日报"), subtitle, signatures, 0), GridPrintResult::Printed);
    // The Printing group is dropped as soon as the print is done, before the checks read the file.
    settings.remove(QStringLiteral("Printing"));
    // Exactly one PDF must appear, so each PrintGrid call here writes one file.
    const QStringList pdfs = QDir(folder.path()).entryList({QStringLiteral("*.pdf")});
    QCOMPARE(pdfs.size(), 1);
    const QString pdf = QDir(folder.path()).filePath(pdfs.first());
    // If KEEP_PRINTOUTS names a folder, the PDF is copied there under its data tag so it can be
    // looked at by hand.
    if (qEnvironmentVariableIsSet("KEEP_PRINTOUTS"))
        QFile::copy(pdf, QDir(qEnvironmentVariable("KEEP_PRINTOUTS"))
                             .filePath(QStringLiteral("grid ") + QString::fromUtf8(QTest::currentDataTag())
                                       + QStringLiteral(".pdf")));

    // The file is well formed: poppler reports no syntax error in it.
    QProcess reader;
    // pdftotext writes the text to stdout ("-"), and only its stderr is used. The process gets up
    // to 60 s before the wait fails.
    reader.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    QVERIFY(reader.waitForFinished(60000));
    const QString complaints = QString::fromUtf8(reader.readAllStandardError());
    QVERIFY2(!complaints.contains(QStringLiteral("Error")), qPrintable(complaints.left(500)));

    // pdfTextOverlaps describes each pair of texts whose boxes meet, so an empty list means
    // nothing on any page runs into anything else.
    const QStringList overlaps = pdfTextOverlaps(pdf);
    QVERIFY2(overlaps.isEmpty(), qPrintable(overlaps.join(QLatin1Char('\n'))));

    // Every body cell reads back on the paper.
    QString error;
    const QList<PdfWord> words = readPdfWords(pdf, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QStringList texts;
    for (const PdfWord &w : words) {
        texts << w.text;
        // 595.3 × 841.9 points is portrait A4. Each word must start at or after the left edge and
        // end inside the right and bottom edges.
        QVERIFY2(w.box.left() >= 0 && w.box.right() <= 595.3 && w.box.bottom() <= 841.9, qPrintable(w.text));
    }
    const QString all = texts.join(QLatin1Char(' '));
    // Only the last cell of each body row is looked for, which is the amount for receipts; for
    // example, row 120 must show "120000.50".
    for (int r = 1; r < rows.size(); ++r)
        QVERIFY2(all.contains(rows.at(r).last()), qPrintable(rows.at(r).last()));
}

void TestGridPrintPdf::chosenPageSetup_data()
{
    QTest::addColumn<int>("columns");
    // The set-ups are queued in order, one for each time the width question is asked.
    QTest::addColumn<QList<PageSetup>>("setups"); // chosen in the page set-up, one per question
    QTest::addColumn<QSizeF>("paper");            // points

    // These are the three set-ups the data rows choose from. Each holds a paper size, an
    // orientation and a bool, which is true only for a4Fit.
    const PageSetup a4Landscape{QPageSize(QPageSize::A4), QPageLayout::Landscape, false};
    const PageSetup a4Fit{QPageSize(QPageSize::A4), QPageLayout::Portrait, true};
    const PageSetup a3Landscape{QPageSize(QPageSize::A3), QPageLayout::Landscape, false};
    // 13050 twips: wider than portrait A4 (10772), narrower than landscape A4 (15704).
    QTest::newRow("turned to landscape") << 9 << QList<PageSetup>{a4Landscape} << QSizeF(841.89, 595.28);
    // 20300 twips: wider than landscape A4, narrower than landscape A3 (22677).
    QTest::newRow("fitted to the width of portrait A4") << 14 << QList<PageSetup>{a4Fit} << QSizeF(595.28, 841.89);
    // 14 columns do not fit landscape A4 either, so the question comes a second time and A3
    // landscape (1190.55 × 841.89 points) is chosen.
    QTest::newRow("still too wide, asked again, A3")
        << 14 << QList<PageSetup>{a4Landscape, a3Landscape} << QSizeF(1190.55, 841.89);
}

void TestGridPrintPdf::chosenPageSetup()
{
    QFETCH(int, columns);
    QFETCH(QList<PageSetup>, setups);
    QFETCH(QSizeF, paper);

    QTemporaryDir folder;
    QSettings settings(QStringLiteral("TessoraMIS2011"), QStringLiteral("TessoraMIS2011"));
    settings.setValue(QStringLiteral("Printing/PdfOnly"), true);
    settings.setValue(QStringLiteral("Printing/PdfFolder"), folder.path());
    settings.sync();
    // The current printer choice is saved and reset, so the dialog starts from a default set-up
    // (checked below). It is restored at the end.
    const PrinterChoice before = currentPrinterChoice();
    currentPrinterChoice() = PrinterChoice();

    FlexGridModel grid;
    // The grid has 70 body rows. With 9 columns the last cell is column 8 (8 % 3 = 2), giving
    // 70*10+8 = 708 and "708.50". With 14 it is column 13 (13 % 3 = 1), giving 70*100+13 = 7013
    // and "PJ00007013".
    fillWide(grid, columns, 70);
    const QString lastCell = grid.TextMatrix(70, columns - 1);

    // Every question is answered yes (change the set-up), each set-up dialog with the next set-up.
    ScriptedPrompter prompter;
    // Each queued set-up answers one dialog, in order. The counts below show that the queue is
    // used up exactly.
    for (const PageSetup &s : setups)
        prompter.pageSetups.enqueue(s);
    QCOMPARE(PrintGrid(grid, 1, QStringLiteral("收款日报表"), QString(), true, 0), GridPrintResult::Printed);
    // The width question is asked once for each set-up: once when landscape A4 fits, twice when it
    // is still too wide and A3 follows.
    QCOMPARE(prompter.texts().count(kGridPrintWidthQuestion), setups.size());
    QCOMPARE(prompter.pageSetupRequests.size(), setups.size());
    // The dialog offers the printer in use as it stands.
    QCOMPARE(prompter.pageSetupRequests.first().printerName, QStringLiteral("PDF文件"));
    // The first dialog shows a default PageSetup, because the printer choice was reset above.
    QVERIFY(prompter.pageSetupRequests.first().shown == PageSetup());
    QVERIFY(!prompter.pageSetupRequests.first().offered.isEmpty());

    // The next print keeps the set-up: no question, the same paper.
    prompter.clear();
    QCOMPARE(PrintGrid(grid, 1, QStringLiteral("收款日报表"), QString(), true, 0), GridPrintResult::Printed);
    QVERIFY2(!prompter.texts().contains(kGridPrintWidthQuestion), qPrintable(prompter.texts().join(u'\n')));
    currentPrinterChoice() = before;
    settings.remove(QStringLiteral("Printing"));

    // Both PDFs, from the first and the second print, are sorted by name and must be on the same
    // paper.
    QStringList pdfs = QDir(folder.path()).entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name);
    QCOMPARE(pdfs.size(), 2);
    for (const QString &name : pdfs) {
        const QString pdf = QDir(folder.path()).filePath(name);
        if (qEnvironmentVariableIsSet("KEEP_PRINTOUTS"))
            QFile::copy(pdf, QDir(qEnvironmentVariable("KEEP_PRINTOUTS"))
                                 .filePath(QStringLiteral("setup ") + QString::fromUtf8(QTest::currentDataTag())
                                           + QLatin1Char(' ') + name));
        // Every page of each file must match the expected paper to within half a point.
        const QList<QSizeF> pages = readPdfPageSizes(pdf);
        QVERIFY(!pages.isEmpty());
        for (const QSizeF &page : pages)
            QVERIFY2(qAbs(page.width() - paper.width()) < 0.5 && qAbs(page.height() - paper.height()) < 0.5,
                     qPrintable(QStringLiteral("%1 x %2").arg(page.width()).arg(page.height())));

        // No word past the page, none running into another, the whole table there.
        QString error;
        const QList<PdfWord> words = readPdfWords(pdf, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // The table's last cell must be found somewhere in the words, so the printout reached its
        // final row.
        bool last = false;
        for (const PdfWord &w : words) {
            QVERIFY2(w.box.left() >= 0 && w.box.top() >= 0 && w.box.right() <= paper.width()
                         && w.box.bottom() <= paper.height(),
                     qPrintable(QStringLiteral("%1 at %2,%3-%4,%5")
                                    .arg(w.text)
                                    .arg(w.box.left())
                                    .arg(w.box.top())
                                    .arg(w.box.right())
                                    .arg(w.box.bottom())));
            last = last || w.text == lastCell;
        }
        QVERIFY(last);
        const QStringList overlaps = pdfTextOverlaps(pdf);
        QVERIFY2(overlaps.isEmpty(), qPrintable(overlaps.join(QLatin1Char('\n'))));
    }
}

// QTEST_MAIN supplies main(), which runs every private slot in declaration order. The slot bodies
// below it are ordinary definitions.
QTEST_MAIN(TestGridPrintPdf)
void TestGridPrintPdf::documentNotEndedLeavesNothing()
{
    // A document begun and left without EndDoc (an error on the way) is withdrawn when its printer goes: no PDF
    // file, nothing under a temporary name, and no message from there.
    QTemporaryDir folder;
    // The same PDF-only routing is used here, so the only file that can appear is this printer's.
    QSettings settings(QStringLiteral("TessoraMIS2011"), QStringLiteral("TessoraMIS2011"));
    settings.setValue(QStringLiteral("Printing/PdfOnly"), true);
    settings.setValue(QStringLiteral("Printing/PdfFolder"), folder.path());
    settings.sync();
    ScriptedPrompter prompter;
    {
        // The printer lives in its own scope, so it is destroyed at the closing brace without
        // EndDoc ever being called.
        PrinterSurface printer(QStringLiteral("收费日报"));
        printer.setFont(QStringLiteral("宋体"), 12);
        printer.PrintAt(0, 0, QStringLiteral("第一页"));
        printer.NewPage();
        printer.PrintAt(0, 0, QStringLiteral("第二页"));
        // Hidden entries are counted, so the one file counts even if it is still being written
        // under a hidden name.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 1); // being written
    }
    settings.remove(QStringLiteral("Printing"));
    // After the printer is gone, the folder must be empty of every entry, hidden and system ones
    // included.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
    // The withdrawal must be silent, so no prompt is recorded.
    QVERIFY(prompter.records.isEmpty());
}

#include "tst_gridprintpdf.moc"

void TestGridPrintPdf::pageSetupStaysWithItsPrintout()
{
    QTemporaryDir folder;
    QSettings settings(QStringLiteral("TessoraMIS2011"), QStringLiteral("TessoraMIS2011"));
    settings.setValue(QStringLiteral("Printing/PdfOnly"), true);
    settings.setValue(QStringLiteral("Printing/PdfFolder"), folder.path());
    settings.sync();
    const PrinterChoice before = currentPrinterChoice();
    currentPrinterChoice() = PrinterChoice();
    const QString dailyReceipts = QStringLiteral("收款日报表");
    // Printouts are named after their title followed by an underscore. The lambda returns a path
    // only when exactly one file matches, and an empty string otherwise.
    const auto onePdf = [&](const QString &name) {
        const QStringList pdfs = QDir(folder.path()).entryList({name + QStringLiteral("_*.pdf")}, QDir::Files);
        return pdfs.size() == 1 ? QDir(folder.path()).filePath(pdfs.first()) : QString();
    };

    // The daily receipts report, too wide for portrait A4, printed on A4 landscape fitted to the width.
    FlexGridModel grid;
    // 14 columns of 1450 twips make 20300, wider than portrait A4, so the first print asks for a
    // set-up.
    fillWide(grid, 14, 30);
    ScriptedPrompter prompter;
    // Only one set-up is queued, A4 landscape with the bool set. A second dialog would find the
    // queue empty, and the count check afterwards would fail.
    prompter.pageSetups.enqueue(PageSetup{QPageSize(QPageSize::A4), QPageLayout::Landscape, true});
    {
        // The second argument is shared by both offices' reports and differs from the title, so it
        // is what groups them into one printout.
        PrinterSurface printer(QStringLiteral("(阳光花园)收款日报表"), dailyReceipts);
        QCOMPARE(PrintGrid(printer, grid, 1, QStringLiteral("(阳光花园)收款日报表"), QString(), false, 0),
                 GridPrintResult::Printed);
    }
    // Exactly one dialog was shown for the first report.
    QCOMPARE(prompter.pageSetupRequests.size(), 1);

    // The issue list and the bill state list printed next keep their own paper: portrait A4, one page.
    for (const QString &other : {QStringLiteral("票据领用清单"), QStringLiteral("票据列表")}) {
        PrinterSurface printer(other);
        QVERIFY(printer.Orientation() == QPageLayout::Portrait);
        QVERIFY(!printer.pageSetup().fitToWidth);
        printer.setFont(QStringLiteral("宋体"), 18);
        printer.PrintAt(0, 0, other);
        // EndDoc finishes the file, and onePdf then finds exactly one PDF named after this title.
        QVERIFY(printer.EndDoc());
        const QList<QSizeF> pages = readPdfPageSizes(onePdf(other));
        QCOMPARE(pages.size(), 1);
        // 595.28 × 841.89 points is portrait A4.
        QVERIFY2(qAbs(pages.first().width() - 595.28) < 0.5 && qAbs(pages.first().height() - 841.89) < 0.5,
                 qPrintable(QStringLiteral("%1 x %2").arg(pages.first().width()).arg(pages.first().height())));
    }

    // The report of another office is the same printout: its set-up stays, nothing is asked again.
    prompter.clear();
    {
        // Same key as the first report but another title, so the stored set-up comes back without
        // any dialog.
        PrinterSurface printer(QStringLiteral("(翠湖山庄)收款日报表"), dailyReceipts);
        QVERIFY(printer.Orientation() == QPageLayout::Landscape);
        QVERIFY(printer.pageSetup().fitToWidth);
        QCOMPARE(PrintGrid(printer, grid, 1, QStringLiteral("(翠湖山庄)收款日报表"), QString(), false, 0),
                 GridPrintResult::Printed);
    }
    QVERIFY(prompter.pageSetupRequests.isEmpty());
    QVERIFY(!prompter.texts().contains(kGridPrintWidthQuestion));
    const QList<QSizeF> pages = readPdfPageSizes(onePdf(QStringLiteral("(翠湖山庄)收款日报表")));
    QCOMPARE(pages.size(), 1);
    // The single page is wider than it is tall, which means landscape. Thirty rows fitted to the
    // width fit on one page.
    QVERIFY(pages.first().width() > pages.first().height());

    currentPrinterChoice() = before;
    settings.remove(QStringLiteral("Printing"));
}

void TestGridPrintPdf::fullDiskLeavesNoPdf_data()
{
    // bytes is how much of the file the disk accepts before writing fails, so 0 means nothing can
    // be written at all.
    QTest::addColumn<int>("bytes"); // what the disk takes of the file
    QTest::addColumn<int>("rows");

    QTest::newRow("one page, nothing written") << 0 << 20;
    QTest::newRow("one page, cut") << 8192 << 20;
    // 200 rows give several pages, so the failure comes partway through a multi-page document.
    QTest::newRow("several pages, cut") << 8192 << 200;
}

void TestGridPrintPdf::fullDiskLeavesNoPdf()
{
    QFETCH(int, bytes);
    QFETCH(int, rows);

    QTemporaryDir folder;
    QSettings settings(QStringLiteral("TessoraMIS2011"), QStringLiteral("TessoraMIS2011"));
    settings.setValue(QStringLiteral("Printing/PdfOnly"), true);
    settings.setValue(QStringLiteral("Printing/PdfFolder"), folder.path());
    settings.sync();

    FlexGridModel grid;
    fillReport(grid, receipts(rows));
    ScriptedPrompter prompter;
    QString pdf;
    {
        // The path is taken from the printer before printing, because the expected message quotes
        // it in native separators.
        FullDiskPrinter printer(rlim_t(bytes), QStringLiteral("收费日报"));
        pdf = printer.pdfFile();
        // PrintGrid must report Failed, not Printed, when the write is cut off.
        QCOMPARE(PrintGrid(printer, grid, 1, QStringLiteral("收费日报"), QString(), false, 0), GridPrintResult::Failed);
    }
    settings.remove(QStringLiteral("Printing"));

    // "打印失败" naming the file and the reason, never "printed"; no file left, neither the PDF nor a part of it.
    QCOMPARE(prompter.texts(),
             QStringList{QStringLiteral("打印失败：无法写入PDF文件“%1”：文件太大").arg(QDir::toNativeSeparators(pdf))});
    // The failure is shown with the Critical icon.
    QCOMPARE(prompter.records.first().icon, PromptIcon::Critical);
    // Nothing is left behind, neither the PDF, a partial file nor a hidden temporary.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());

    // With room on the disk the same printout is written whole.
    prompter.clear();
    // The settings were removed after the failed print, so they must be written again before the
    // retry.
    settings.setValue(QStringLiteral("Printing/PdfOnly"), true);
    settings.setValue(QStringLiteral("Printing/PdfFolder"), folder.path());
    settings.sync();
    QCOMPARE(PrintGrid(grid, 1, QStringLiteral("收费日报"), QString(), false, 0), GridPrintResult::Printed);
    settings.remove(QStringLiteral("Printing"));
    const QStringList written = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    QCOMPARE(written.size(), 1);
    // The name ends in .pdf and does not begin with a dot, so it is the final file and not a
    // temporary one.
    QVERIFY(written.first().endsWith(QStringLiteral(".pdf")) && !written.first().startsWith(QLatin1Char('.')));
    // On success the first message begins 已打印到PDF文件：.
    QVERIFY(prompter.texts().first().startsWith(QStringLiteral("已打印到PDF文件：")));
    QVERIFY(!readPdfWords(QDir(folder.path()).filePath(written.first())).isEmpty());
}
