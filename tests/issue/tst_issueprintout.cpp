// The issue list printout on the recording surface, whose text metric is fixed: one em = the font size x 20
// twips, CJK characters one em wide, others half an em, a line 1.25 em high. Body font 10.5 pt: em 210, line
// 262.5, so a quarter of the heading line's height is 65.625.

#include "FlexGrid.h"
#include "Golden.h"
#include "IssueListPrintout.h"
#include "PdfTextCheck.h"
#include "PrintSurface.h"
#include "PrinterSurface.h"
#include "RecordingSurface.h"
#include "TestDatabase.h"

#include <QSettings>
#include <QtTest>

namespace {

// Print date passed to DrawIssueListPrintout; the footer is looked for as "打印日期 " followed by this
// text.
const QString kDate = QStringLiteral("2026/3/9");
// Height of one body line in the recording metric: 10.5 pt × 20 twips × 1.25 = 262.5 twips.
constexpr double kBodyLine = 262.5;

// Width of a text in the recording metric at a font size.
double tw(const QString &text, double points = 10.5)
{
    // Sums a width per UTF-16 code unit, so each test text must be measured exactly as drawn,
    // including its blanks.
    double w = 0;
    // Code units from U+2E80 up count one em (points × 20), the rest half an em. For example, "序
    // " at 10.5 pt is 210 + 105 + 105 = 420, and the full-width colon of "领用部门：" also counts as a
    // whole em.
    for (const QChar c : text)
        w += c.unicode() >= 0x2E80 ? points * 20 : points * 10;
    return w;
}

// Fixed three decimals, so a coordinate such as 65.625 prints the same way on every run and the
// golden files stay comparable as text.
QString num(double v)
{
    return QString::number(v, 'f', 3);
}

// Every page: its texts (position, size, text) and its lines, in the order drawn.
QString dump(const RecordingSurface &surface)
{
    // Writes each page's texts before its lines, so the order within each kind follows drawing but
    // the two kinds are not interleaved; the golden files depend on this layout.
    QStringList out;
    for (int p = 0; p < surface.pages.size(); ++p) {
        out << QStringLiteral("page %1").arg(p + 1);
        for (const RecordedText &t : surface.pages.at(p).texts)
            out << QStringLiteral("  text %1 %2 %3pt %4").arg(num(t.x), num(t.y)).arg(t.font.size).arg(t.text);
        for (const RecordedLine &l : surface.pages.at(p).lines)
            out << QStringLiteral("  line %1 %2 %3 %4").arg(num(l.x1), num(l.y1), num(l.x2), num(l.y2));
    }
    // The count of EndDoc calls closes the dump, so a golden file also pins whether the layout
    // ended the document.
    out << QStringLiteral("ended %1").arg(surface.endDocCalls);
    return out.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// Values that fit the layout's blanks; the department starts with a blank, the form
// IssueListDepartmentFromBox returns.
IssueListData sample(int rows)
{
    IssueListData d;
    d.department = QStringLiteral(" 第一管理处");
    d.recipient = QStringLiteral("张三");
    d.issueDate = QStringLiteral("2026/03/02");
    d.recordNumber = QStringLiteral("PL-00000012");
    // Eight cells per row. The count is 7 on every third row and 50 otherwise, and the amount
    // alternates 7.5 and 100. With four rows the amounts are 7.5 + 100 + 7.5 + 100, which gives
    // the reprint total 215.00 checked below.
    for (int i = 1; i <= rows; ++i)
        d.rows << QStringList{QString::number(i),
                              QStringLiteral("收款收据"),
                              QStringLiteral("2026-%1").arg(i, 8, 10, QLatin1Char('0')),
                              QStringLiteral("2026-01-05 09:30:00"),
                              QStringLiteral("0000001-0000050"),
                              QString::number(i % 3 ? 50 : 7),
                              QString::number(i),
                              i % 2 ? QStringLiteral("7.5") : QStringLiteral("100")};
    // Taken as given by the issue and preview layouts; the reprint ignores it and adds the rows
    // itself.
    d.total = QStringLiteral("1234.50");
    return d;
}

// Values wider than the blanks of the layout leave room for: long type names, book numbers and number
// ranges, stored date-times, a long department. Still narrow enough for the table to fit the paper.
IssueListData wideValues(int rows)
{
    // Same shape as sample(), with wider cells that drive the column positions.
    IssueListData d;
    d.department = QStringLiteral(" 第二十三管理处客户服务中心第一分部");
    d.recipient = QStringLiteral("欧阳长青");
    d.issueDate = QStringLiteral("2026-03-02 00:00:00");
    d.recordNumber = QStringLiteral("PL-00000012");
    // Picked by i % 3, so row 1 gets "收据", row 2 "Receipt 2026" and row 3 the long invoice type.
    // With three rows the widest type text is therefore in the table.
    const QStringList types{QStringLiteral("增值税普通发票（卷式）"), QStringLiteral("收据"),
                            QStringLiteral("Receipt 2026")};
    // Every amount is 99999.99, so a three-row reprint totals 299999.97. The count alternates
    // 99999 and 1.
    for (int i = 1; i <= rows; ++i)
        d.rows << QStringList{QString::number(i),
                              types.at(i % types.size()),
                              QStringLiteral("RK20260%1").arg(i, 8, 10, QLatin1Char('0')),
                              QStringLiteral("2026-01-05 00:00:00"),
                              QStringLiteral("0000001-0000050"),
                              QString::number(i % 2 ? 99999 : 1),
                              QStringLiteral("%1").arg(i * 100, 7, 10, QLatin1Char('0')),
                              QStringLiteral("99999.99")};
    d.total = QStringLiteral("99999999.99");
    return d;
}

// Values too wide for one line and for the paper at the body font: the header takes further lines, the
// table a smaller font.
IssueListData extremeValues(int rows)
{
    // Starts from the wide values and then replaces the type, book number, range, start number and
    // amount of each row, plus the header fields.
    IssueListData d = wideValues(rows);
    d.department = QStringLiteral(" 物业服务中心第二十三管理处客户服务部（南区）");
    d.recipient = QStringLiteral("欧阳长青 Wang Xiaoming");
    // A record number in angle brackets, later looked for in the PDF in NFKC form.
    d.recordNumber = QStringLiteral("<保存时自动生成>");
    // Indexes rows directly, so `rows` must not exceed the count wideValues just built.
    for (int i = 0; i < rows; ++i) {
        d.rows[i][1] =
            i % 2 ? QStringLiteral("增值税普通发票（卷式）电子票据专用") : QStringLiteral("WWW-Receipt Book 2026");
        d.rows[i][2] = QStringLiteral("RK2026%1WWW").arg(i + 1, 10, 10, QLatin1Char('0'));
        d.rows[i][4] = QStringLiteral("WW00000001-WW00009999");
        d.rows[i][6] = QStringLiteral("WW%1").arg((i + 1) * 100000, 8, 10, QLatin1Char('0'));
        d.rows[i][7] = QStringLiteral("9999999999.99");
    }
    d.total = QStringLiteral("99999999999999.99");
    return d;
}

// Pairs of recorded texts on one page whose boxes (the fixed metric: width by tw(), a line high) overlap.
QStringList recordedOverlaps(const RecordingSurface &surface)
{
    // Compares every pair of texts on the same page (quadratic), reporting each overlapping pair
    // once with both x positions.
    QStringList problems;
    for (int p = 0; p < surface.pages.size(); ++p) {
        const QList<RecordedText> &texts = surface.pages.at(p).texts;
        for (int i = 0; i < texts.size(); ++i)
            for (int j = i + 1; j < texts.size(); ++j) {
                const RecordedText &a = texts.at(i);
                const RecordedText &b = texts.at(j);
                // The box height is size × 25, which is size × 20 × 1.25, one line of that font;
                // the width comes from the same tw() rule.
                const QRectF ra(a.x, a.y, tw(a.text, a.font.size), a.font.size * 25);
                const QRectF rb(b.x, b.y, tw(b.text, b.font.size), b.font.size * 25);
                const QRectF both = ra.intersected(rb);
                // Both sides must exceed 0.01 twip, so texts that only touch at an edge, or differ
                // by rounding, do not count.
                if (both.width() > 0.01 && both.height() > 0.01)
                    problems << QStringLiteral("page %1: \"%2\" at %3 overlaps \"%4\" at %5")
                                    .arg(p + 1)
                                    .arg(a.text, num(a.x), b.text, num(b.x));
            }
    }
    return problems;
}

// Returns the first text equal to `text` in drawing order, or null. The pointer points into the
// page, so it is valid only while the surface lives.
const RecordedText *find(const RecordedPage &page, const QString &text)
{
    for (const RecordedText &t : page.texts)
        if (t.text == text)
            return &t;
    return nullptr;
}

} // namespace

// Each slot draws onto a surface and checks positions in the fixed metric, the page breaks, the
// totals, or the read-back PDF.
class TstIssuePrintout : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the slots; realFontsPrintWithoutOverlaps later writes and removes its
    // printing settings.
    void initTestCase() { UseIsolatedSettings(); }
    void golden_data();
    void golden();
    void pageBreakAfterFiftyRows_data();
    void pageBreakAfterFiftyRows();
    void totalEndsWhereHeadingEnds_data();
    void totalEndsWhereHeadingEnds();
    void reprintTotalAddsRoundedAmounts_data();
    void reprintTotalAddsRoundedAmounts();
    void issueWithoutRowsDrawsNothing();
    void previewHasNoPageBreakAndStaysOpen();
    void departmentFromTheIssueWindowsBox_data();
    void departmentFromTheIssueWindowsBox();
    void rowsFromGrid();
    void storedDateTimesPrintAsDates_data();
    void storedDateTimesPrintAsDates();
    void widerTextsPushTheNextColumnRight_data();
    void widerTextsPushTheNextColumnRight();
    void tooWideForThePaper_data();
    void tooWideForThePaper();
    void rowsThatWouldPassTheFootGoOnTheNextPage();
    void realFontsPrintWithoutOverlaps_data();
    void realFontsPrintWithoutOverlaps();
    void printDateInTheChineseShortForm_data();
    void printDateInTheChineseShortForm();
};

// The layout is stored as int in the data column and cast back to IssueListLayout in the slot.
void TstIssuePrintout::golden_data()
{
    QTest::addColumn<int>("layout");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("file");
    QTest::newRow("issue, 3 rows") << int(IssueListLayout::Issue) << 3 << "issue/data/issuelist_issue_3.txt";
    QTest::newRow("reprint, 51 rows") << int(IssueListLayout::Reprint) << 51 << "issue/data/issuelist_reprint_51.txt";
    QTest::newRow("preview, 2 rows") << int(IssueListLayout::Preview) << 2 << "issue/data/issuelist_preview_2.txt";
}

void TstIssuePrintout::golden()
{
    QFETCH(int, layout);
    QFETCH(int, rows);
    QFETCH(QString, file);
    RecordingSurface surface;
    // DrawIssueListPrintout returns whether anything was drawn, so a false result here would mean
    // an empty printout.
    QVERIFY(DrawIssueListPrintout(surface, IssueListLayout(layout), sample(rows), kDate));
    COMPARE_GOLDEN(dump(surface), file);
}

// Row counts around multiples of fifty. At exactly 50 or 100 rows the rows fill their pages and
// only the closing part goes to a new one; at 51 or 101 the extra row opens it.
void TstIssuePrintout::pageBreakAfterFiftyRows_data()
{
    QTest::addColumn<int>("layout");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("pages");
    QTest::newRow("issue 50: the closing part on page 2") << int(IssueListLayout::Issue) << 50 << 2;
    QTest::newRow("reprint 50") << int(IssueListLayout::Reprint) << 50 << 2;
    QTest::newRow("reprint 51: row 51 opens page 2") << int(IssueListLayout::Reprint) << 51 << 2;
    QTest::newRow("issue 49: one page") << int(IssueListLayout::Issue) << 49 << 1;
    QTest::newRow("reprint 100: three pages") << int(IssueListLayout::Reprint) << 100 << 3;
    QTest::newRow("reprint 101") << int(IssueListLayout::Reprint) << 101 << 3;
}

void TstIssuePrintout::pageBreakAfterFiftyRows()
{
    QFETCH(int, layout);
    QFETCH(int, rows);
    QFETCH(int, pages);
    // A page tall enough for fifty rows: the count alone breaks the pages here.
    RecordingSurface surface(QSizeF(10772, 24000));
    const IssueListData data = sample(rows);
    QVERIFY(DrawIssueListPrintout(surface, IssueListLayout(layout), data, kDate));
    // Breaks depend on the row count alone here, yet EndDoc is still called exactly once for the
    // whole document.
    QCOMPARE(surface.pages.size(), pages);
    QCOMPARE(surface.endDocCalls, 1);

    // Rows 1 to 50 on page 1, 51 to 100 on page 2 ...; the title only on page 1.
    for (int p = 0; p < pages; ++p) {
        const RecordedPage &page = surface.pages.at(p);
        // The title is on page 1 and on no later page.
        QCOMPARE(bool(find(page, QStringLiteral("票据领用清单"))), p == 0);
        int rowCells = 0;
        for (const RecordedText &t : page.texts)
            rowCells += t.text == QStringLiteral("收款收据");
        // Each row has one "收款收据" cell. With 101 rows, page index 2 holds min(50, 101 − 100) = 1
        // row.
        QCOMPARE(rowCells, qMin(50, rows - 50 * p));
    }
    const RecordedPage &last = surface.pages.last();
    const double quarter = kBodyLine / 4; // 65.625
    if (rows % 50 == 0) {
        // A new page was started after the last row: the third rule stands at its top.
        QCOMPARE(last.lines.first().y1, quarter);
        const RecordedText *total = nullptr;
        for (const RecordedText &t : last.texts)
            if (t.text.startsWith(QStringLiteral("合计")))
                total = &t;
        QVERIFY(total);
        QCOMPARE(total->y, 131.0); // (65.625 + 65.625) to a whole twip
        // The total is the first text on the closing page, with nothing drawn above it but the
        // rule.
        QCOMPARE(last.texts.first().text, total->text);
    } else if (rows % 50 == 1) {
        // The first row of a new page stands at a quarter line, to a whole twip, with no headings above it.
        const RecordedText &first = last.texts.first();
        QCOMPARE(first.text, QString::number(rows));
        // 65.625 is rounded to a whole twip, giving 66.
        QCOMPARE(first.y, 66.0);
        // No repeated column headings above the carried-over row.
        QVERIFY(!find(last, IssueListHeading(IssueListLayout(layout))));
    }
    // The footer is on the last page, after the total.
    QVERIFY(find(last, QStringLiteral("打印日期 ") + kDate + QStringLiteral("                        签字：")));
}

void TstIssuePrintout::totalEndsWhereHeadingEnds_data()
{
    QTest::addColumn<int>("layout");
    QTest::addColumn<QString>("total");
    QTest::newRow("issue, short") << int(IssueListLayout::Issue) << "0.00";
    QTest::newRow("issue, long") << int(IssueListLayout::Issue) << "123456789.00";
    QTest::newRow("preview") << int(IssueListLayout::Preview) << "98.10";
    QTest::newRow("reprint") << int(IssueListLayout::Reprint) << "";
}

// Right-aligns the total and the amounts against the end of the heading line, which is drawn from
// x = 0.
void TstIssuePrintout::totalEndsWhereHeadingEnds()
{
    QFETCH(int, layout);
    QFETCH(QString, total);
    RecordingSurface surface;
    IssueListData data = sample(4);
    data.total = total;
    QVERIFY(DrawIssueListPrintout(surface, IssueListLayout(layout), data, kDate));
    const RecordedPage &page = surface.pages.first();
    const RecordedText *s = nullptr;
    for (const RecordedText &t : page.texts)
        if (t.text.startsWith(QStringLiteral("合计             ")))
            s = &t;
    QVERIFY(s);
    // The reprint adds the four sample amounts (215.00) and ignores data.total; the other layouts
    // print data.total unchanged, however long.
    if (layout == int(IssueListLayout::Reprint))
        QCOMPARE(s->text, QStringLiteral("合计             215.00"));
    else
        QCOMPARE(s->text, QStringLiteral("合计             ") + total);
    // Measured at the body font, which assumes the heading starts at x = 0.
    const double headingEnd = tw(IssueListHeading(IssueListLayout(layout)));
    QCOMPARE(s->x + tw(s->text), headingEnd);
    // So do the amounts of the rows, "#0.00".
    const RecordedText *amount = find(page, QStringLiteral("7.50"));
    QVERIFY(amount);
    QCOMPARE(amount->x + tw(amount->text), headingEnd);
    // The count ends under "份数".
    const QString heading = IssueListHeading(IssueListLayout(layout));
    // Only the count of row 3 reads "7", since the four rows' start numbers are 1 to 4.
    const RecordedText *count = find(page, QStringLiteral("7"));
    QVERIFY(count);
    // The width of the heading up to and including "份数" (its index plus two characters), so the
    // count's right edge lines up under that word.
    QCOMPARE(count->x + tw(QStringLiteral("7")), tw(heading.left(heading.indexOf(QStringLiteral("份数")) + 2)));
}

void TstIssuePrintout::reprintTotalAddsRoundedAmounts_data()
{
    QTest::addColumn<QStringList>("amounts");
    QTest::addColumn<QString>("total");
    QTest::newRow("none") << QStringList{} << "0.00";
    QTest::newRow("7.5 shows as 7.50") << QStringList{"7.5"} << "7.50";
    QTest::newRow("each rounded before adding") << QStringList{"0.005", "0.005", "0.005"} << "0.03";
    QTest::newRow("stored forms") << QStringList{"100", "12.3400", "0"} << "112.34";
    QTest::newRow("negative") << QStringList{"-2.5", "10"} << "7.50";
}

// Amounts sit in column index 7, the eighth cell; the other cells are left empty.
void TstIssuePrintout::reprintTotalAddsRoundedAmounts()
{
    QFETCH(QStringList, amounts);
    QFETCH(QString, total);
    QList<QStringList> rows;
    for (const QString &a : amounts)
        rows << QStringList{"1", "", "", "", "", "", "", a};
    // Each amount is rounded to two places before adding: three times 0.005 gives 0.01 + 0.01 +
    // 0.01 = 0.03, not 0.02. Trailing zeros and negatives parse as numbers.
    QCOMPARE(IssueListReprintTotal(rows), total);
}

void TstIssuePrintout::issueWithoutRowsDrawsNothing()
{
    RecordingSurface surface;
    // An issue with no rows returns false, draws nothing and never calls EndDoc.
    QVERIFY(!DrawIssueListPrintout(surface, IssueListLayout::Issue, sample(0), kDate));
    QVERIFY(!surface.hasOutput());
    QCOMPARE(surface.endDocCalls, 0);

    // The reprint draws the page all the same, with the total 0.00.
    RecordingSurface reprint;
    QVERIFY(DrawIssueListPrintout(reprint, IssueListLayout::Reprint, sample(0), kDate));
    QVERIFY(find(reprint.pages.first(), QStringLiteral("合计             0.00")));
    // Even without rows the reprint draws its four rules.
    QCOMPARE(reprint.pages.first().lines.size(), 4);
}

void TstIssuePrintout::previewHasNoPageBreakAndStaysOpen()
{
    RecordingSurface surface;
    // 130 rows, far beyond fifty per page, still stay on one page in the preview.
    QVERIFY(DrawIssueListPrintout(surface, IssueListLayout::Preview, sample(130), kDate));
    QCOMPARE(surface.pages.size(), 1);
    QCOMPARE(surface.endDocCalls, 0);
    // The preview neither calls EndDoc nor ends the surface, leaving it open for the caller.
    QVERIFY(!surface.ended());
    // The title stands at the top.
    QCOMPARE(find(surface.pages.first(), QStringLiteral("票据领用清单"))->y, 0.0);

    // On an image surface that grows downwards, the whole list fits on one image.
    ImageSurface image(QSizeF(11000, 15000), 96, true);
    QVERIFY(DrawIssueListPrintout(image, IssueListLayout::Preview, sample(130), kDate));
    QCOMPARE(image.pageCount(), 1);
    // 15000 twips at 96 dpi is 15000 × 96 / 1440 = 1000 pixels, so a taller image shows the
    // surface grew past its initial size.
    QVERIFY(image.image(0).height() > 15000 * 96 / 1440);
}

void TstIssuePrintout::departmentFromTheIssueWindowsBox_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("drawn");
    QTest::newRow("code and name") << "0101 第一管理处"
                                   << " 第一管理处";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("no blank: a filter text") << "管理处"
                                             << "";
    QTest::newRow("name with blanks") << "02 客服 中心"
                                      << " 客服 中心";
}

void TstIssuePrintout::departmentFromTheIssueWindowsBox()
{
    QFETCH(QString, box);
    QFETCH(QString, drawn);
    // The part of the box from the first blank on is kept, leading blank included; a box without a
    // blank (a filter text) or an empty box yields "".
    QCOMPARE(IssueListDepartmentFromBox(box), drawn);

    // Drawn right after "领用部门：" at the header's line; nothing when empty.
    RecordingSurface surface;
    IssueListData data = sample(1);
    data.department = IssueListDepartmentFromBox(box);
    QVERIFY(DrawIssueListPrintout(surface, IssueListLayout::Issue, data, kDate));
    const RecordedPage &page = surface.pages.first();
    const RecordedText *recipient = find(page, QStringLiteral("张三"));
    QVERIFY(recipient);
    // An empty department must not be drawn at all, so find() is skipped and no match is expected.
    const RecordedText *department = drawn.isEmpty() ? nullptr : find(page, drawn);
    QCOMPARE(bool(department), !drawn.isEmpty());
    if (department) {
        // The department follows the label directly at x = tw("领用部门：") = 5 × 210 = 1050, the label
        // being drawn from x = 0.
        QCOMPARE(department->x, tw(QStringLiteral("领用部门：")));
        QCOMPARE(department->y, recipient->y);
    }
}

void TstIssuePrintout::rowsFromGrid()
{
    FlexGridModel grid;
    // Three rows of nine cells: a header row, then two data rows, with 状态 as the ninth column.
    grid.setContents(3, 9,
                     {"序",
                      "票据类型",
                      "票据本编号",
                      "入库时间",
                      "票据号码范围",
                      "份数",
                      "领用票据起始号码",
                      "金额",
                      "状态",
                      "1",
                      "收据",
                      "B1",
                      "t",
                      "1-50",
                      "50",
                      "1",
                      "7.5",
                      "使用中",
                      "2",
                      "收据",
                      "B2",
                      "t",
                      "51-100",
                      "50",
                      "51",
                      "0",
                      "使用中"});
    // One fixed row: the header row is not returned as data.
    grid.setFixedRows(1);
    const QList<QStringList> rows = IssueListRowsFromGrid(grid);
    QCOMPARE(rows.size(), 2);
    // The result keeps the first eight cells and drops 状态.
    QCOMPARE(rows.at(1), (QStringList{"2", "收据", "B2", "t", "51-100", "50", "51", "0"}));
    // The amounts 7.5 and 0 add up to 7.50.
    QCOMPARE(IssueListReprintTotal(rows), QStringLiteral("7.50"));
}

void TstIssuePrintout::storedDateTimesPrintAsDates_data()
{
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("printed");
    QTest::newRow("midnight") << "2026-01-05 00:00:00"
                              << "2026-01-05";
    QTest::newRow("with a time") << "2026-01-05 09:30:00"
                                 << "2026-01-05";
    QTest::newRow("ISO with fraction") << "2026-01-05T09:30:00.000"
                                       << "2026-01-05";
    QTest::newRow("slashes, short") << "2026/1/5 9:30"
                                    << "2026/1/5";
    QTest::newRow("a date stays") << "2026/01/05"
                                  << "2026/01/05";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("other text") << "未入库 00:00"
                                << "未入库 00:00";
}

void TstIssuePrintout::storedDateTimesPrintAsDates()
{
    QFETCH(QString, cell);
    QFETCH(QString, printed);
    // Text before the first blank or "T" is kept when the remaining text reads as a time. Other
    // text, such as "未入库 00:00", is returned as it stands.
    QCOMPARE(IssueListDateText(cell), printed);

    RecordingSurface surface;
    IssueListData data = sample(1);
    data.rows[0][3] = cell;
    data.issueDate = cell;
    QVERIFY(DrawIssueListPrintout(surface, IssueListLayout::Reprint, data, kDate));
    // Skipped for an empty cell, since counting empty texts would prove nothing.
    if (!printed.isEmpty())
        QCOMPARE(surface.texts(0).count(printed), 2); // the stock-in time and the issue date
}

void TstIssuePrintout::widerTextsPushTheNextColumnRight_data()
{
    QTest::addColumn<int>("layout");
    QTest::newRow("issue") << int(IssueListLayout::Issue);
    QTest::newRow("reprint") << int(IssueListLayout::Reprint);
    QTest::newRow("preview") << int(IssueListLayout::Preview);
}

void TstIssuePrintout::widerTextsPushTheNextColumnRight()
{
    QFETCH(int, layout);
    RecordingSurface surface;
    const IssueListData data = wideValues(3);
    QVERIFY(DrawIssueListPrintout(surface, IssueListLayout(layout), data, kDate));
    const QStringList problems = recordedOverlaps(surface);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));

    const RecordedPage &page = surface.pages.first();
    // Each heading stands over its column: the cells start where it starts (right-aligned ones end where it
    // ends); a column starts half a character after the widest text of the one before.
    const RecordedText *typeHeading = find(page, QStringLiteral("票据类型"));
    const RecordedText *bookHeading = find(page, QStringLiteral("入库编号"));
    const RecordedText *book = find(page, data.rows.at(0).at(2));
    QVERIFY(typeHeading && bookHeading && book);
    // The type heading starts after "序" and two blanks: 210 + 105 + 105 = 420.
    QCOMPARE(typeHeading->x, tw(QStringLiteral("序  ")));
    QCOMPARE(book->x, bookHeading->x);
    // The widest type, 11 full-width characters, plus half an em: 11 × 210 + 105 = 2415. The book
    // column therefore starts at 420 + 2415 = 2835.
    QCOMPARE(bookHeading->x, typeHeading->x + tw(QStringLiteral("增值税普通发票（卷式） ")));
    const RecordedText *amountHeading = find(page, QStringLiteral("金额"));
    const RecordedText *amount = find(page, QStringLiteral("99999.99"));
    QVERIFY(amountHeading && amount);
    QCOMPARE(amountHeading->font.size, 10.5);
    const double tableEnd = amountHeading->x + tw(QStringLiteral("金额"));
    // Wide values that still fit keep the headings at 10.5 pt, with the amounts right-aligned to
    // the heading "金额".
    QCOMPARE(amount->x + tw(amount->text), tableEnd);
    // The total still ends where the amounts end.
    const QString total = QStringLiteral("合计             ")
                          + (layout == int(IssueListLayout::Reprint) ? QStringLiteral("299999.97") : data.total);
    const RecordedText *totalText = find(page, total);
    QVERIFY(totalText);
    QCOMPARE(totalText->x + tw(total), tableEnd);
    // The stock-in time prints as a date, the header's date too.
    QCOMPARE(surface.texts(0).count(QStringLiteral("2026-01-05")), 3);
    QVERIFY(find(page, QStringLiteral("2026-03-02")));
    // The labels follow the long department, on the header's line.
    const RecordedText *recipientLabel = find(page, QStringLiteral("领用人："));
    QVERIFY(recipientLabel);
    // The recipient label is placed after the department and one blank, so a long department
    // pushes it right on the same line.
    QCOMPARE(recipientLabel->x, tw(QStringLiteral("领用部门：") + data.department + QStringLiteral(" ")));
    QCOMPARE(recipientLabel->y, find(page, QStringLiteral("领用部门："))->y);
}

void TstIssuePrintout::tooWideForThePaper_data()
{
    widerTextsPushTheNextColumnRight_data();
}

void TstIssuePrintout::tooWideForThePaper()
{
    QFETCH(int, layout);
    RecordingSurface surface;
    // Four rows of the extreme values must all fit on the first page for the checks below.
    const IssueListData data = extremeValues(4);
    QVERIFY(DrawIssueListPrintout(surface, IssueListLayout(layout), data, kDate));
    const QStringList problems = recordedOverlaps(surface);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    const RecordedPage &page = surface.pages.first();
    double right = 0;
    for (const RecordedText &t : page.texts)
        right = std::max(right, t.x + tw(t.text, t.font.size));
    // The right-most text edge, measured at each text's own font size, must stay within the
    // surface's width.
    QVERIFY2(right <= surface.ScaleWidth(), qPrintable(num(right)));

    // The table in a smaller font, the header and footer in the body font; the header on further lines.
    const RecordedText *amountHeading = find(page, QStringLiteral("金额"));
    QVERIFY(amountHeading);
    // Only the table shrinks, and never below 6 pt; the header labels keep 10.5 pt.
    QVERIFY(amountHeading->font.size < 10.5 && amountHeading->font.size >= 6);
    QCOMPARE(find(page, data.rows.at(0).at(2))->font.size, amountHeading->font.size);
    const RecordedText *departmentLabel = find(page, QStringLiteral("领用部门："));
    const RecordedText *numberLabel = find(page, QStringLiteral("编号："));
    QVERIFY(departmentLabel && numberLabel);
    QCOMPARE(departmentLabel->font.size, 10.5);
    QVERIFY(numberLabel->y > departmentLabel->y);
    // The header wraps, so the number label drops below the department label, and the table starts
    // more than a body line below it.
    QVERIFY(amountHeading->y > numberLabel->y + kBodyLine);
}

void TstIssuePrintout::rowsThatWouldPassTheFootGoOnTheNextPage()
{
    // On the recording page (15704 twips) a row takes 328 twips: 40 rows fit under the header, not 50.
    RecordingSurface surface;
    // sample(60) on the default page: row height, not the fifty-row count, forces the break.
    QVERIFY(DrawIssueListPrintout(surface, IssueListLayout::Issue, sample(60), kDate));
    QCOMPARE(surface.pages.size(), 2);
    int rowsSeen = 0;
    for (const RecordedPage &page : surface.pages) {
        for (const RecordedText &t : page.texts) {
            // No text may reach past the page foot at 15704 twips.
            QVERIFY2(t.y + kBodyLine <= 15704, qPrintable(t.text));
            rowsSeen += t.text == QStringLiteral("收款收据");
        }
    }
    QCOMPARE(rowsSeen, 60);
    // The second page starts with the next row at a quarter line from the top, no headings.
    const RecordedText &first = surface.pages.at(1).texts.first();
    QCOMPARE(first.y, 66.0);
    QVERIFY(!find(surface.pages.at(1), QStringLiteral("入库编号")));
    // At 328 twips a row, the count on page 1 must lie strictly between 30 and 50, and page 2 must
    // continue with the next serial number.
    const int onFirst = int(surface.texts(0).count(QStringLiteral("收款收据")));
    QVERIFY(onFirst > 30 && onFirst < 50);
    QCOMPARE(first.text, QString::number(onFirst + 1));
}

void TstIssuePrintout::realFontsPrintWithoutOverlaps_data()
{
    QTest::addColumn<int>("layout");
    QTest::addColumn<int>("values"); // 0 plain, 1 wide, 2 too wide for the paper
    QTest::addColumn<int>("rows");
    QTest::newRow("issue, plain values") << int(IssueListLayout::Issue) << 0 << 3;
    QTest::newRow("issue, wide values, 60 rows") << int(IssueListLayout::Issue) << 1 << 60;
    QTest::newRow("reprint, plain values, 51 rows") << int(IssueListLayout::Reprint) << 0 << 51;
    QTest::newRow("reprint, wide values") << int(IssueListLayout::Reprint) << 1 << 5;
    QTest::newRow("reprint, too wide") << int(IssueListLayout::Reprint) << 2 << 5;
    QTest::newRow("preview layout, wide values") << int(IssueListLayout::Preview) << 1 << 5;
    QTest::newRow("preview layout, too wide") << int(IssueListLayout::Preview) << 2 << 5;
}

void TstIssuePrintout::realFontsPrintWithoutOverlaps()
{
    QFETCH(int, layout);
    QFETCH(int, values);
    QFETCH(int, rows);
    QTemporaryDir folder;
    // Printing goes to a PDF in the temporary folder instead of a printer; the group is removed
    // again after drawing.
    QSettings settings(QStringLiteral("TessoraMIS2011"), QStringLiteral("TessoraMIS2011"));
    settings.setValue(QStringLiteral("Printing/PdfOnly"), true);
    settings.setValue(QStringLiteral("Printing/PdfFolder"), folder.path());

    const IssueListData data = values == 0 ? sample(rows) : values == 1 ? wideValues(rows) : extremeValues(rows);
    QString pdf;
    {
        PrinterSurface printer(QStringLiteral("票据领用清单"));
        QVERIFY(DrawIssueListPrintout(printer, IssueListLayout(layout), data, kDate));
        // EndDoc is called explicitly before the file is read back, and the printer must report no
        // failure.
        printer.EndDoc();
        QVERIFY(!printer.failed());
        pdf = printer.pdfFile();
    }
    settings.remove(QStringLiteral("Printing"));
    // Setting KEEP_PRINTOUTS to a folder keeps a copy of each PDF, named by its data tag.
    if (qEnvironmentVariableIsSet("KEEP_PRINTOUTS"))
        QFile::copy(pdf, QDir(qEnvironmentVariable("KEEP_PRINTOUTS"))
                             .filePath(QString::fromUtf8(QTest::currentDataTag()) + QStringLiteral(".pdf")));

    const QStringList overlaps = pdfTextOverlaps(pdf);
    QVERIFY2(overlaps.isEmpty(), qPrintable(overlaps.join(QLatin1Char('\n'))));

    // Everything is on the paper (A4, 595 x 842 pt) and reads back: every row, the record number with its
    // digits, the stock-in times as dates.
    QString error;
    const QList<PdfWord> words = readPdfWords(pdf, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QStringList texts;
    for (const PdfWord &w : words) {
        texts << w.text;
        // Every word must lie within the A4 page of 595.3 × 841.9 points.
        QVERIFY2(w.box.left() >= 0 && w.box.right() <= 595.3 && w.box.top() >= 0 && w.box.bottom() <= 841.9,
                 qPrintable(w.text));
    }
    const QString all = texts.join(QLatin1Char(' '));
    for (const QStringList &row : data.rows)
        QVERIFY2(all.contains(row.at(2)), qPrintable(row.at(2)));
    // The placeholder is compared in NFKC form, as the words read back are.
    QVERIFY(all.contains(data.recordNumber.normalized(QString::NormalizationForm_KC)));
    // The rows' stock-in times are the only 2026-01-05 words: the header dates read 2026/03/02 or
    // 2026-03-02.
    QCOMPARE(texts.count(QStringLiteral("2026-01-05")), rows);
    QVERIFY(!texts.contains(QStringLiteral("00:00:00")));
    // The footer's 签字： is found with a plain colon among the words read back.
    QVERIFY(texts.contains(QStringLiteral("签字:")));
}

void TstIssuePrintout::printDateInTheChineseShortForm_data()
{
    QTest::addColumn<int>("layout");
    QTest::newRow("issue window") << int(IssueListLayout::Issue);
    QTest::newRow("reprint") << int(IssueListLayout::Reprint);
    QTest::newRow("preview") << int(IssueListLayout::Preview);
}

void TstIssuePrintout::printDateInTheChineseShortForm()
{
    // The tests run with LC_ALL=C.UTF-8, whose short date would read "12/14/26"; the footer has today's date as
    // a Chinese machine writes it.
    QFETCH(int, layout);
    const QDate today = QDate::currentDate();
    // Year/month/day without leading zeros, for example 2026/3/9.
    const QString date = QStringLiteral("%1/%2/%3").arg(today.year()).arg(today.month()).arg(today.day());
    RecordingSurface surface;
    // No print date is passed, so the layout uses today's date.
    QVERIFY(DrawIssueListPrintout(surface, IssueListLayout(layout), sample(2)));
    QVERIFY2(surface.texts(0).contains(QStringLiteral("打印日期 ") + date
                                       + QStringLiteral("                        签字：")),
             qPrintable(surface.texts(0).join(u'|')));
}

// Creates the application and runs every slot; this executable has no writer mode.
QTEST_MAIN(TstIssuePrintout)
#include "tst_issueprintout.moc"
