// The PDF read-back helper the printout tests rely on: it must flag texts that run into each other and stay
// quiet on a sound page (words of one text, touching neighbours, rows at the font's own line spacing).

#include "PdfTextCheck.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace {

// One drawn text: page (1-based), left and baseline in points, text.
struct Drawn {
    int page;
    double x;
    double baseline;
    QString text;
};

QFont printFont()
{
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPointSizeF(10.5);
    return font;
}

// Draws the texts on an A4 PDF whose painter works in points (resolution 72).
QString writePdf(const QTemporaryDir &dir, const QString &name, const QList<Drawn> &texts)
{
    const QString path = dir.filePath(name);
    QPdfWriter writer(path);
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    painter.setFont(printFont());
    int page = 1;
    for (const Drawn &d : texts) {
        while (page < d.page) {
            writer.newPage();
            ++page;
        }
        painter.drawText(QPointF(d.x, d.baseline), d.text);
    }
    painter.end();
    return path;
}

// Metrics of the print font in points, as the PDF's painter measures it.
QFontMetricsF pointMetrics()
{
    QPdfWriter probe(QStringLiteral("/dev/null"));
    probe.setResolution(72);
    return QFontMetricsF(printFont(), &probe);
}

double advance(const QString &text)
{
    return pointMetrics().horizontalAdvance(text);
}

} // namespace

class TestPdfTextCheck : public QObject {
    Q_OBJECT
private slots:
    void readsWordsWithBoxesInPoints();
    void overlaps_data();
    void overlaps();
    void unreadableFileIsReported();
};

void TestPdfTextCheck::readsWordsWithBoxesInPoints()
{
    QTemporaryDir dir;
    // A full-width Latin text reads back folded to its plain form.
    const QString path =
        writePdf(dir, QStringLiteral("words.pdf"),
                 {{1, 100, 100, QStringLiteral("领用日期 2024-01-05")}, {2, 300, 700, QStringLiteral("ＡＢ１２")}});
    QString error;
    const QList<PdfWord> words = readPdfWords(path, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(words.size(), 3);
    QCOMPARE(words.at(0).text, QStringLiteral("领用日期"));
    QCOMPARE(words.at(0).page, 1);
    QVERIFY(qAbs(words.at(0).box.left() - 100) < 1);
    QVERIFY(words.at(0).box.top() < 100 && words.at(0).box.bottom() > 98);
    QVERIFY(qAbs(words.at(0).box.width() - advance(QStringLiteral("领用日期"))) < 1);
    QCOMPARE(words.at(1).text, QStringLiteral("2024-01-05"));
    QCOMPARE(words.at(2).text, QStringLiteral("AB12"));
    QCOMPARE(words.at(2).page, 2);
    QVERIFY(qAbs(words.at(2).box.left() - 300) < 1);
}

void TestPdfTextCheck::overlaps_data()
{
    QTest::addColumn<QList<Drawn>>("texts");
    QTest::addColumn<QStringList>("expectedPairs"); // "first|second" per overlapping pair, texts as read

    const QString date = QStringLiteral("领用日期");
    const double dateWidth = advance(date);
    const double lineHeight = pointMetrics().height();

    QTest::newRow("apart") << QList<Drawn>{{1, 50, 100, date}, {1, 50 + dateWidth + 6, 100, QStringLiteral("编号")}}
                           << QStringList{};
    QTest::newRow("touching") << QList<Drawn>{{1, 50, 100, date}, {1, 50 + dateWidth, 100, QStringLiteral("编号")}}
                              << QStringList{};
    QTest::newRow("words of one text")
        << QList<Drawn>{{1, 50, 100, QStringLiteral("一本 (第1号-第50号)  已领用  2024-01-05 00:00")}} << QStringList{};
    QTest::newRow("rows at line spacing")
        << QList<Drawn>{{1, 50, 100, date}, {1, 50, 100 + lineHeight, date}, {1, 50, 100 + 2 * lineHeight, date}}
        << QStringList{};
    // A word's box is the font's whole line height (about 1.45 em for CJK fonts); rows set a little tighter
    // than that still do not touch on paper.
    QTest::newRow("rows slightly tighter than line spacing")
        << QList<Drawn>{{1, 50, 100, date}, {1, 50, 100 + 0.8 * lineHeight, QStringLiteral("编号范围")}}
        << QStringList{};
    QTest::newRow("same place, other page") << QList<Drawn>{{1, 50, 100, date}, {2, 50, 100, date}} << QStringList{};
    QTest::newRow("runs into the next") << QList<Drawn>{{1, 50, 100, date},
                                                        {1, 50 + dateWidth / 2, 100, QStringLiteral("编号")}}
                                        << QStringList{QStringLiteral("领用日期|编号")};
    QTest::newRow("Latin into Chinese") << QList<Drawn>{{1, 50, 100, QStringLiteral("2024-01-05")},
                                                        {1, 70, 100, QStringLiteral("入库时间")}}
                                        << QStringList{QStringLiteral("2024-01-05|入库时间")};
    QTest::newRow("rows too close") << QList<Drawn>{{1, 50, 100, date},
                                                    {1, 60, 100 + lineHeight / 3, QStringLiteral("编号范围")}}
                                    << QStringList{QStringLiteral("领用日期|编号范围")};
    QTest::newRow("two pairs on two pages")
        << QList<Drawn>{{1, 50, 100, date},
                        {1, 55, 100, QStringLiteral("编号")},
                        {2, 300, 500, QStringLiteral("票据类型")},
                        {2, 310, 502, QStringLiteral("本号")}}
        << QStringList{QStringLiteral("领用日期|编号"), QStringLiteral("票据类型|本号")};
}

void TestPdfTextCheck::overlaps()
{
    QFETCH(QList<Drawn>, texts);
    QFETCH(QStringList, expectedPairs);
    QTemporaryDir dir;
    const QString path = writePdf(dir, QStringLiteral("case.pdf"), texts);
    const QStringList problems = pdfTextOverlaps(path);
    QCOMPARE(problems.size(), expectedPairs.size());
    for (int i = 0; i < expectedPairs.size(); ++i) {
        const QStringList pair = expectedPairs.at(i).split(QLatin1Char('|'));
        QVERIFY2(problems.at(i).contains(QLatin1Char('"') + pair.at(0) + QLatin1Char('"'))
                     && problems.at(i).contains(QLatin1Char('"') + pair.at(1) + QLatin1Char('"')),
                 qPrintable(problems.at(i)));
    }
}

void TestPdfTextCheck::unreadableFileIsReported()
{
    QTemporaryDir dir;
    QCOMPARE(pdfTextOverlaps(dir.filePath(QStringLiteral("missing.pdf"))).size(), 1);

    const QString garbage = dir.filePath(QStringLiteral("garbage.pdf"));
    QFile file(garbage);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a pdf at all");
    file.close();
    QString error;
    QVERIFY(readPdfWords(garbage, &error).isEmpty());
    QVERIFY(!error.isEmpty());
    QCOMPARE(pdfTextOverlaps(garbage).size(), 1);
}

QTEST_MAIN(TestPdfTextCheck)
#include "tst_pdftextcheck.moc"
