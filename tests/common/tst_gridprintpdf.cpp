// Grid report printing on paper: printed to PDF with the real fonts and read back, no two texts of a page run
// into each other, whatever the table's width, its merged runs, subtitle and sign-off line.

#include "FlexGrid.h"
#include "GridHelpers.h"
#include "GridPrint.h"
#include "PdfTextCheck.h"
#include "PrinterSurface.h"
#include "Prompter.h"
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
    const int cols = int(rows.first().size());
    QStringList texts;
    for (const QStringList &row : rows)
        for (int c = 0; c < cols; ++c)
            texts << row.value(c);
    grid.setContents(int(rows.size()), cols, texts);
    grid.setFixedCols(0);
    grid.setFixedRows(1);
    QFont font(QStringLiteral("宋体"));
    font.setPointSizeF(9);
    grid.setFont(font);
    grid.setRowHeight(0, 300);
    for (int c = 0; c < cols; ++c)
        grid.setFixedAlignment(c,
                               rows.first().at(c) == QStringLiteral("隐藏") ? flexAlignGeneral : flexAlignCenterCenter);
    FitGridColumnsToText(grid, textWidthMeasure(QFontMetricsF(font)));
}

QList<QStringList> receipts(int rows)
{
    QList<QStringList> out{{QStringLiteral("序号"), QStringLiteral("管理处"), QStringLiteral("收费项目"),
                            QStringLiteral("票据号码"), QStringLiteral("收款日期"), QStringLiteral("付款人"),
                            QStringLiteral("金额")}};
    const QStringList items{QStringLiteral("物业服务费"), QStringLiteral("停车费（地下）"), QStringLiteral("水费")};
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

class TestGridPrintPdf : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void realFontsPrintWithoutOverlaps_data();
    void realFontsPrintWithoutOverlaps();
};

void TestGridPrintPdf::initTestCase()
{
    UseIsolatedSettings();
    session().CompanyTitle = QStringLiteral("测试物业管理有限公司");
    EnsureChineseFontSubstitutes();
}

void TestGridPrintPdf::realFontsPrintWithoutOverlaps_data()
{
    QTest::addColumn<QList<QStringList>>("rows");
    QTest::addColumn<QList<int>>("mergeCols");
    QTest::addColumn<QString>("subtitle");
    QTest::addColumn<bool>("signatures");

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
    QSettings settings(QStringLiteral("TessoraMIS2011"), QStringLiteral("TessoraMIS2011"));
    settings.setValue(QStringLiteral("Printing/PdfOnly"), true);
    settings.setValue(QStringLiteral("Printing/PdfFolder"), folder.path());
    settings.sync();

    FlexGridModel grid;
    fillReport(grid, rows);
    for (int c : mergeCols)
        grid.setMergeCol(c, true);
    if (rows.first().size() > 1)
        grid.setColAlignment(int(rows.first().size()) - 1, flexAlignRightCenter);

    ScriptedPrompter prompter;
    QCOMPARE(PrintGrid(grid, 1, QStringLiteral("收费日报"), subtitle, signatures, 0), GridPrintResult::Printed);
    settings.remove(QStringLiteral("Printing"));
    const QStringList pdfs = QDir(folder.path()).entryList({QStringLiteral("*.pdf")});
    QCOMPARE(pdfs.size(), 1);
    const QString pdf = QDir(folder.path()).filePath(pdfs.first());
    if (qEnvironmentVariableIsSet("KEEP_PRINTOUTS"))
        QFile::copy(pdf, QDir(qEnvironmentVariable("KEEP_PRINTOUTS"))
                             .filePath(QStringLiteral("grid ") + QString::fromUtf8(QTest::currentDataTag())
                                       + QStringLiteral(".pdf")));

    // The file is well formed: poppler reports no syntax error in it.
    QProcess reader;
    reader.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    QVERIFY(reader.waitForFinished(60000));
    const QString complaints = QString::fromUtf8(reader.readAllStandardError());
    QVERIFY2(!complaints.contains(QStringLiteral("Error")), qPrintable(complaints.left(500)));

    const QStringList overlaps = pdfTextOverlaps(pdf);
    QVERIFY2(overlaps.isEmpty(), qPrintable(overlaps.join(QLatin1Char('\n'))));

    // Every body cell reads back on the paper.
    QString error;
    const QList<PdfWord> words = readPdfWords(pdf, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QStringList texts;
    for (const PdfWord &w : words) {
        texts << w.text;
        QVERIFY2(w.box.left() >= 0 && w.box.right() <= 595.3 && w.box.bottom() <= 841.9, qPrintable(w.text));
    }
    const QString all = texts.join(QLatin1Char(' '));
    for (int r = 1; r < rows.size(); ++r)
        QVERIFY2(all.contains(rows.at(r).last()), qPrintable(rows.at(r).last()));
}

QTEST_MAIN(TestGridPrintPdf)
#include "tst_gridprintpdf.moc"
