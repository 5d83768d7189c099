#include "CustomBillData.h"
#include "CustomBillFixture.h"
#include "CustomBillLayout.h"
#include "CustomBillPrintout.h"
#include "Golden.h"
#include "PrintSurface.h"
#include "RecordingSurface.h"

#include <QtTest>

#include <algorithm>

using namespace CustomBillFixture;

class TstCustomBillPrintout : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void layoutNameOfATypeItem_data();
    void layoutNameOfATypeItem();
    void loadsByCodeAndNameForTheRightOwner();
    void fieldKindsTagsAndBoxHeights();
    void compaction_data();
    void compaction();
    void cuttingKeepsTheCharacterThatOverflows();
    void dataFillWritesBoxesAndLines();
    void capacityFailureStopsAtTheFirstLineWithoutAnItemBox();
    void printoutInMillimetres();
    void summaryCompactedCutAndLimitedToFourLines();
    void publishedMetricsPlaceTextAsTheNamedFont();
    void textFittedToItsBox_data();
    void textFittedToItsBox();
    void paperSizeUsable_data();
    void paperSizeUsable();
    void fittingEndsWhateverTheSizes_data();
    void fittingEndsWhateverTheSizes();
    void unusableLayoutValues_data();
    void unusableLayoutValues();
    void cutFieldsAreWhatThePaperLoses();

private:
    std::unique_ptr<TestDatabase> m_db;
    CustomBillFormat load(const QString &code, const QString &name, bool pre, const QString &dept = "D01");
};

void TstCustomBillPrintout::init()
{
    m_db = std::make_unique<TestDatabase>();
    seedLayouts(*m_db);
}

void TstCustomBillPrintout::cleanup()
{
    m_db.reset();
}

CustomBillFormat TstCustomBillPrintout::load(const QString &code, const QString &name, bool pre, const QString &dept)
{
    const auto f = LoadCustomBillFormat(m_db->db(), code, name, pre, dept);
    if (!f)
        qFatal("layout not found");
    return *f;
}

void TstCustomBillPrintout::layoutNameOfATypeItem_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << "ZS01 物业收据"
                           << "ZS01"
                           << "物业收据";
    QTest::newRow("blank in the name") << "ZS01 套打 收据"
                                       << "ZS01"
                                       << "套打 收据";
    QTest::newRow("no blank") << "ZS01"
                              << "ZS01"
                              << "";
}

void TstCustomBillPrintout::layoutNameOfATypeItem()
{
    QFETCH(QString, item);
    QFETCH(QString, code);
    QFETCH(QString, name);
    QCOMPARE(customLayoutCodeOf(item), code);
    QCOMPARE(customLayoutNameOf(item), name);
}

void TstCustomBillPrintout::loadsByCodeAndNameForTheRightOwner()
{
    const QSqlDatabase db = m_db->db();
    // Pre-numbered: whoever owns it; the name with its blank taken whole.
    auto pre = LoadCustomBillFormat(db, "ZS01", "套打 收据", true, "D01");
    QVERIFY(pre);
    QCOMPARE(pre->id, 1);
    QVERIFY(pre->preNumbered);
    QCOMPARE(pre->code, QStringLiteral("ZS01"));
    QCOMPARE(pre->width, 190.0);
    QCOMPARE(pre->height, 93.0);
    QVERIFY(!LoadCustomBillFormat(db, "ZS01", "套打", true, "D01"));
    QVERIFY(!LoadCustomBillFormat(db, "XX01", "套打 收据", true, "D01"));
    // Plain paper: only the login department's own layout of that code and name.
    QCOMPARE(LoadCustomBillFormat(db, "YS03", "收款单", false, "D01")->id, 2);
    QCOMPARE(LoadCustomBillFormat(db, "YS03", "收款单", false, "D02")->id, 3);
    QVERIFY(!LoadCustomBillFormat(db, "YS03", "收款单", false, "D05"));
    // A layout with nothing in it: a blank sheet.
    const auto blank = LoadCustomBillFormat(db, "YS03", "收款单", false, "D02");
    QVERIFY(blank->lines.isEmpty() && blank->captions.isEmpty() && blank->fields.isEmpty());
}

// The number of boxes of a kind.
static int countOf(const CustomBillFormat &f, CustomFieldKind kind)
{
    return int(std::count_if(f.fields.cbegin(), f.fields.cend(),
                             [kind](const CustomBillFormatField &box) { return box.kind == kind; }));
}

void TstCustomBillPrintout::fieldKindsTagsAndBoxHeights()
{
    const CustomBillFormat f = load("YS03", "收款单", false);
    QCOMPARE(f.lines.size(), 1);
    QCOMPARE(f.lines[0].width, 2);
    QCOMPARE(f.captions.size(), 2);
    QCOMPARE(f.captions[0].font, (PrintFont{"黑体", 16, true}));
    QCOMPARE(countOf(f, CustomFieldKind::Item), 2);
    QCOMPARE(f.itemBoxes(CustomFieldKind::Item, 2).size(), 1);
    QVERIFY(f.itemBoxes(CustomFieldKind::Item, 3).isEmpty());
    QCOMPARE(f.generalBoxes("票据编号").size(), 1);
    QCOMPARE(countOf(f, CustomFieldKind::Unit), 1);
    QCOMPARE(customFieldKind("金额 "), CustomFieldKind::General);
    QCOMPARE(customFieldKind("合计金额"), CustomFieldKind::General);
    // A box is one line of its field name in its font, in twips, over 48.6: 12 pt 宋体 (1.0 em) is 240 twips.
    const CustomBillFormatField &item1 = f.fields[f.itemBoxes(CustomFieldKind::Item, 1).first()];
    QCOMPARE(item1.height, 240 / 48.6);
    QCOMPARE(item1.tag, QStringLiteral("1"));
    const CustomBillFormatField &total = f.fields[f.generalBoxes("合计金额").first()];
    QVERIFY(qAbs(total.height - 10 * 20 * 2703.0 / 2048 / 48.6) < 1e-9);
}

void TstCustomBillPrintout::compaction_data()
{
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("compacted");
    QTest::newRow("a run") << "202401,202402,202403"
                           << "202401-202403";
    QTest::newRow("a gap") << "202401,202403"
                           << "202401,202403";
    QTest::newRow("run then single") << "202401,202402,202404"
                                     << "202401-202402,202404";
    QTest::newRow("over the new year") << "202412,202501"
                                       << "202412-202501";
    QTest::newRow("text after") << "202401,202402,水费"
                                << "202401-202402,水费";
    QTest::newRow("text before") << "水费,202401,202402"
                                 << "水费,202401-202402";
    QTest::newRow("trailing comma") << "202401,202402,"
                                    << "202401-202402,";
    QTest::newRow("no months") << "202413,202414"
                               << "202413,202414";
    QTest::newRow("no comma") << "202401-202403"
                              << "202401-202403";
}

void TstCustomBillPrintout::compaction()
{
    QFETCH(QString, summary);
    QFETCH(QString, compacted);
    const QStringList lines = 规格型号处理(summary, 1000, [](const QString &t) { return double(t.size()); });
    QCOMPARE(lines, QStringList{compacted});
}

void TstCustomBillPrintout::cuttingKeepsTheCharacterThatOverflows()
{
    auto measure = [](const QString &t) { return double(t.size()); };
    QCOMPARE(规格型号处理("abcdefghij", 3.5, measure), QStringList({"abcd", "efgh", "ij"}));
    QCOMPARE(规格型号处理("abc", 0.5, measure), QStringList({"a", "b", "c"}));
    QCOMPARE(规格型号处理("", 3.5, measure), QStringList());
}

void TstCustomBillPrintout::dataFillWritesBoxesAndLines()
{
    CustomBillFormat f = load("ZS01", "套打 收据", true);
    const CustomBillData d = 获取线上收费数据(f, order("ZS01 套打 收据"), "张会计");
    QVERIFY(!d.tooFewLines);
    QCOMPARE(d.lines.size(), 2);
    QCOMPARE(d.issue.金额.format(2), QStringLiteral("395.50"));
    QCOMPARE(d.issue.税额.format(2), QStringLiteral("13.59"));
    QCOMPARE(d.issue.收款日期, QDate(2024, 5, 10));
    QCOMPARE(d.issue.管理处, QStringLiteral("GY01"));
    QCOMPARE(d.lines[1].单价.format(2), QStringLiteral("35.50"));
    QCOMPARE(d.lines[0].收费项目代号, QStringLiteral("01"));
    QCOMPARE(d.lines[0].应税科目, QStringLiteral("600101"));
    QCOMPARE(d.lines[0].非日常, 0);
    auto value = [&](CustomFieldKind k, int line) { return f.fields[f.itemBoxes(k, line).first()].value; };
    QCOMPARE(value(CustomFieldKind::Item, 1), QStringLiteral("物业管理费"));
    QCOMPARE(value(CustomFieldKind::Item, 2), QStringLiteral("水费"));
    QCOMPARE(value(CustomFieldKind::Item, 3), QString());
    QCOMPARE(value(CustomFieldKind::Amount, 1), QStringLiteral("360"));
    QCOMPARE(value(CustomFieldKind::Amount, 2), QStringLiteral("35.5"));
    QCOMPARE(value(CustomFieldKind::TaxRate, 1), QStringLiteral("6.00%"));
    QCOMPARE(*f.firstGeneralValue("合计金额"), QStringLiteral("395.50"));
    QVERIFY(f.fields[f.generalBoxes("合计金额").first()].rightAligned);
    QCOMPARE(*f.firstGeneralValue("大写"), QStringLiteral("叁佰玖拾伍圆伍角"));
    QCOMPARE(*f.firstGeneralValue("付款人"), QStringLiteral("黄晓明"));
    QCOMPARE(*f.firstGeneralValue("开票人"), QStringLiteral("张会计"));
    // The date in the short date form of a Chinese machine, whatever this one's locale.
    QCOMPARE(*f.firstGeneralValue("开票日期"), QStringLiteral("2024/5/20"));
    QCOMPARE(*f.firstGeneralValue("票据编号"), CustomBillDataText::NumberPlaceholder);
}

void TstCustomBillPrintout::capacityFailureStopsAtTheFirstLineWithoutAnItemBox()
{
    CustomBillFormat f = load("YS03", "收款单", false);
    const CustomBillData d = 获取线上收费数据(f, order("YS03 收款单", 3), "张会计");
    QVERIFY(d.tooFewLines);
    QCOMPARE(f.fields[f.itemBoxes(CustomFieldKind::Item, 2).first()].value, QStringLiteral("水费"));
    // The general boxes are still written.
    QCOMPARE(*f.firstGeneralValue("付款人"), QStringLiteral("黄晓明"));
}

namespace {
QSizeF paperTwips(const CustomBillFormat &f)
{
    return QSizeF(f.width * 1440 / 25.4, f.height * 1440 / 25.4);
}
} // namespace

void TstCustomBillPrintout::printoutInMillimetres()
{
    CustomBillFormat f = load("YS03", "收款单", false);
    获取线上收费数据(f, order("YS03 收款单"), "张会计");
    f.setGeneral("票据编号", "00000042");
    RecordingSurface surface(paperTwips(f));
    QVERIFY(票据打印(surface, f));
    QCOMPARE(surface.endDocCalls, 1);
    QCOMPARE(surface.pages.size(), 1);
    // Lines at their millimetres, no pen thinner than 0.1 mm (3 dots at 600 dpi).
    QCOMPARE(surface.pages[0].lines.size(), 1);
    QCOMPARE(surface.pages[0].lines[0].width, 3);
    // A caption at its top-left corner; a money box right-aligned: 120 in 10 pt 宋体 is 1.5 em = 5.29 mm.
    bool caption = false, price = false;
    for (const RecordedText &t : surface.pages[0].texts) {
        if (t.text == u"No." && qAbs(t.x - 160) < 1e-6 && qAbs(t.y - 16) < 1e-6)
            caption = true;
        if (t.text == u"120" && qAbs(t.x - (146 - 1.5 * 10 * 25.4 / 72)) < 1e-6 && qAbs(t.y - 46) < 1e-6)
            price = true;
    }
    QVERIFY(caption);
    QVERIFY(price);
    COMPARE_GOLDEN(surface.dump(), "printing/data/custombill_plain.txt");
}

void TstCustomBillPrintout::summaryCompactedCutAndLimitedToFourLines()
{
    CustomBillFormat f = load("ZS01", "套打 收据", true);
    CustomBillSource s = order("ZS01 套打 收据");
    QStringList months;
    for (int m = 0; m < 30; ++m)
        months << QString::number(2010 + m / 6) + QString::number(1 + 2 * (m % 6)).rightJustified(2, u'0');
    s.rows[0].cells[1] = months.join(u',');
    s.rows[1].cells[1] = QStringLiteral("202401,202402,202403,202404,202405,202406,202407,202408,202410");
    获取线上收费数据(f, s, "张会计");
    RecordingSurface surface(paperTwips(f));
    票据打印(surface, f);
    COMPARE_GOLDEN(surface.dump(), "printing/data/custombill_summary.txt");
    // The first summary: 30 months without runs, 209 characters of 9 pt 宋体 (1.5875 mm each) in 56 mm: 36 a
    // line, so six lines, of which four print, 9 pt (3.175 mm) apart. A line of 36 is 57.15 mm, wider than its
    // box: it prints in 8.75 pt (55.56 mm), on the baseline of 9 pt (0.859 of the quarter point lower).
    // Box 1's lines are drawn before box 2's (its fourth line runs down past box 2's top, as on paper).
    QList<RecordedText> atLeft;
    for (const RecordedText &t : surface.pages[0].texts) {
        if (qAbs(t.x - 62) < 1e-6)
            atLeft << t;
    }
    QCOMPARE(atLeft.size(), 5);
    const QList<RecordedText> first = atLeft.mid(0, 4);
    const QList<RecordedText> second = atLeft.mid(4);
    QCOMPARE(first.size(), 4);
    const double lower = 0.25 * 0.859 * 25.4 / 72;
    for (int n = 0; n < 4; ++n) {
        QVERIFY(qAbs(first[n].y - (32 + n * 9 * 25.4 / 72 + lower)) < 1e-3);
        QCOMPARE(first[n].text.size(), 36);
        QCOMPARE(first[n].font.size, 8.75);
    }
    QCOMPARE(first[0].text, months.join(u',').left(36));
    // The second box is 30 mm wide but is cut at the first box's 56 mm; its months are compacted first.
    QCOMPARE(second.size(), 1);
    QCOMPARE(second[0].text, QStringLiteral("202401-202408,202410"));
}

void TstCustomBillPrintout::publishedMetricsPlaceTextAsTheNamedFont()
{
    RecordingSurface r;
    r.setScaleMode(ScaleMode::Millimeters);
    r.setFont("宋体", 10);
    const double em = 10 * 25.4 / 72;
    QCOMPARE(r.TextHeight(), 1.25 * em); // the recording surface's own metric
    r.setUsePublishedMetrics(true);
    QVERIFY(qAbs(r.TextHeight() - em) < 1e-9);
    QVERIFY(qAbs(r.TextWidth("12国") - 2 * em) < 1e-9);
    r.setFont("微软雅黑", 10);
    QVERIFY(qAbs(r.TextHeight() - em * 2703 / 2048) < 1e-9);
    r.setFont("Arial", 10);
    QCOMPARE(r.TextHeight(), 1.25 * em);

    // On an image the glyph stands on the named font's baseline (0.859 em below the top) whatever draws it: a
    // character drawn at the top ends within the 1.0 em line; by the substitute's own ascent it ends lower.
    auto inkBottom = [](bool published) {
        ImageSurface image(QSizeF(1440, 1440), 96);
        image.setScaleMode(ScaleMode::Points);
        image.setUsePublishedMetrics(published);
        image.setFont("宋体", 40);
        image.PrintAt(0, 0, "国");
        const QImage page = image.image();
        int bottom = -1;
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x)
                if (qGray(page.pixel(x, y)) < 128)
                    bottom = y;
        return bottom;
    };
    const int em40 = 40 * 96 / 72; // pixels
    QVERIFY2(inkBottom(true) < em40, qPrintable(QString::number(inkBottom(true))));
    QVERIFY2(inkBottom(false) > em40, qPrintable(QString::number(inkBottom(false))));
}

void TstCustomBillPrintout::textFittedToItsBox_data()
{
    // 宋体 by its published metrics: a Chinese character one em (the size in points) wide, anything else half.
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("size");  // points
    QTest::addColumn<double>("boxMm"); // the box's width
    QTest::addColumn<double>("fittedSize");
    QTest::addColumn<QString>("fittedText");
    const QString ten = QStringLiteral("阳光花园三期十二栋二");
    const QString forty = (ten + ten + ten + ten);
    const double pt = 25.4 / 72; // mm
    QTest::newRow("fits as it is") << QStringLiteral("李晓明") << 10.0 << 80.0 << 10.0 << QStringLiteral("李晓明");
    QTest::newRow("exactly as wide") << ten << 10.0 << 100 * pt << 10.0 << ten;
    // 20 characters in 60 mm (170.08 pt): 8.5 pt.
    QTest::newRow("a smaller size") << ten + ten << 10.0 << 60.0 << 8.5 << ten + ten;
    // 10 characters of half an em in 15 mm (42.52 pt): 8.5 pt.
    QTest::newRow("Latin letters") << QStringLiteral("PJ00000001") << 10.0 << 15.0 << 8.5
                                   << QStringLiteral("PJ00000001");
    // 40 characters in 80 mm would need 5.67 pt: 6 pt, and the 37 characters that fit in 226.8 pt.
    QTest::newRow("below the smallest size: cut") << forty << 10.0 << 80.0 << 6.0 << forty.left(37);
    // A font already smaller than the smallest size keeps its size and is cut.
    QTest::newRow("small font cut") << ten << 5.0 << 10.0 << 5.0 << ten.left(5);
    QTest::newRow("no room at all") << QStringLiteral("甲") << 10.0 << 0.0 << 6.0 << QString();
    // Characters beyond the basic plane are two code units: never cut between them.
    const QString wide = QString::fromUtf8("\xF0\xA0\x80\x80").repeated(4);
    QTest::newRow("characters of two code units") << wide << 10.0 << 21 * pt << 6.0 << wide.left(6);
}

void TstCustomBillPrintout::textFittedToItsBox()
{
    QFETCH(QString, text);
    QFETCH(double, size);
    QFETCH(double, boxMm);
    QFETCH(double, fittedSize);
    QFETCH(QString, fittedText);
    RecordingSurface r;
    r.setScaleMode(ScaleMode::Millimeters);
    r.setUsePublishedMetrics(true);
    r.setFont("黑体", 14, true);
    const FittedText fitted = FitTextToBox(r, PrintFont{"宋体", size, true}, text, boxMm);
    QCOMPARE(fitted.font.size, fittedSize);
    QCOMPARE(fitted.font.name, QStringLiteral("宋体"));
    QVERIFY(fitted.font.bold);
    QCOMPARE(fitted.text, fittedText);
    QCOMPARE(r.font(), (PrintFont{"黑体", 14, true})); // the surface's font as it was
}

void TstCustomBillPrintout::paperSizeUsable_data()
{
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");
    QTest::addColumn<bool>("usable");
    QTest::newRow("a bill") << 190.0 << 93.0 << true;
    QTest::newRow("no size given") << 0.0 << 0.0 << true;
    QTest::newRow("a metre") << 1000.0 << 1000.0 << true;
    QTest::newRow("1e300 mm wide") << 1e300 << 93.0 << false;
    QTest::newRow("3e9 mm high") << 190.0 << 3e9 << false;
    QTest::newRow("just over a metre") << 1000.5 << 93.0 << false;
    QTest::newRow("negative") << -5.0 << 93.0 << false;
    QTest::newRow("infinite") << 190.0 << qInf() << false;
    QTest::newRow("not a number") << qQNaN() << 93.0 << false;
}

void TstCustomBillPrintout::paperSizeUsable()
{
    QFETCH(double, width);
    QFETCH(double, height);
    QFETCH(bool, usable);
    CustomBillFormat f;
    f.width = width;
    f.height = height;
    QCOMPARE(customBillPaperSizeUsable(f), usable);
}

namespace {

// Counts the measurements and, past a limit, answers 0 so that a fitting that never ends comes back.
class CountingSurface : public RecordingSurface {
public:
    mutable int measurements = 0;
    static constexpr int Limit = 200000;

protected:
    double textWidthTwips(const PrintFont &font, const QString &line) const override
    {
        if (++measurements > Limit)
            return 0;
        return RecordingSurface::textWidthTwips(font, line);
    }
};

} // namespace

void TstCustomBillPrintout::fittingEndsWhateverTheSizes_data()
{
    // The extremes of what a layout may have (unusableLayoutValues: every other size is refused with the layout).
    QTest::addColumn<double>("size");  // points
    QTest::addColumn<double>("boxMm"); // the box's width
    QTest::newRow("1000 pt in 50 mm") << 1000.0 << 50.0;
    QTest::newRow("1000 pt in no room") << 1000.0 << 0.0;
    QTest::newRow("1000 pt in a metre") << 1000.0 << 1000.0;
    QTest::newRow("a tiny size in no room") << 0.01 << 0.0;
    QTest::newRow("6.1 pt in 10 mm") << 6.1 << 10.0;
}

void TstCustomBillPrintout::fittingEndsWhateverTheSizes()
{
    QFETCH(double, size);
    QFETCH(double, boxMm);
    CountingSurface surface;
    surface.setScaleMode(ScaleMode::Millimeters);
    const QString text = QStringLiteral("阳光花园三期十二栋二单元一零一室业主李晓明先生");
    const FittedText fitted = FitTextToBox(surface, PrintFont{"宋体", size, false}, text, boxMm);
    QVERIFY2(surface.measurements < 100, qPrintable(QString::number(surface.measurements)));
    QVERIFY(text.startsWith(fitted.text));
    QCOMPARE(fitted.cut, fitted.text != text);
    // What is kept fits the box in the size chosen, and that size is never above the text's own.
    QVERIFY(fitted.font.size <= size);
    if (!fitted.text.isEmpty()) {
        surface.setFont(fitted.font);
        QVERIFY(surface.DrawnWidth(fitted.text) <= boxMm + 1e-9);
    }
}

void TstCustomBillPrintout::unusableLayoutValues_data()
{
    QTest::addColumn<QString>("part");  // caption, field or line
    QTest::addColumn<QString>("value"); // size, left, top, width, x1 ...
    QTest::addColumn<double>("number");
    QTest::addColumn<QString>("element"); // empty: usable
    QTest::addColumn<QString>("what");
    const double inf = qInf(), nan = qQNaN();
    QTest::newRow("field font 1e166 pt") << "field"
                                         << "size" << 1e166 << "内容“付款人”"
                                         << "字号";
    QTest::newRow("field font not a number") << "field"
                                             << "size" << nan << "内容“付款人”"
                                             << "字号";
    QTest::newRow("field font 0 pt") << "field"
                                     << "size" << 0.0 << "内容“付款人”"
                                     << "字号";
    QTest::newRow("field font negative") << "field"
                                         << "size" << -9.0 << "内容“付款人”"
                                         << "字号";
    QTest::newRow("field font 1000 pt") << "field"
                                        << "size" << 1000.0 << ""
                                        << "";
    QTest::newRow("field left -1e200 mm") << "field"
                                          << "left" << -1e200 << "内容“付款人”"
                                          << "位置";
    QTest::newRow("field top infinite") << "field"
                                        << "top" << inf << "内容“付款人”"
                                        << "位置";
    QTest::newRow("field left a little off the paper") << "field"
                                                       << "left" << -3.0 << ""
                                                       << "";
    QTest::newRow("field width 1e300 mm") << "field"
                                          << "width" << 1e300 << "内容“付款人”"
                                          << "宽度";
    QTest::newRow("field width negative") << "field"
                                          << "width" << -1.0 << "内容“付款人”"
                                          << "宽度";
    QTest::newRow("field width not a number") << "field"
                                              << "width" << nan << "内容“付款人”"
                                              << "宽度";
    QTest::newRow("item field font") << "item"
                                     << "size" << inf << "内容“第2行项目”"
                                     << "字号";
    QTest::newRow("caption font") << "caption"
                                  << "size" << 2e3 << "文字“收款单”"
                                  << "字号";
    QTest::newRow("caption top not a number") << "caption"
                                              << "top" << nan << "文字“收款单”"
                                              << "位置";
    QTest::newRow("line end 1e300 mm") << "line"
                                       << "x2" << 1e300 << "第1条线"
                                       << "位置";
}

void TstCustomBillPrintout::unusableLayoutValues()
{
    QFETCH(QString, part);
    QFETCH(QString, value);
    QFETCH(double, number);
    QFETCH(QString, element);
    QFETCH(QString, what);
    CustomBillFormat f = load("YS03", "收款单", false);
    QVERIFY(!customBillUnusableValue(f));
    double *target = nullptr;
    if (part == "caption") {
        CustomBillFormatText &c = f.captions[0];
        target = value == "size" ? &c.font.size : &c.top;
    } else if (part == "line") {
        target = &f.lines[0].x2;
    } else {
        CustomBillFormatField &box = f.fields[part == "item" ? f.itemBoxes(CustomFieldKind::Item, 2).value(0)
                                                             : f.generalBoxes("付款人").value(0)];
        target = value == "size"   ? &box.font.size
                 : value == "left" ? &box.left
                 : value == "top"  ? &box.top
                                   : &box.width;
    }
    *target = number;
    const std::optional<CustomBillUnusableValue> bad = customBillUnusableValue(f);
    QCOMPARE(bool(bad), !element.isEmpty());
    if (bad) {
        QCOMPARE(bad->element, element);
        QCOMPARE(bad->what, what);
    }
}

void TstCustomBillPrintout::cutFieldsAreWhatThePaperLoses()
{
    CustomBillFormat f = load("ZS01", "套打 收据", true);
    CustomBillSource s = order("ZS01 套打 收据");
    // 45 characters of 10 pt in the 80 mm 付款人 box: 6 pt holds 37 of them. A 开票人 of 14 characters in 40 mm
    // only shrinks. The first summary needs six lines, four of which print.
    s.payer = QStringLiteral("阳光花园三期十二栋二单元一零一室业主李晓明先生").repeated(2).left(45);
    QStringList months;
    for (int m = 0; m < 30; ++m)
        months << QString::number(2010 + m / 6) + QString::number(1 + 2 * (m % 6)).rightJustified(2, u'0');
    s.rows[0].cells[1] = months.join(u',');
    获取线上收费数据(f, s, "张会计");
    f.setGeneral("开票人", QStringLiteral("阳光花园三期十二栋二单元一"));
    RecordingSurface surface(paperTwips(f));
    const QList<int> cut = CustomBillCutFields(surface, f);
    QStringList names;
    for (int i : cut)
        names << customFieldDisplayName(f.fields[i]);
    QCOMPARE(names, QStringList({"付款人", "第1行摘要"}));
    // Nothing was drawn; what is drawn afterwards loses exactly that.
    QCOMPARE(surface.pages[0].texts.size(), 0);
    DrawCustomBill(surface, f);
    bool payerCut = false;
    for (const RecordedText &t : surface.pages[0].texts)
        payerCut = payerCut || (t.text == s.payer.left(37) && t.font.size == 6.0);
    QVERIFY(payerCut);
}

QTEST_MAIN(TstCustomBillPrintout)
#include "tst_custombillprintout.moc"
