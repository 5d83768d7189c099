// Grid report printing: page arithmetic and layout on the recording surface (whose text metric is fixed: one em
// = the font size x 20 twips, CJK characters one em wide, others half; a line 1.25 em high), the width
// question, a page too small for one row, and one real PDF read back with pdftotext. Whole printouts are
// compared with expected dumps in common/data/gridprint_*.txt (UPDATE_GOLDEN=1 rewrites them; read the diff).
//
// Layout numbers used below (grid font 宋体 9 pt, row height 300, page 10000 x 4500 twips unless a row says
// otherwise): heading font 16 pt -> line 400; grid font -> line 225, so a cell's text sits 37.5 below its top.
// Company line y = 0, title y = 600, empty line, column-header row top T = 1625, body line 1 at Y0 = 1925.
// Capacity C = (4500 - 1000 - 450 - 900) / 345 = 6, so a page holds 5 body rows.

#include "FlexGrid.h"
#include "Golden.h"
#include "GridPrint.h"
#include "PrintGridOnPrinter.h"
#include "PrintSurface.h"
#include "PrinterSurface.h"
#include "Prompter.h"
#include "RecordingSurface.h"
#include "ScriptedPrompter.h"
#include "Session.h"
#include "TestDatabase.h"

#include <QDir>
#include <QProcess>
#include <QRawFont>
#include <QSettings>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

const QString kCompany = QStringLiteral("测试物业公司");
const QString kTitle = QStringLiteral("收费日报");

// A grid: rows of '|'-separated texts (row 0 the column headers), column widths in twips, font 宋体 9, row
// height 300, no fixed column.
void fillGrid(FlexGridModel &grid, const QStringList &rows, const QList<int> &widths)
{
    const int cols = int(widths.size());
    QList<QString> texts;
    for (const QString &row : rows) {
        QStringList cells = row.split(QLatin1Char('|'));
        while (cells.size() < cols)
            cells << QString();
        for (int c = 0; c < cols; ++c)
            texts << cells.at(c);
    }
    grid.setContents(int(rows.size()), cols, texts);
    grid.setFixedCols(0);
    grid.setFixedRows(1);
    for (int c = 0; c < cols; ++c)
        grid.setColWidth(c, widths.at(c));
    QFont font(QStringLiteral("宋体"));
    font.setPointSizeF(9);
    grid.setFont(font);
    grid.setRowHeight(0, 300);
}

bool near(double a, double b)
{
    return std::abs(a - b) < 0.01;
}

QString today()
{
    return QStringLiteral("打印日期 ") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
}

// Checks one expectation against the recorded pages; returns an empty text when it holds, else what is wrong.
//   "P|text|x|y"          text drawn on page P with its top-left corner at (x, y)
//   "P|text|#n"           text drawn exactly n times on page P
//   "P|text"              text drawn somewhere on page P
//   "P|-|x1|y1|x2|y2"     a line from (x1, y1) to (x2, y2) on page P
// P is a page number from 1 or "*" for every page; a leading "!" expects the opposite. "{date}" stands for the
// print date text.
QString check(const RecordingSurface &surface, QString expectation)
{
    const bool negate = expectation.startsWith(QLatin1Char('!'));
    if (negate)
        expectation.remove(0, 1);
    expectation.replace(QStringLiteral("{date}"), today());
    const QStringList f = expectation.split(QLatin1Char('|'));
    QList<int> pages;
    if (f.at(0) == QLatin1String("*")) {
        for (int p = 0; p < surface.pages.size(); ++p)
            pages << p;
    } else {
        pages << f.at(0).toInt() - 1;
    }
    for (int p : pages) {
        if (p < 0 || p >= surface.pages.size())
            return QStringLiteral("no page %1").arg(p + 1);
        const RecordedPage &page = surface.pages.at(p);
        bool holds = false;
        if (f.at(1) == QLatin1String("-") && f.size() == 6) {
            const double x1 = f.at(2).toDouble(), y1 = f.at(3).toDouble(), x2 = f.at(4).toDouble(),
                         y2 = f.at(5).toDouble();
            for (const RecordedLine &l : page.lines)
                holds = holds || (near(l.x1, x1) && near(l.y1, y1) && near(l.x2, x2) && near(l.y2, y2));
        } else if (f.size() == 3 && f.at(2).startsWith(QLatin1Char('#'))) {
            int count = 0;
            for (const RecordedText &t : page.texts)
                count += t.text == f.at(1);
            holds = count == f.at(2).mid(1).toInt();
        } else if (f.size() == 4) {
            for (const RecordedText &t : page.texts)
                holds = holds || (t.text == f.at(1) && near(t.x, f.at(2).toDouble()) && near(t.y, f.at(3).toDouble()));
        } else {
            for (const RecordedText &t : page.texts)
                holds = holds || t.text == f.at(1);
        }
        if (holds == negate) {
            QStringList seen;
            for (const RecordedText &t : page.texts)
                seen << QStringLiteral("%1@%2,%3").arg(t.text).arg(t.x).arg(t.y);
            return QStringLiteral("page %1: %2 %3\n  texts: %4")
                .arg(p + 1)
                .arg(negate ? QStringLiteral("unexpected") : QStringLiteral("missing"), expectation,
                     seen.join(QStringLiteral("; ")));
        }
    }
    return QString();
}

// pdftotext gives some CJK characters back as radical code points (日 -> U+2F47, 页 -> U+2EDA, 户 -> U+2F3E):
// the PDF maps each glyph to the lowest code point the font draws with it. NFKC alone is not enough: U+2EDA has
// no decomposition, and U+2F3E decomposes to the traditional 戶. So radicals are first mapped to the unified
// ideograph that has the same glyph in the font the report was printed with, then the text is NFKC-normalised.
QString normalizePdfText(const QString &text)
{
    static const QHash<char32_t, char32_t> radicals = [] {
        QHash<char32_t, char32_t> map;
        const QRawFont raw = QRawFont::fromFont(QFont(QStringLiteral("宋体")));
        QString unified;
        for (char16_t c = 0x4E00; c <= 0x9FFF; ++c)
            unified += QChar(c);
        const QList<quint32> unifiedGlyphs = raw.glyphIndexesForString(unified);
        QHash<quint32, char32_t> byGlyph;
        for (int i = 0; i < unifiedGlyphs.size(); ++i) {
            if (unifiedGlyphs.at(i) != 0 && !byGlyph.contains(unifiedGlyphs.at(i)))
                byGlyph.insert(unifiedGlyphs.at(i), char32_t(0x4E00 + i));
        }
        for (char16_t r = 0x2E80; r <= 0x2FDF; ++r) {
            const QList<quint32> g = raw.glyphIndexesForString(QString(QChar(r)));
            if (!g.isEmpty() && g.first() != 0 && byGlyph.contains(g.first()))
                map.insert(r, byGlyph.value(g.first()));
        }
        return map;
    }();
    QString out;
    for (char32_t c : text.toUcs4()) {
        c = radicals.value(c, c);
        out += QString::fromUcs4(&c, 1);
    }
    return out.normalized(QString::NormalizationForm_KC);
}

struct PdfWord {
    QString text;
    double xMin, yMin, xMax, yMax;
    int line; // index of the pdftotext line on its page
};

struct PdfPage {
    double width = 0, height = 0;
    QList<PdfWord> words;
    QStringList wordTexts() const
    {
        QStringList out;
        for (const PdfWord &w : words)
            out << w.text;
        return out;
    }
};

QList<PdfPage> readPdf(const QString &file)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox-layout"), file, QStringLiteral("-")});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    QList<PdfPage> pages;
    QXmlStreamReader xml(p.readAllStandardOutput());
    int line = 0;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto a = xml.attributes();
        if (xml.name() == QLatin1String("page")) {
            PdfPage page;
            page.width = a.value(QLatin1String("width")).toDouble();
            page.height = a.value(QLatin1String("height")).toDouble();
            pages << page;
        } else if (xml.name() == QLatin1String("line")) {
            ++line;
        } else if (xml.name() == QLatin1String("word") && !pages.isEmpty()) {
            PdfWord w{QString(),
                      a.value(QLatin1String("xMin")).toDouble(),
                      a.value(QLatin1String("yMin")).toDouble(),
                      a.value(QLatin1String("xMax")).toDouble(),
                      a.value(QLatin1String("yMax")).toDouble(),
                      line};
            w.text = normalizePdfText(xml.readElementText());
            pages.last().words << w;
        }
    }
    return pages;
}

} // namespace

Q_DECLARE_METATYPE(PromptAnswer)

class TestGridPrint : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void pageCapacity_data();
    void pageCapacity();
    void pageCount_data();
    void pageCount();
    void layout_data();
    void layout();
    void wholePrintouts_data();
    void wholePrintouts();
    void recordingSurfaceDump();
    void widthQuestion_data();
    void widthQuestion();
    void fitToWidthScalesTheWholePage();
    void pageTooSmall_data();
    void pageTooSmall();
    void surfaceMovesThePositionLikeAPrinter();
    void pdfFileStaysInItsFolder_data();
    void pdfFileStaysInItsFolder();
    void imageSurfaceDrawsTextFromItsTopLeftCorner();
    void printerSurfaceTurnsThePaperAndMakesNoEmptyFile();
    void unwritablePdfFolderIsReported();
    void printsToPdfAndReadsBack();
};

void TestGridPrint::initTestCase()
{
    UseIsolatedSettings();
    session().CompanyTitle = kCompany;
    EnsureChineseFontSubstitutes();
}

void TestGridPrint::init()
{
    session().CompanyTitle = kCompany;
}

void TestGridPrint::pageCapacity_data()
{
    QTest::addColumn<double>("pageHeight");
    QTest::addColumn<double>("headerHeight");
    QTest::addColumn<double>("footerHeight");
    QTest::addColumn<double>("lineHeight");
    QTest::addColumn<double>("rowHeight");
    QTest::addColumn<int>("capacity");

    // room = page - header - footer - 4 lines; capacity = round(room) \ (row + 45).
    QTest::newRow("room for six lines") << 4500.0 << 1000.0 << 450.0 << 225.0 << 300.0 << 6;
    QTest::newRow("exactly six lines") << 4420.0 << 1000.0 << 450.0 << 225.0 << 300.0 << 6;
    QTest::newRow("one twip short of six") << 4419.0 << 1000.0 << 450.0 << 225.0 << 300.0 << 5;
    // Halves go to the even neighbour before the division: 2414.5 -> 2414 (6 lines, not 7), 2415.5 -> 2416.
    QTest::newRow("half to even, down") << 4764.5 << 1000.0 << 450.0 << 225.0 << 300.0 << 6;
    QTest::newRow("half to even, up") << 4765.5 << 1000.0 << 450.0 << 225.0 << 300.0 << 7;
    QTest::newRow("signatures need a third footer line") << 4500.0 << 1000.0 << 675.0 << 225.0 << 300.0 << 5;
    QTest::newRow("two lines") << 3100.0 << 1000.0 << 450.0 << 225.0 << 300.0 << 2;
    QTest::newRow("one line") << 2800.0 << 1000.0 << 450.0 << 225.0 << 300.0 << 1;
    QTest::newRow("heading taller than the page") << 1500.0 << 1000.0 << 450.0 << 225.0 << 300.0 << -2;
    QTest::newRow("row height 0 still has the allowance") << 1000.0 << 0.0 << 0.0 << 0.0 << 0.0 << 22;
}

void TestGridPrint::pageCapacity()
{
    QFETCH(double, pageHeight);
    QFETCH(double, headerHeight);
    QFETCH(double, footerHeight);
    QFETCH(double, lineHeight);
    QFETCH(double, rowHeight);
    QFETCH(int, capacity);
    QCOMPARE(GridPageCapacity(pageHeight, headerHeight, footerHeight, lineHeight, rowHeight), capacity);
}

void TestGridPrint::pageCount_data()
{
    QTest::addColumn<int>("bodyRows");
    QTest::addColumn<int>("capacity");
    QTest::addColumn<int>("pages");

    QTest::newRow("fewer rows than fit") << 3 << 6 << 1;
    QTest::newRow("exactly full") << 5 << 6 << 1;
    QTest::newRow("one more row") << 6 << 6 << 2;
    QTest::newRow("two full pages") << 10 << 6 << 2;
    QTest::newRow("one row per page") << 3 << 2 << 3;
    QTest::newRow("no body rows print one page") << 0 << 6 << 1;
    QTest::newRow("10000 rows") << 10000 << 37 << 278;
    QTest::newRow("capacity too small") << 5 << 1 << 0;
}

void TestGridPrint::pageCount()
{
    QFETCH(int, bodyRows);
    QFETCH(int, capacity);
    QFETCH(int, pages);
    QCOMPARE(GridPageCount(bodyRows, capacity), pages);
}

void TestGridPrint::layout_data()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QList<int>>("widths");
    QTest::addColumn<QList<int>>("mergeCols");
    QTest::addColumn<QList<int>>("alignments"); // per column, -1 leaves the default
    QTest::addColumn<int>("hidden");
    QTest::addColumn<QString>("subtitle");
    QTest::addColumn<bool>("signatures");
    QTest::addColumn<double>("pageWidth");
    QTest::addColumn<double>("pageHeight");
    QTest::addColumn<int>("pages");
    QTest::addColumn<QStringList>("expect");

    const QList<int> twoCols{1000, 2000}; // table width 3000, left margin 3500
    const QList<int> noMerge;
    const QList<int> noAlign;

    // Every page: company line centred at y 0 (6 x 320 wide), title centred at 600 (4 x 320), header texts
    // centred in their columns at 1662.5 ("序号" 360 wide in a 1000 column from 3500).
    const QStringList heading{"*|测试物业公司|4040|0", "*|收费日报|4360|600", "*|序号|3820|1662.5",
                              "*|项目|5320|1662.5"};

    // Whole pages ("one page", "one more row", a subtitle, the sign-off line) are compared with expected dumps
    // in wholePrintouts.

    QTest::newRow("exactly full") << QStringList{"序号|项目", "1|甲", "2|乙", "3|丙", "4|丁", "5|戊"} << twoCols
                                  << noMerge << noAlign << 0 << QString() << false << 10000.0 << 4500.0 << 1
                                  << heading + QStringList{"1|5|3545|3162.5",    "1|-|3500|3425|6500|3425",
                                                           "1|{date}|4790|3650", "1|第1页 共1页|4505|4275",
                                                           "1|第1页 共1页|#1",   "1|{date}|#1"};

    QTest::newRow("two lines per page: one row on each")
        << QStringList{"序号|项目", "1|甲", "2|乙", "3|丙"} << twoCols << noMerge << noAlign << 0 << QString() << false
        << 10000.0 << 3100.0 << 3
        << QStringList{"1|1|3545|1962.5", "2|2|3545|1962.5", "3|3|3545|1962.5", "3|第3页 共3页|4505|2875",
                       "*|测试物业公司|4040|0"};

    QTest::newRow("no body rows: heading, header row and footer")
        << QStringList{"序号|项目"} << twoCols << noMerge << noAlign << 0 << QString() << false << 10000.0 << 4500.0
        << 1 << heading + QStringList{"1|-|3500|1925|6500|1925", "1|第1页 共1页|4505|4275"};

    // Rows 2 to 6 hold "B"; rows 2 to 5 are lines 2 to 5 of page 1, line 5 its last: the run is boxed there
    // with one "B" in the middle of lines 2-5, and row 6 starts again on page 2 as a single box.
    QTest::newRow("merge run cut at the page end")
        << QStringList{"序号|项目", "A|1", "B|2", "B|3", "B|4", "B|5", "B|6", "C|7"} << twoCols << QList<int>{0}
        << noAlign << 0 << QString() << false << 10000.0 << 4500.0 << 2
        << QStringList{"1|A|3545|1962.5",          "1|B|#1",          "1|B|3545|2712.5",
                       "1|-|3500|2225|4500|2225",  // run's top edge
                       "1|-|3500|2225|3500|3425",  // run's left edge over four lines
                       "!1|-|3500|2525|4500|2525", // no edge inside the run
                       "1|-|4500|2525|6500|2525",  // the unmerged column keeps its own boxes
                       "2|B|3545|1962.5",          "2|C|3545|2262.5", "2|6|4545|1962.5"};

    QTest::newRow("run starting on the last line of a page")
        << QStringList{"序号|项目", "A|1", "B|2", "C|3", "D|4", "E|5", "E|6"} << twoCols << QList<int>{0} << noAlign
        << 0 << QString() << false << 10000.0 << 4500.0 << 2
        << QStringList{"1|E|3545|3162.5", "1|-|3500|3125|3500|3425", "2|E|3545|1962.5"};

    QTest::newRow("run ends with the last row")
        << QStringList{"序号|项目", "P|1", "P|2"} << twoCols << QList<int>{0} << noAlign << 0 << QString() << false
        << 10000.0 << 4500.0 << 1 << QStringList{"1|P|#1", "1|P|3545|2112.5", "1|-|3500|1925|3500|2525"};

    QTest::newRow("empty texts never merge, unmerged columns repeat")
        << QStringList{"序号|项目", "|X", "|X", "Q|X"} << twoCols << QList<int>{0} << noAlign << 0 << QString() << false
        << 10000.0 << 4500.0 << 1
        << QStringList{"1|-|3500|1925|4500|1925", "1|-|3500|2225|4500|2225", "1|-|3500|2525|4500|2525", "1|X|#3",
                       "1|Q|3545|2562.5"};

    // "12.50" is 450 wide: right-aligned it ends 45 left of the column's right edge (6500); a centred column
    // prints from 45 right of its left edge; header texts stay centred.
    QTest::newRow("right alignment inset")
        << QStringList{"序号|金额", "1|12.50"} << twoCols << noMerge
        << QList<int>{flexAlignCenterCenter, flexAlignRightCenter} << 0 << QString() << false << 10000.0 << 4500.0 << 1
        << QStringList{"1|12.50|6005|1962.5", "1|1|3545|1962.5", "1|金额|5320|1662.5"};

    QTest::newRow("hidden trailing columns")
        << QStringList{"序号|项目|备注", "1|甲|隐藏"} << QList<int>{1000, 2000, 1500} << noMerge << noAlign << 1
        << QString() << false << 10000.0 << 4500.0 << 1
        << heading
               + QStringList{"!*|隐藏",
                             "!*|备注",
                             "1|-|6500|1625|6500|1925",
                             "1|-|6500|1925|6500|2225",
                             "1|-|3500|2225|6500|2225",
                             "!1|-|8000|1925|8000|2225"};

    // A column of width 0 is hidden: its texts would stand over the next column's, so none is printed.
    QTest::newRow("column of width 0 prints no text")
        << QStringList{"序号|零宽|项目", "1|零|甲"} << QList<int>{1000, 0, 2000} << noMerge << noAlign << 0 << QString()
        << false << 10000.0 << 4500.0 << 1
        << QStringList{"!1|零", "!1|零宽", "1|甲|4545|1962.5", "1|-|3500|2225|6500|2225"};

    QTest::newRow("table exactly as wide as the page starts at 0")
        << QStringList{"序号|项目", "1|甲"} << QList<int>{4000, 6000} << noMerge << noAlign << 0 << QString() << false
        << 10000.0 << 4500.0 << 1 << QStringList{"1|-|0|1625|4000|1625", "1|-|10000|1925|10000|2225"};
}

void TestGridPrint::layout()
{
    QFETCH(QStringList, rows);
    QFETCH(QList<int>, widths);
    QFETCH(QList<int>, mergeCols);
    QFETCH(QList<int>, alignments);
    QFETCH(int, hidden);
    QFETCH(QString, subtitle);
    QFETCH(bool, signatures);
    QFETCH(double, pageWidth);
    QFETCH(double, pageHeight);
    QFETCH(int, pages);
    QFETCH(QStringList, expect);

    FlexGridModel grid;
    fillGrid(grid, rows, widths);
    for (int c : mergeCols)
        grid.setMergeCol(c, true);
    for (int c = 0; c < alignments.size(); ++c) {
        if (alignments.at(c) >= 0)
            grid.setColAlignment(c, alignments.at(c));
    }

    ScriptedPrompter prompter;
    RecordingSurface surface(QSizeF(pageWidth, pageHeight));
    const GridPrintResult result = PrintGrid(surface, grid, 1, kTitle, subtitle, signatures, hidden);

    QCOMPARE(result, GridPrintResult::Printed);
    QVERIFY2(prompter.records.isEmpty(), qPrintable(prompter.texts().join(QLatin1Char('\n'))));
    QCOMPARE(surface.pages.size(), qsizetype(pages));
    QCOMPARE(surface.endDocCalls, 1);
    for (const QString &e : expect) {
        const QString problem = check(surface, e);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
    // Texts in the grid's font are regular; the company line alone is bold.
    for (const RecordedPage &page : surface.pages) {
        for (const RecordedText &t : page.texts)
            QCOMPARE(t.font.bold, t.text == kCompany);
    }
    // The current cell ends on the last cell read.
    QCOMPARE(grid.Row(), grid.Rows() - 1);
    QCOMPARE(grid.Col(), grid.Cols() - hidden - 1);
}

void TestGridPrint::wholePrintouts_data()
{
    QTest::addColumn<QString>("golden");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QList<int>>("widths");
    QTest::addColumn<QList<int>>("mergeCols");
    QTest::addColumn<int>("rightAligned"); // a column with ColAlignment 7, -1 for none
    QTest::addColumn<int>("hidden");
    QTest::addColumn<QString>("subtitle");
    QTest::addColumn<bool>("signatures");
    QTest::addColumn<double>("pageHeight");

    // Page 10000 x 4500 twips, grid font 宋体 9 pt, row height 300: see the numbers at the top of this file.
    const QList<int> twoCols{1000, 2000};
    QTest::newRow("one page") << QStringLiteral("common/data/gridprint_one_page.txt")
                              << QStringList{"序号|项目", "1|甲", "2|乙", "3|丙"} << twoCols << QList<int>{} << -1 << 0
                              << QString() << false << 4500.0;
    QTest::newRow("one row more than a page holds")
        << QStringLiteral("common/data/gridprint_two_pages.txt")
        << QStringList{"序号|项目", "1|甲", "2|乙", "3|丙", "4|丁", "5|戊", "6|己"} << twoCols << QList<int>{} << -1
        << 0 << QString() << false << 4500.0;
    // A subtitle takes two estimated lines: capacity (4500 - 1450 - 450 - 900) / 345 = 4, three rows a page.
    QTest::newRow("subtitle") << QStringLiteral("common/data/gridprint_subtitle.txt")
                              << QStringList{"序号|项目", "1|甲", "2|乙", "3|丙", "4|丁"} << twoCols << QList<int>{}
                              << -1 << 0 << QStringLiteral("2024-01-01至2024-01-31") << false << 4500.0;
    QTest::newRow("signatures") << QStringLiteral("common/data/gridprint_signatures.txt")
                                << QStringList{"序号|项目", "1|甲", "2|乙"} << twoCols << QList<int>{} << -1 << 0
                                << QString() << true << 4500.0;
    // A daily receipts report as the report windows print it: fee items merged, amounts right-aligned, a hidden
    // trailing column, subtitle and sign-off line; page height 5200 gives capacity (5200 - 1450 - 675 - 900) /
    // 345 = 6, five rows a page, so the run of 停车费 (rows 4 to 7) is cut after row 5 and starts again on page 2.
    QTest::newRow("receipts report") << QStringLiteral("common/data/gridprint_receipts_report.txt")
                                     << QStringList{"序号|收费项目|住户|金额|内部编号",
                                                    "1|物业服务费|1-101|1,250.00|a",
                                                    "2|物业服务费|1-102|980.50|b",
                                                    "3|水费|1-103|38.50|c",
                                                    "4|停车费|2-201|300.00|d",
                                                    "5|停车费|2-202|300.00|e",
                                                    "6|停车费|2-203|300.00|f",
                                                    "7|停车费|2-204|300.00|g",
                                                    "8||2-205|12.00|h",
                                                    "9||2-206|\"补\"|i"}
                                     << QList<int>{600, 1600, 1200, 1400, 900} << QList<int>{1} << 3 << 1
                                     << QStringLiteral("2024年1月1日至2024年1月31日") << true << 5200.0;
}

void TestGridPrint::wholePrintouts()
{
    QFETCH(QString, golden);
    QFETCH(QStringList, rows);
    QFETCH(QList<int>, widths);
    QFETCH(QList<int>, mergeCols);
    QFETCH(int, rightAligned);
    QFETCH(int, hidden);
    QFETCH(QString, subtitle);
    QFETCH(bool, signatures);
    QFETCH(double, pageHeight);

    FlexGridModel grid;
    fillGrid(grid, rows, widths);
    for (int c : mergeCols)
        grid.setMergeCol(c, true);
    if (rightAligned >= 0)
        grid.setColAlignment(rightAligned, flexAlignRightCenter);
    ScriptedPrompter prompter;
    RecordingSurface surface(QSizeF(10000, pageHeight));

    QCOMPARE(PrintGrid(surface, grid, 1, kTitle, subtitle, signatures, hidden), GridPrintResult::Printed);
    QVERIFY(prompter.records.isEmpty());
    QString dump = surface.dump();
    dump.replace(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")), QStringLiteral("{date}"));
    COMPARE_GOLDEN(dump, golden);
}

void TestGridPrint::recordingSurfaceDump()
{
    // Millimetres, a turn of the paper, fractions of a twip, escaped texts, bold, pen widths, a second page and the
    // end: positions come out in twips whatever the unit.
    RecordingSurface surface(QSizeF(4500, 10000));
    surface.setOrientation(QPageLayout::Landscape);
    surface.setScaleMode(ScaleMode::Millimeters);
    surface.setFont(QStringLiteral("微软雅黑"), 10.5, true);
    surface.PrintAt(10, 20, QStringLiteral("票据\"核销\"清单"));
    surface.setFontBold(false);
    surface.Print(QStringLiteral("a\\b\tc\nsecond line"));
    surface.setDrawWidth(3);
    surface.Line(0.01, 0, 100, -0.001);
    surface.NewPage();
    surface.setScaleMode(ScaleMode::Twips);
    surface.setDrawWidth(1);
    surface.Line(0, 0, 1234.56, 0.04);
    surface.EndDoc();
    COMPARE_GOLDEN(surface.dump(), QStringLiteral("common/data/recording_surface_dump.txt"));
}

void TestGridPrint::widthQuestion_data()
{
    QTest::addColumn<PromptAnswer>("answer");
    QTest::newRow("yes: the page set-up offered and cancelled, print nothing") << PromptAnswer::Yes;
    QTest::newRow("no: print over both edges") << PromptAnswer::No;
}

void TestGridPrint::widthQuestion()
{
    QFETCH(PromptAnswer, answer);
    FlexGridModel grid;
    fillGrid(grid, {"序号|项目", "1|甲"}, {6000, 6000});
    ScriptedPrompter prompter;
    prompter.answers.enqueue(answer);
    RecordingSurface surface(QSizeF(10000, 4500));

    const GridPrintResult result = PrintGrid(surface, grid, 1, kTitle, QString(), false, 0);

    QCOMPARE(prompter.records.size(), 1);
    const PromptRecord &asked = prompter.records.first();
    QCOMPARE(asked.text, QStringLiteral("纸张宽度不够，请设置更宽的纸张或把纸张改成横向打印\n是否要修改打印设置？"));
    QCOMPARE(asked.buttons, PromptButtons::YesNo);
    QCOMPARE(asked.icon, PromptIcon::Question);
    QVERIFY(asked.title.isEmpty());
    if (answer == PromptAnswer::Yes) {
        QCOMPARE(prompter.pageSetupRequests.size(), 1);
        QCOMPARE(prompter.pageSetupRequests.first().printerName, surface.deviceName());
        QCOMPARE(result, GridPrintResult::WidthDeclined);
        QVERIFY(!surface.hasOutput());
        QCOMPARE(surface.endDocCalls, 0);
    } else {
        QVERIFY(prompter.pageSetupRequests.isEmpty());
        QCOMPARE(result, GridPrintResult::Printed);
        QCOMPARE(surface.endDocCalls, 1);
        // Left margin (10000 - 12000) / 2 = -1000: the table overhangs both edges by the same amount.
        for (const QString &e : {QStringLiteral("1|-|-1000|1625|-1000|1925"),
                                 QStringLiteral("1|-|11000|1625|11000|1925"), QStringLiteral("1|1|-955|1962.5")}) {
            const QString problem = check(surface, e);
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
        }
    }
}

void TestGridPrint::fitToWidthScalesTheWholePage()
{
    // A table about twice as wide as the paper on a set-up that fits the page to the paper's width: no question,
    // every text and line scaled by the paper's width over the table's and on the paper.
    FlexGridModel grid;
    QStringList rows{"序号|项目"};
    for (int i = 1; i <= 40; ++i)
        rows << QStringLiteral("%1|甲").arg(i);
    fillGrid(grid, rows, {10000, 10000});
    ScriptedPrompter prompter;
    RecordingSurface surface(QSizeF(10000, 4500));
    QVERIFY(surface.applyPageSetup(PageSetup{QPageSize(QPageSize::A4), QPageLayout::Portrait, true}));
    const QSizeF paper(surface.ScaleWidth(), surface.ScaleHeight()); // A4 less 10 mm margins

    QCOMPARE(PrintGrid(surface, grid, 1, kTitle, QString(), false, 0), GridPrintResult::Printed);
    QVERIFY(prompter.records.isEmpty());
    QCOMPARE(surface.zoom(), paper.width() / 20000);
    for (const RecordedPage &page : surface.pages) {
        for (const RecordedText &t : page.texts) {
            QVERIFY2(t.x >= 0 && t.x <= paper.width() && t.y >= 0 && t.y <= paper.height(), qPrintable(t.text));
            QVERIFY(t.font.size == 9 * surface.zoom() || t.font.size == 16 * surface.zoom());
        }
        for (const RecordedLine &l : page.lines)
            QVERIFY(l.x1 >= -0.01 && l.x2 <= paper.width() + 0.01 && l.y2 <= paper.height() + 0.01);
    }
    // The table's edges reach both sides of the paper.
    double left = paper.width(), right = 0;
    for (const RecordedLine &l : surface.pages.first().lines) {
        left = std::min({left, l.x1, l.x2});
        right = std::max({right, l.x1, l.x2});
    }
    QVERIFY(near(left, 0) && near(right, paper.width()));
}

void TestGridPrint::pageTooSmall_data()
{
    QTest::addColumn<double>("pageHeight");
    QTest::addColumn<int>("rowHeight");

    QTest::newRow("capacity 1") << 2800.0 << 300;
    QTest::newRow("capacity 0") << 2500.0 << 300;
    QTest::newRow("heading taller than the page") << 1000.0 << 300;
    QTest::newRow("row taller than the page") << 15704.0 << 20000;
}

void TestGridPrint::pageTooSmall()
{
    QFETCH(double, pageHeight);
    QFETCH(int, rowHeight);
    FlexGridModel grid;
    fillGrid(grid, {"序号|项目", "1|甲", "2|乙"}, {1000, 2000});
    grid.setRowHeight(0, rowHeight);
    ScriptedPrompter prompter;
    RecordingSurface surface(QSizeF(10000, pageHeight));

    const GridPrintResult result = PrintGrid(surface, grid, 1, kTitle, QString(), false, 0);

    QCOMPARE(result, GridPrintResult::PageTooSmall);
    QCOMPARE(prompter.texts(), QStringList{kGridPrintPageTooSmall});
    QCOMPARE(prompter.records.first().title, QStringLiteral("系统提示"));
    QVERIFY(!surface.hasOutput());
    QCOMPARE(surface.endDocCalls, 0);
}

void TestGridPrint::surfaceMovesThePositionLikeAPrinter()
{
    // Millimetres as the custom bill layouts use them; 10000 x 4500 twips is 176.39 x 79.375 mm.
    const double twipsPerMm = 1440.0 / 25.4;
    RecordingSurface surface(QSizeF(10000, 4500));
    surface.setScaleMode(ScaleMode::Millimeters);
    QVERIFY(std::abs(surface.ScaleWidth() - 10000 / twipsPerMm) < 0.01);
    surface.setFont(QStringLiteral("宋体"), 9);
    const double line = 225 / twipsPerMm; // 1.25 em of 9 pt in mm
    QVERIFY(std::abs(surface.TextHeight(QStringLiteral("中")) - line) < 1e-9);
    QVERIFY(std::abs(surface.TextHeight(QStringLiteral("一\n二")) - 2 * line) < 1e-9);
    QVERIFY(std::abs(surface.TextWidth(QStringLiteral("中a")) - 270 / twipsPerMm) < 1e-9);

    surface.PrintAt(20, 30, QStringLiteral("甲"));
    QCOMPARE(surface.CurrentX(), 0.0);
    QVERIFY(std::abs(surface.CurrentY() - (30 + line)) < 1e-9);
    surface.Print(); // an empty text only ends the line
    QVERIFY(std::abs(surface.CurrentY() - (30 + 2 * line)) < 1e-9);
    surface.Line(1, 2, 50, 60);
    QVERIFY(std::abs(surface.CurrentX() - 50) < 1e-9 && std::abs(surface.CurrentY() - 60) < 1e-9);
    surface.setDrawWidth(3);
    surface.Line(0, 0, 10, 0);
    QCOMPARE(surface.pages.first().lines.last().width, 3);
    QCOMPARE(surface.pages.first().texts.size(), 1);
    QVERIFY(std::abs(surface.pages.first().texts.first().x - 20) < 1e-9);

    surface.NewPage();
    QCOMPARE(surface.Page(), 2);
    QCOMPARE(surface.CurrentX(), 0.0);
    QCOMPARE(surface.CurrentY(), 0.0);
    surface.setOrientation(QPageLayout::Landscape);
    QVERIFY(std::abs(surface.ScaleWidth() - 4500 / twipsPerMm) < 0.01);

    QVERIFY(surface.EndDoc());
    surface.Print(QStringLiteral("after the end"));
    QVERIFY(surface.EndDoc());
    QCOMPARE(surface.endDocCalls, 1);
    QCOMPARE(surface.pages.size(), 2);
    QVERIFY(surface.pages.last().texts.isEmpty());
}

void TestGridPrint::pdfFileStaysInItsFolder_data()
{
    QTest::addColumn<QString>("reportName");
    QTest::addColumn<QString>("startsWith");
    QTest::newRow("plain") << QStringLiteral("收费日报") << QStringLiteral("收费日报_");
    QTest::newRow("separators and dots") << QStringLiteral("../../etc/passwd") << QStringLiteral("_.._etc_passwd_");
    QTest::newRow("windows characters") << QStringLiteral("a:b*c?\"<>|\\d") << QStringLiteral("a_b_c______d_");
    QTest::newRow("empty") << QString() << QStringLiteral("打印_");
    QTest::newRow("only dots") << QStringLiteral("..") << QStringLiteral("打印_");
}

void TestGridPrint::pdfFileStaysInItsFolder()
{
    QFETCH(QString, reportName);
    QFETCH(QString, startsWith);
    QTemporaryDir folder;
    QSettings s(QStringLiteral("TessoraMIS2011"), QStringLiteral("TessoraMIS2011"));
    s.setValue(QStringLiteral("Printing/PdfFolder"), folder.path());

    const QFileInfo file(PrintSettings::pdfFileFor(reportName));
    QCOMPARE(file.absolutePath(), QFileInfo(folder.path()).absoluteFilePath());
    QVERIFY2(file.fileName().startsWith(startsWith), qPrintable(file.fileName()));
    QVERIFY(file.fileName().endsWith(QLatin1String(".pdf")));
    s.remove(QStringLiteral("Printing"));
}

void TestGridPrint::imageSurfaceDrawsTextFromItsTopLeftCorner()
{
    // 96 dpi: one inch (1440 twips) is 96 pixels.
    ImageSurface surface(QSizeF(2880, 2880), 96);
    surface.setFont(QStringLiteral("宋体"), 20);
    surface.PrintAt(1440, 1440, QStringLiteral("中"));
    const QImage image = surface.image();
    auto inkIn = [&](int x0, int y0, int x1, int y1) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (qGray(image.pixel(x, y)) < 128)
                    return true;
        return false;
    };
    const int h = int(surface.TextHeight(QStringLiteral("中")) / 15);
    QVERIFY(inkIn(96, 96, 96 + h, 96 + h));
    QVERIFY(!inkIn(0, 0, image.width(), 95));  // nothing above the top
    QVERIFY(!inkIn(0, 0, 95, image.height())); // nothing left of the left edge

    // A preview that grows downwards holds what is drawn below its page.
    ImageSurface tall(QSizeF(2880, 1440), 96, true);
    tall.setFont(QStringLiteral("宋体"), 12);
    tall.Line(0, 4000, 2880, 4000);
    QVERIFY(tall.image().height() > 4000 / 15);
    QCOMPARE(tall.ScaleHeight(), 1440.0);
}

void TestGridPrint::printerSurfaceTurnsThePaperAndMakesNoEmptyFile()
{
    QTemporaryDir folder;
    QSettings settings(QStringLiteral("TessoraMIS2011"), QStringLiteral("TessoraMIS2011"));
    settings.setValue(QStringLiteral("Printing/PdfOnly"), true);
    settings.setValue(QStringLiteral("Printing/PdfFolder"), folder.path());
    ScriptedPrompter prompter;
    const PrinterChoice before = currentPrinterChoice();

    {
        // A document that draws nothing sends nothing: no file, no message.
        PrinterSurface printer(QStringLiteral("空白"));
        QVERIFY(printer.EndDoc());
        QVERIFY(QDir(folder.path()).entryList(QDir::Files).isEmpty());
        QVERIFY(prompter.records.isEmpty());
    }
    {
        PrinterSurface printer(QStringLiteral("横向"));
        QVERIFY(printer.ScaleWidth() < printer.ScaleHeight());
        printer.setOrientation(QPageLayout::Landscape);
        QVERIFY(printer.ScaleWidth() > printer.ScaleHeight());
        printer.setFont(QStringLiteral("宋体"), 18);
        printer.PrintAt(0, 0, QStringLiteral("票据核销清单"));
        QVERIFY(printer.EndDoc());
        const QList<PdfPage> pages = readPdf(printer.pdfFile());
        QCOMPARE(pages.size(), 1);
        QVERIFY(pages.first().width > pages.first().height);
        QCOMPARE(pages.first().wordTexts(), QStringList{QStringLiteral("票据核销清单")});
        // Text from its top-left corner at the printable area's origin (10 mm margins, 28.35 pt).
        QVERIFY2(std::abs(pages.first().words.first().xMin - 28.35) < 1.5,
                 qPrintable(QString::number(pages.first().words.first().xMin)));
        QVERIFY(pages.first().words.first().yMin > 28.35 - 1.5);
    }
    // The paper stays turned for the printout's next document, and for no other printout.
    {
        PrinterSurface printer(QStringLiteral("横向"));
        QVERIFY(printer.ScaleWidth() > printer.ScaleHeight());
    }
    {
        PrinterSurface printer(QStringLiteral("下一份"));
        QVERIFY(printer.ScaleWidth() < printer.ScaleHeight());
    }
    currentPrinterChoice() = before;
    settings.remove(QStringLiteral("Printing"));
}

void TestGridPrint::unwritablePdfFolderIsReported()
{
    QTemporaryDir folder;
    QFile blocker(folder.filePath(QStringLiteral("file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QSettings settings(QStringLiteral("TessoraMIS2011"), QStringLiteral("TessoraMIS2011"));
    settings.setValue(QStringLiteral("Printing/PdfOnly"), true);
    settings.setValue(QStringLiteral("Printing/PdfFolder"), blocker.fileName() + QStringLiteral("/under a file"));

    FlexGridModel grid;
    fillGrid(grid, {"序号|项目", "1|甲"}, {1000, 2000});
    ScriptedPrompter prompter;
    QCOMPARE(PrintGrid(grid, 1, kTitle, QString(), false, 0), GridPrintResult::Failed);
    QCOMPARE(prompter.records.size(), 1);
    QVERIFY2(prompter.records.first().text.startsWith(QStringLiteral("无法写入打印文件：")),
             qPrintable(prompter.records.first().text));
    QCOMPARE(prompter.records.first().icon, PromptIcon::Critical);
    settings.remove(QStringLiteral("Printing"));
}

void TestGridPrint::printsToPdfAndReadsBack()
{
    QTemporaryDir folder;
    QSettings settings(QStringLiteral("TessoraMIS2011"), QStringLiteral("TessoraMIS2011"));
    settings.setValue(QStringLiteral("Printing/PdfOnly"), true);
    settings.setValue(QStringLiteral("Printing/PdfFolder"), folder.path() + QStringLiteral("/报表"));
    settings.sync();

    // 90 rows of residents and their fees; the fee item column merges runs of equal items.
    const QStringList items{QStringLiteral("物业服务费"), QStringLiteral("停车费"), QStringLiteral("水费")};
    QStringList rows{QStringLiteral("序号|住户|收费项目|金额")};
    QStringList names;
    for (int i = 1; i <= 90; ++i) {
        names << QStringLiteral("住户%1号").arg(i);
        rows << QStringLiteral("%1|%2|%3|%4.50").arg(i).arg(names.last(), items.at((i - 1) / 7 % 3)).arg(i * 10);
    }
    FlexGridModel grid;
    fillGrid(grid, rows, {800, 1800, 2200, 1500});
    grid.setMergeCol(2, true);
    grid.setColAlignment(3, flexAlignRightCenter);

    ScriptedPrompter prompter;
    const GridPrintResult result = PrintGrid(grid, 1, kTitle, QStringLiteral("2024年1月"), true, 0);
    QCOMPARE(result, GridPrintResult::Printed);

    const QStringList pdfs = QDir(folder.path() + QStringLiteral("/报表")).entryList({QStringLiteral("*.pdf")});
    QCOMPARE(pdfs.size(), 1);
    QVERIFY(pdfs.first().startsWith(kTitle + QLatin1Char('_')));
    const QString file = folder.path() + QStringLiteral("/报表/") + pdfs.first();
    // The user is told where the document went.
    QCOMPARE(prompter.texts(), QStringList{QStringLiteral("已打印到PDF文件：\n") + QDir::toNativeSeparators(file)});

    const QList<PdfPage> pages = readPdf(file);
    QVERIFY2(pages.size() >= 3, qPrintable(QString::number(pages.size())));
    const int total = int(pages.size());
    QStringList namesRead;
    for (int p = 0; p < total; ++p) {
        const PdfPage &page = pages.at(p);
        const QStringList words = page.wordTexts();
        QVERIFY2(words.contains(kCompany), qPrintable(words.join(QLatin1Char(' '))));
        QVERIFY(words.contains(kTitle));
        QVERIFY(words.contains(QStringLiteral("2024年1月")));
        QVERIFY(words.contains(QStringLiteral("收费项目")));
        QVERIFY(words.contains(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))));
        QVERIFY(words.contains(QStringLiteral("审核")));
        // "第N页 共P页" as two words on one line.
        const int at = int(words.indexOf(QStringLiteral("第%1页").arg(p + 1)));
        QVERIFY2(at >= 0 && at + 1 < words.size(), qPrintable(words.join(QLatin1Char(' '))));
        QCOMPARE(words.at(at + 1), QStringLiteral("共%1页").arg(total));
        QCOMPARE(page.words.at(at).line, page.words.at(at + 1).line);

        // The company line is centred on the page (equal margins left and right), the page line is the lowest
        // text, and the company line the highest.
        const PdfWord &company = page.words.at(words.indexOf(kCompany));
        QVERIFY2(std::abs((company.xMin + company.xMax) / 2 - page.width / 2) < 1.0,
                 qPrintable(QString::number(company.xMin)));
        for (const PdfWord &w : page.words) {
            QVERIFY(w.yMin >= company.yMin - 0.5);
            QVERIFY(w.yMax <= page.words.at(at).yMax + 0.5);
        }
        static const QRegularExpression residentName(QStringLiteral("^住户\\d+号$"));
        for (const QString &w : words) {
            if (residentName.match(w).hasMatch())
                namesRead << w;
        }
    }
    // Every row once, in order, across the page breaks.
    QCOMPARE(namesRead, names);
    // Right-aligned amounts: the amounts of rows 1 and 10 end at the same x (45 twips inside the column).
    const PdfPage &first = pages.first();
    double right1 = -1, right10 = -2;
    for (const PdfWord &w : first.words) {
        if (w.text == QStringLiteral("10.50"))
            right1 = w.xMax;
        if (w.text == QStringLiteral("100.50"))
            right10 = w.xMax;
    }
    QVERIFY(std::abs(right1 - right10) < 0.5);

    settings.remove(QStringLiteral("Printing"));
}

QTEST_MAIN(TestGridPrint)
#include "tst_gridprint.moc"
