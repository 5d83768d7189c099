// The issue list printout on the recording surface, whose text metric is fixed: one em = the font size x 20
// twips, CJK characters one em wide, others half an em, a line 1.25 em high. Body font 10.5 pt: em 210, line
// 262.5, so a quarter of the heading line's height is 65.625.

#include "FlexGrid.h"
#include "Golden.h"
#include "IssueListPrintout.h"
#include "PrintSurface.h"

#include <QtTest>

namespace {

const QString kDate = QStringLiteral("2026/3/9");
constexpr double kBodyLine = 262.5;

// Width of a text in the recording metric at a font size.
double tw(const QString &text, double points = 10.5)
{
    double w = 0;
    for (const QChar c : text)
        w += c.unicode() >= 0x2E80 ? points * 20 : points * 10;
    return w;
}

QString num(double v)
{
    return QString::number(v, 'f', 3);
}

// Every page: its texts (position, size, text) and its lines, in the order drawn.
QString dump(const RecordingSurface &surface)
{
    QStringList out;
    for (int p = 0; p < surface.pages.size(); ++p) {
        out << QStringLiteral("page %1").arg(p + 1);
        for (const RecordedText &t : surface.pages.at(p).texts)
            out << QStringLiteral("  text %1 %2 %3pt %4").arg(num(t.x), num(t.y)).arg(t.font.size).arg(t.text);
        for (const RecordedLine &l : surface.pages.at(p).lines)
            out << QStringLiteral("  line %1 %2 %3 %4").arg(num(l.x1), num(l.y1), num(l.x2), num(l.y2));
    }
    out << QStringLiteral("ended %1").arg(surface.endDocCalls);
    return out.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

IssueListData sample(int rows)
{
    IssueListData d;
    d.department = QStringLiteral(" 第一管理处");
    d.recipient = QStringLiteral("张三");
    d.issueDate = QStringLiteral("2026/03/02");
    d.recordNumber = QStringLiteral("PL-00000012");
    for (int i = 1; i <= rows; ++i)
        d.rows << QStringList{QString::number(i),
                              QStringLiteral("收款收据"),
                              QStringLiteral("2026-%1").arg(i, 8, 10, QLatin1Char('0')),
                              QStringLiteral("2026-01-05 09:30:00"),
                              QStringLiteral("0000001-0000050"),
                              QString::number(i % 3 ? 50 : 7),
                              QString::number(i),
                              i % 2 ? QStringLiteral("7.5") : QStringLiteral("100")};
    d.total = QStringLiteral("1234.50");
    return d;
}

const RecordedText *find(const RecordedPage &page, const QString &text)
{
    for (const RecordedText &t : page.texts)
        if (t.text == text)
            return &t;
    return nullptr;
}

} // namespace

class TstIssuePrintout : public QObject {
    Q_OBJECT
private slots:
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
};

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
    QVERIFY(DrawIssueListPrintout(surface, IssueListLayout(layout), sample(rows), kDate));
    COMPARE_GOLDEN(dump(surface), file);
}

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
    RecordingSurface surface;
    const IssueListData data = sample(rows);
    QVERIFY(DrawIssueListPrintout(surface, IssueListLayout(layout), data, kDate));
    QCOMPARE(surface.pages.size(), pages);
    QCOMPARE(surface.endDocCalls, 1);

    // Rows 1 to 50 on page 1, 51 to 100 on page 2 ...; the title only on page 1.
    for (int p = 0; p < pages; ++p) {
        const RecordedPage &page = surface.pages.at(p);
        QCOMPARE(bool(find(page, QStringLiteral("票据领用清单"))), p == 0);
        int rowCells = 0;
        for (const RecordedText &t : page.texts)
            rowCells += t.text == QStringLiteral("收款收据");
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
        QCOMPARE(last.texts.first().text, total->text);
    } else if (rows % 50 == 1) {
        // The first row of a new page stands at a quarter line, to a whole twip, with no headings above it.
        const RecordedText &first = last.texts.first();
        QCOMPARE(first.text, QString::number(rows));
        QCOMPARE(first.y, 66.0);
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
    if (layout == int(IssueListLayout::Reprint))
        QCOMPARE(s->text, QStringLiteral("合计             215.00"));
    else
        QCOMPARE(s->text, QStringLiteral("合计             ") + total);
    const double headingEnd = tw(IssueListHeading(IssueListLayout(layout)));
    QCOMPARE(s->x + tw(s->text), headingEnd);
    // So do the amounts of the rows, "#0.00".
    const RecordedText *amount = find(page, QStringLiteral("7.50"));
    QVERIFY(amount);
    QCOMPARE(amount->x + tw(amount->text), headingEnd);
    // The count ends under "份数".
    const QString heading = IssueListHeading(IssueListLayout(layout));
    const RecordedText *count = find(page, QStringLiteral("7"));
    QVERIFY(count);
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

void TstIssuePrintout::reprintTotalAddsRoundedAmounts()
{
    QFETCH(QStringList, amounts);
    QFETCH(QString, total);
    QList<QStringList> rows;
    for (const QString &a : amounts)
        rows << QStringList{"1", "", "", "", "", "", "", a};
    QCOMPARE(IssueListReprintTotal(rows), total);
}

void TstIssuePrintout::issueWithoutRowsDrawsNothing()
{
    RecordingSurface surface;
    QVERIFY(!DrawIssueListPrintout(surface, IssueListLayout::Issue, sample(0), kDate));
    QVERIFY(!surface.hasOutput());
    QCOMPARE(surface.endDocCalls, 0);

    // The reprint draws the page all the same, with the total 0.00.
    RecordingSurface reprint;
    QVERIFY(DrawIssueListPrintout(reprint, IssueListLayout::Reprint, sample(0), kDate));
    QVERIFY(find(reprint.pages.first(), QStringLiteral("合计             0.00")));
    QCOMPARE(reprint.pages.first().lines.size(), 4);
}

void TstIssuePrintout::previewHasNoPageBreakAndStaysOpen()
{
    RecordingSurface surface;
    QVERIFY(DrawIssueListPrintout(surface, IssueListLayout::Preview, sample(130), kDate));
    QCOMPARE(surface.pages.size(), 1);
    QCOMPARE(surface.endDocCalls, 0);
    QVERIFY(!surface.ended());
    // The title stands at the top.
    QCOMPARE(find(surface.pages.first(), QStringLiteral("票据领用清单"))->y, 0.0);

    // On an image surface that grows downwards, the whole list fits on one image.
    ImageSurface image(QSizeF(11000, 15000), 96, true);
    QVERIFY(DrawIssueListPrintout(image, IssueListLayout::Preview, sample(130), kDate));
    QCOMPARE(image.pageCount(), 1);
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
    QCOMPARE(IssueListDepartmentFromBox(box), drawn);

    // Drawn right after "领用部门：" at the header's line; nothing when empty.
    RecordingSurface surface;
    IssueListData data = sample(1);
    data.department = IssueListDepartmentFromBox(box);
    QVERIFY(DrawIssueListPrintout(surface, IssueListLayout::Issue, data, kDate));
    const RecordedPage &page = surface.pages.first();
    const RecordedText *recipient = find(page, QStringLiteral("张三"));
    QVERIFY(recipient);
    const RecordedText *department = drawn.isEmpty() ? nullptr : find(page, drawn);
    QCOMPARE(bool(department), !drawn.isEmpty());
    if (department) {
        QCOMPARE(department->x, tw(QStringLiteral("领用部门：")));
        QCOMPARE(department->y, recipient->y);
    }
}

void TstIssuePrintout::rowsFromGrid()
{
    FlexGridModel grid;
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
    grid.setFixedRows(1);
    const QList<QStringList> rows = IssueListRowsFromGrid(grid);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(1), (QStringList{"2", "收据", "B2", "t", "51-100", "50", "51", "0"}));
    QCOMPARE(IssueListReprintTotal(rows), QStringLiteral("7.50"));
}

QTEST_MAIN(TstIssuePrintout)
#include "tst_issueprintout.moc"
