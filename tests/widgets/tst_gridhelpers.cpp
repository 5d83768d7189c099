// Grid helpers: fitting column widths to their texts, the mouse-wheel scrolling (its algorithm over a fake grid,
// and the hook on real grids), and the error-number message.

#include "FlexGridView.h"
#include "GridHelpers.h"
#include "Prompter.h"
#include "ScriptedPrompter.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <cmath>
#include <memory>

namespace {

// Every character measures 30 twips, so "a" is 30 wide and "aa" 60.
double thirtyPerChar(const QString &text)
{
    return text.size() * 30.0;
}

// A grid that shows `shown` rows from its top row and scrolls only as far as maxTop.
class FakeGrid : public GridScrollTarget {
public:
    int rows = 10, fixedRows = 0, top = 0, shown = 5, maxTop = 1000;
    QList<int> topRowsSet;

    int TopRow() const override { return top; }
    bool setTopRow(int row) override
    {
        topRowsSet << row;
        if (row < fixedRows || row >= rows)
            return false;
        top = qMin(row, maxTop);
        return true;
    }
    int Rows() const override { return rows; }
    bool RowIsVisible(int row) const override { return row < fixedRows || (row >= top && row < top + shown); }
};

void sendWheel(QWidget *target, int deltaY, int deltaX = 0, Qt::ScrollPhase phase = Qt::NoScrollPhase)
{
    const QPointF pos(10, 10);
    QWheelEvent e(pos, target->mapToGlobal(pos), QPoint(), QPoint(deltaX, deltaY), Qt::NoButton, Qt::NoModifier, phase,
                  false);
    QApplication::sendEvent(target, &e);
}

} // namespace

class TstGridHelpers : public QObject {
    Q_OBJECT

private slots:
    void fitting_data();
    void fitting();
    void fittingRoundsToTheNearestTwip();
    void fittingMeasuresInTheMeasuringWindowsFont();
    void fittingMatchesMeasuringEveryCell_data();
    void fittingMatchesMeasuringEveryCell();
    void fittingMeasuresEachDistinctTextOnce();
    void numberTextsMeasureAsShaped_data();
    void numberTextsMeasureAsShaped();
    void listTextsMeasureAsShaped_data();
    void listTextsMeasureAsShaped();
    void widening_data();
    void widening();

    void wheelScroll_data();
    void wheelScroll();

    void hookedGridScrollsOneRowPerTurn();
    void hookingTwiceHooksOnce();
    void wheelOverTheScrollBarGoesThroughTheHook();
    void unhookingAnotherGridKeepsTheHook();
    void hookingAnotherGridMovesTheHook();
    void wheelWithoutTargetScrollsTheGridItself();
    void wheelScrollsTheTargetNotTheHookedGrid();
    void sidewaysWheelAndOtherEventsPassThrough();
    void targetIsForgottenWhenItsGridGoes();

    void showErrorNumber();

    void cleanup()
    {
        UnhookMouseWheel(HookedWheelGrid());
        setWheelTargetGrid(nullptr);
    }

private:
    std::unique_ptr<FlexGridView> makeGrid(int rows)
    {
        auto v = std::make_unique<FlexGridView>();
        FlexGridModel *g = v->grid();
        g->setRows(rows);
        for (int r = 0; r < rows; ++r)
            g->setTextMatrix(r, 1, QString::number(r));
        v->resize(300, 200);
        v->show();
        if (!QTest::qWaitForWindowExposed(v.get()))
            qWarning("grid window not exposed");
        return v;
    }
};

// ---------------------------------------------------------------------------------------------------------------
// Fitting

void TstGridHelpers::fitting_data()
{
    // One column; its texts top to bottom, its fixed alignment and width before; the widths after each procedure.
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<int>("fixedAlign");
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("fitted");
    QTest::addColumn<int>("fittedKeepWidth");

    QTest::newRow("30 and 60 twips") << QStringList{"a", "aa"} << int(flexAlignLeftCenter) << 2000 << 150 << 180;
    QTest::newRow("heading is measured too")
        << QStringList{"aaaa", "a"} << int(flexAlignCenterCenter) << 2000 << 210 << 240;
    QTest::newRow("empty texts still get the margin")
        << QStringList{"", ""} << int(flexAlignRightCenter) << 2000 << 90 << 120;
    QTest::newRow("general alignment") << QStringList{"a", "aaaaa"} << int(flexAlignGeneral) << 2000 << 0 << 2000;
    QTest::newRow("no rows") << QStringList{} << int(flexAlignLeftCenter) << 2000 << 0 << 2000;
}

void TstGridHelpers::fitting()
{
    QFETCH(QStringList, texts);
    QFETCH(int, fixedAlign);
    QFETCH(int, before);
    QFETCH(int, fitted);
    QFETCH(int, fittedKeepWidth);

    for (int keep = 0; keep < 2; ++keep) {
        FlexGridModel g;
        g.setFixedRows(0);
        g.setFixedCols(0);
        g.setCols(1);
        g.setRows(int(texts.size()));
        for (int r = 0; r < texts.size(); ++r)
            g.setTextMatrix(r, 0, texts.at(r));
        g.setFixedAlignment(0, fixedAlign);
        g.setColWidth(0, before);
        if (keep)
            FitGridColumnsToTextKeepWidth(g, thirtyPerChar);
        else
            FitGridColumnsToText(g, thirtyPerChar);
        QCOMPARE(g.ColWidth(0), keep ? fittedKeepWidth : fitted);
    }
}

void TstGridHelpers::fittingRoundsToTheNearestTwip()
{
    FlexGridModel g;
    g.setCols(3);
    g.setRows(1);
    g.setFixedRows(0);
    for (int c = 0; c < 3; ++c)
        g.setFixedAlignment(c, flexAlignLeftCenter);
    g.setTextMatrix(0, 0, "a");
    g.setTextMatrix(0, 1, "b");
    g.setTextMatrix(0, 2, "c");
    const QHash<QString, double> widths{{"a", 30.4}, {"b", 30.6}, {"c", 30.5}};
    FitGridColumnsToText(g, [&](const QString &t) { return widths.value(t); });
    QCOMPARE(g.ColWidth(0), 120);
    QCOMPARE(g.ColWidth(1), 121);
    QCOMPARE(g.ColWidth(2), 120); // a half goes to the even twip
}

void TstGridHelpers::fittingMeasuresInTheMeasuringWindowsFont()
{
    FlexGridModel g;
    g.setCols(2);
    g.setRows(2);
    g.setFixedAlignment(1, flexAlignLeftCenter);
    g.setTextMatrix(1, 1, QStringLiteral("票据清单 Bill list"));
    QWidget small, large;
    QFont f = small.font();
    f.setPixelSize(10);
    small.setFont(f);
    f.setPixelSize(30);
    large.setFont(f);
    g.setFont(f); // the grid's own font plays no part

    FitGridColumnsToText(g, &small);
    const int narrow = g.ColWidth(1);
    const int expected = qRound(QFontMetricsF(small.font()).horizontalAdvance(g.TextMatrix(1, 1)) * 15 + 90);
    QVERIFY2(qAbs(narrow - expected) <= 1, qPrintable(QStringLiteral("%1 vs %2").arg(narrow).arg(expected)));
    FitGridColumnsToText(g, &large);
    QVERIFY(g.ColWidth(1) > 2 * narrow - 200);
    QCOMPARE(g.ColWidth(0), 0); // general alignment: hidden
}

// What the fitting must give, cell by cell as the rule reads: for every cell of a measured column the
// window's TextWidth of its text (the widest line of a text of several lines) plus the margin, the column the
// largest of them, to the nearest twip.
QList<int> fittedCellByCell(const FlexGridModel &g, const QFont &windowFont, double margin, bool keepUnmeasured)
{
    const QFontMetricsF metrics(windowFont);
    QList<int> widths;
    for (int c = 0; c < g.Cols(); ++c) {
        double w = 0;
        for (int r = 0; g.FixedAlignment(c) != flexAlignGeneral && r < g.Rows(); ++r) {
            QString text = g.TextMatrix(r, c);
            text.remove(QLatin1Char('\r'));
            double widest = 0;
            for (const QString &line : text.split(QLatin1Char('\n')))
                widest = qMax(widest, metrics.horizontalAdvance(line) * 15);
            w = qMax(w, widest + margin);
        }
        widths << ((keepUnmeasured && w == 0) ? g.ColWidth(c) : int(std::nearbyint(w)));
    }
    return widths;
}

void TstGridHelpers::fittingMatchesMeasuringEveryCell_data()
{
    // Rows of '|'-separated cell texts; a cell written "*text" is made bold and italic in the grid. Column 0 keeps
    // the general fixed alignment (not measured); the others are measured.
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("pixelSize");
    QTest::addColumn<bool>("bold");

    const QStringList bills{"序号|票据号码|收费项目|金额|备注", "1|00012345|物业服务费|1,250.00|",
                            "2|00012346|物业服务费|1,250.00|",  "3|00012347|停车费|300.00|补开",
                            "4|00012348|停车费|300.00|",        "5|00012349|水费|38.50|"};
    QTest::newRow("bill list") << bills << QString() << 12 << false;
    QTest::newRow("bill list, large bold window font") << bills << QString() << 24 << true;
    QTest::newRow("bill list, 宋体") << bills << QStringLiteral("宋体") << 16 << false;
    QTest::newRow("cell fonts do not count")
        << QStringList{"h|项目|金额", "1|*物业服务费|*12.50", "2|物业服务费|12.50"} << QString() << 14 << false;
    QTest::newRow("several lines: the widest counts")
        << QStringList{"h|a|a", "1|a\nbbbbbbbbbb|bbbbbbbbbb", "2|ccc\r\nd|ccc"} << QString() << 14 << false;
    QTest::newRow("empty texts") << QStringList{"h||", "1||", "2||"} << QString() << 14 << false;
    QTest::newRow("CJK, full-width and mixed")
        << QStringList{"h|名称|金额", "1|ＡＢＣ全角|１２３", "2|Ab中文混排|壹佰元整"} << QStringLiteral("宋体") << 13
        << false;
    QTest::newRow("no rows") << QStringList{} << QString() << 14 << false;

    // A long list of texts that are mostly unique, as a report's rows: running numbers, book and bill numbers,
    // days, amounts, rooms with ideographs, marks, empty cells; the widest texts of some columns far down the list,
    // where the widths of characters serve without measuring the whole text again.
    QStringList list{"序|票据号码|收款日期|金额|地址|收款|摘要"};
    for (int r = 1; r <= 900; ++r) {
        const QString amount = QString::number(r * 37 % 100000 + (r % 100) / 100.0, 'f', 2);
        list << QStringLiteral("%1|PJ01-%2|2024-%3-%4 10:%5:00|%6|阳光花园%7栋%8室|%9|%10")
                    .arg(r)
                    .arg(r * 7919 % 100000000, 8, 10, QLatin1Char('0'))
                    .arg(r % 12 + 1, 2, 10, QLatin1Char('0'))
                    .arg(r % 28 + 1, 2, 10, QLatin1Char('0'))
                    .arg(r % 60, 2, 10, QLatin1Char('0'))
                    .arg(r == 777 ? QStringLiteral("-1234567.89") : amount)
                    .arg(r % 20 + 1)
                    .arg(r == 640 ? QStringLiteral("WWW-12011") : QString::number(r % 30 * 100 + 101))
                    .arg(r % 3 == 0   ? QStringLiteral("√")
                         : r % 3 == 1 ? QStringLiteral("-")
                                      : QString())
                    .arg(r == 850 ? QStringLiteral("202201-202212,202301-202312")
                                  : QStringLiteral("2024%1").arg(r % 12 + 1, 2, 10, QLatin1Char('0')));
    }
    QTest::newRow("long list of mostly unique texts") << list << QStringLiteral("宋体") << 14 << false;
}

void TstGridHelpers::fittingMatchesMeasuringEveryCell()
{
    QFETCH(QStringList, rows);
    QFETCH(QString, family);
    QFETCH(int, pixelSize);
    QFETCH(bool, bold);

    QWidget window;
    QFont font = window.font();
    if (!family.isEmpty())
        font.setFamily(family);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    window.setFont(font);

    for (int keep = 0; keep < 2; ++keep) {
        FlexGridModel g;
        const int cols = rows.isEmpty() ? 5 : int(rows.first().count(QLatin1Char('|'))) + 1;
        g.setFixedCols(0);
        g.setFixedRows(0);
        g.setCols(cols);
        g.setRows(int(rows.size()));
        g.setFixedRows(rows.isEmpty() ? 0 : 1);
        for (int r = 0; r < rows.size(); ++r) {
            const QStringList cells = rows.at(r).split(QLatin1Char('|'));
            for (int c = 0; c < cells.size(); ++c) {
                QString text = cells.at(c);
                if (text.startsWith(QLatin1Char('*'))) {
                    text.remove(0, 1);
                    g.setCellFontBold(r, c, true);
                    g.setCellFontItalic(r, c, true);
                }
                g.setTextMatrix(r, c, text);
            }
        }
        for (int c = 1; c < cols; ++c)
            g.setFixedAlignment(c, c % 2 ? flexAlignLeftCenter : flexAlignRightCenter);
        for (int c = 0; c < cols; ++c)
            g.setColWidth(c, 777);
        const QList<int> expected = fittedCellByCell(g, font, keep ? 120 : 90, keep);

        if (keep)
            FitGridColumnsToTextKeepWidth(g, &window);
        else
            FitGridColumnsToText(g, &window);
        QList<int> widths;
        for (int c = 0; c < cols; ++c)
            widths << g.ColWidth(c);
        QCOMPARE(widths, expected);
    }
}

void TstGridHelpers::fittingMeasuresEachDistinctTextOnce()
{
    // 3,000 rows: a unique bill number column, a column of eight repeating items (never two alike in a row), and
    // a column of runs of the same date.
    FlexGridModel g;
    g.setCols(4);
    g.setRows(3001);
    for (int c = 1; c < 4; ++c)
        g.setFixedAlignment(c, flexAlignLeftCenter);
    const QStringList items{"物业服务费", "停车费", "水费", "电费", "公摊水电费", "装修押金", "垃圾清运费", "租金"};
    for (int r = 1; r <= 3000; ++r) {
        g.setTextMatrix(r, 1, QStringLiteral("%1").arg(10000000 + r));
        g.setTextMatrix(r, 2, items.at(r % 8));
        g.setTextMatrix(r, 3, QStringLiteral("2024-01-%1").arg(r / 200 + 10));
    }
    QHash<QString, int> calls;
    FitGridColumnsToText(g, [&](const QString &t) {
        ++calls[t];
        return thirtyPerChar(t);
    });
    // Column 1 holds the heading (empty) and 3,000 numbers, column 2 the heading and 8 items, column 3 the heading
    // and 16 dates; the empty heading is measured once per column, every other text once.
    QCOMPARE(calls.size(), 1 + 3000 + 8 + 16);
    QCOMPARE(calls.value(QString()), 3);
    calls.remove(QString());
    for (auto it = calls.cbegin(); it != calls.cend(); ++it)
        QVERIFY2(it.value() == 1, qPrintable(it.key()));
    QCOMPARE(g.ColWidth(1), 8 * 30 + 90);
    QCOMPARE(g.ColWidth(2), 5 * 30 + 90);
    QCOMPARE(g.ColWidth(3), 10 * 30 + 90);
}

// ---------------------------------------------------------------------------------------------------------------
// The wheel algorithm

void TstGridHelpers::wheelScroll_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("fixedRows");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("shown");
    QTest::addColumn<int>("maxTop");
    QTest::addColumn<int>("delta");
    QTest::addColumn<int>("expectedTop");
    QTest::addColumn<QList<int>>("expectedSets");

    // Down: the first hidden row below the top decides.
    QTest::newRow("10 rows, top 1, rows 1-5 shown") << 10 << 1 << 1 << 5 << 1000 << -120 << 2 << QList<int>{2};
    QTest::newRow("first hidden row is the last") << 10 << 1 << 1 << 8 << 1000 << -120 << 3 << QList<int>{2, 3};
    QTest::newRow("all rows from the top shown") << 10 << 1 << 4 << 8 << 1000 << -120 << 5 << QList<int>{5};
    QTest::newRow("as far as the grid allows") << 10 << 1 << 1 << 8 << 2 << -120 << 2 << QList<int>{2, 3};
    QTest::newRow("refused at the end") << 5 << 0 << 4 << 3 << 1000 << -1 << 4 << QList<int>{5};
    QTest::newRow("refused first step ends it") << 5 << 0 << 4 << 0 << 1000 << -1 << 4 << QList<int>{5};
    QTest::newRow("size of delta does not matter") << 10 << 1 << 1 << 5 << 1000 << -720 << 2 << QList<int>{2};
    // Up, zero included.
    QTest::newRow("up") << 10 << 1 << 3 << 5 << 1000 << 120 << 2 << QList<int>{2};
    QTest::newRow("zero counts as up") << 10 << 1 << 3 << 5 << 1000 << 0 << 2 << QList<int>{2};
    QTest::newRow("up at top row 0") << 10 << 0 << 0 << 5 << 1000 << 120 << 0 << QList<int>{};
    QTest::newRow("up onto a fixed row is refused") << 10 << 1 << 1 << 5 << 1000 << 120 << 1 << QList<int>{0};
}

void TstGridHelpers::wheelScroll()
{
    QFETCH(int, rows);
    QFETCH(int, fixedRows);
    QFETCH(int, top);
    QFETCH(int, shown);
    QFETCH(int, maxTop);
    QFETCH(int, delta);
    QFETCH(int, expectedTop);
    QFETCH(QList<int>, expectedSets);

    FakeGrid grid;
    grid.rows = rows;
    grid.fixedRows = fixedRows;
    grid.top = top;
    grid.shown = shown;
    grid.maxTop = maxTop;
    GridWheelScroll(grid, delta);
    QCOMPARE(grid.top, expectedTop);
    QCOMPARE(grid.topRowsSet, expectedSets);
}

// ---------------------------------------------------------------------------------------------------------------
// The hook on real grids

void TstGridHelpers::hookedGridScrollsOneRowPerTurn()
{
    auto v = makeGrid(200);
    HookMouseWheel(v.get());
    setWheelTargetGrid(v.get());
    QCOMPARE(HookedWheelGrid(), v.get());
    sendWheel(v->viewport(), -120);
    QCOMPARE(v->TopRow(), 2);
    sendWheel(v->viewport(), -120);
    QCOMPARE(v->TopRow(), 3);
    sendWheel(v->viewport(), 120);
    QCOMPARE(v->TopRow(), 2);
    sendWheel(v->viewport(), 0); // no turn counts as up
    QCOMPARE(v->TopRow(), 1);
    // The empty events around a touchpad gesture do not.
    sendWheel(v->viewport(), -120);
    sendWheel(v->viewport(), 0, 0, Qt::ScrollBegin);
    sendWheel(v->viewport(), 0, 0, Qt::ScrollEnd);
    QCOMPARE(v->TopRow(), 2);

    UnhookMouseWheel(v.get());
    QCOMPARE(HookedWheelGrid(), nullptr);
    QCOMPARE(WheelTargetGrid(), v.get()); // the target stays after the unhook
    sendWheel(v->viewport(), -120);
    QVERIFY(v->TopRow() > 3); // the grid's own scrolling: more than one row per turn
}

void TstGridHelpers::wheelOverTheScrollBarGoesThroughTheHook()
{
    auto v = makeGrid(200);
    HookMouseWheel(v.get());
    setWheelTargetGrid(v.get());
    sendWheel(v->verticalScrollBar(), -120);
    QCOMPARE(v->TopRow(), 2);
    UnhookMouseWheel(v.get());
    sendWheel(v->verticalScrollBar(), -120);
    QVERIFY(v->TopRow() > 3); // unhooked: the scroll bar's own step again
}

void TstGridHelpers::hookingTwiceHooksOnce()
{
    auto v = makeGrid(200);
    HookMouseWheel(v.get());
    HookMouseWheel(v.get());
    setWheelTargetGrid(v.get());
    sendWheel(v->viewport(), -120);
    QCOMPARE(v->TopRow(), 2);
    UnhookMouseWheel(v.get());
    const int before = v->TopRow();
    sendWheel(v->viewport(), -120);
    QVERIFY(v->TopRow() > before + 1); // one unhook removed it completely
}

void TstGridHelpers::unhookingAnotherGridKeepsTheHook()
{
    auto hooked = makeGrid(200);
    auto other = makeGrid(200);
    HookMouseWheel(hooked.get());
    setWheelTargetGrid(hooked.get());
    UnhookMouseWheel(other.get());
    QCOMPARE(HookedWheelGrid(), hooked.get());
    sendWheel(hooked->viewport(), -120);
    QCOMPARE(hooked->TopRow(), 2);
}

void TstGridHelpers::hookingAnotherGridMovesTheHook()
{
    auto first = makeGrid(200);
    auto second = makeGrid(200);
    HookMouseWheel(first.get());
    HookMouseWheel(second.get());
    QCOMPARE(HookedWheelGrid(), second.get());
    setWheelTargetGrid(first.get());
    sendWheel(first->viewport(), -120); // no longer hooked: the first grid scrolls by itself
    QVERIFY(first->TopRow() > 2);
}

void TstGridHelpers::wheelWithoutTargetScrollsTheGridItself()
{
    auto v = makeGrid(200);
    HookMouseWheel(v.get());
    setWheelTargetGrid(nullptr);
    sendWheel(v->viewport(), -120);
    QVERIFY(v->TopRow() > 2); // passed on, and the grid goes on working
}

void TstGridHelpers::wheelScrollsTheTargetNotTheHookedGrid()
{
    auto hooked = makeGrid(200);
    auto target = makeGrid(200);
    HookMouseWheel(hooked.get());
    setWheelTargetGrid(target.get());
    sendWheel(hooked->viewport(), -120);
    QCOMPARE(target->TopRow(), 2);
    QCOMPARE(hooked->TopRow(), 1);
}

void TstGridHelpers::sidewaysWheelAndOtherEventsPassThrough()
{
    auto v = makeGrid(200);
    v->grid()->setCols(30);
    HookMouseWheel(v.get());
    setWheelTargetGrid(v.get());
    sendWheel(v->viewport(), 0, -120);
    QCOMPARE(v->TopRow(), 1);
    QVERIFY(v->horizontalScrollBar()->value() > 0); // the grid scrolled sideways itself
    QSignalSpy clicks(v.get(), &FlexGridView::Click);
    QTest::mouseClick(v->viewport(), Qt::LeftButton, Qt::NoModifier, v->visualRect(v->grid()->index(2, 1)).center());
    QCOMPARE(clicks.count(), 1);
}

void TstGridHelpers::targetIsForgottenWhenItsGridGoes()
{
    auto hooked = makeGrid(200);
    HookMouseWheel(hooked.get());
    {
        auto gone = makeGrid(50);
        setWheelTargetGrid(gone.get());
    }
    QCOMPARE(WheelTargetGrid(), nullptr);
    sendWheel(hooked->viewport(), -120); // no crash; the hooked grid scrolls by itself
    QVERIFY(hooked->TopRow() > 2);
}

// ---------------------------------------------------------------------------------------------------------------

void TstGridHelpers::showErrorNumber()
{
    ScriptedPrompter prompter;
    ShowErrorNumber(91, QStringLiteral("Form_Load"), QStringLiteral("frm租金收缴情况"));
    QCOMPARE(prompter.records.size(), 1);
    QCOMPARE(prompter.records.at(0).text, QStringLiteral("91 Form_Load"));
    QCOMPARE(prompter.records.at(0).icon, PromptIcon::None);
    QCOMPARE(prompter.records.at(0).title, QString());
    QCOMPARE(prompter.records.at(0).buttons, PromptButtons::Ok);
}

// Numbers, dates and book numbers are measured from per-character advances and pair kerning; every width must
// be the one that shaping the whole text gives, in every font the windows use.
void TstGridHelpers::numberTextsMeasureAsShaped_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<double>("points");
    QTest::addColumn<bool>("bold");
    QTest::newRow("application font") << QApplication::font().family() << QApplication::font().pointSizeF() << false;
    QTest::newRow("宋体 9") << QStringLiteral("宋体") << 9.0 << false;
    QTest::newRow("sans bold 14") << QStringLiteral("Noto Sans CJK SC") << 14.0 << true;
    QTest::newRow("serif 10.5") << QStringLiteral("Noto Serif CJK SC") << 10.5 << false;
    QTest::newRow("DejaVu Sans 11") << QStringLiteral("DejaVu Sans") << 11.0 << false;
}

void TstGridHelpers::numberTextsMeasureAsShaped()
{
    QFETCH(QString, family);
    QFETCH(double, points);
    QFETCH(bool, bold);
    QFont font(family);
    font.setPointSizeF(points);
    font.setBold(bold);
    const QFontMetricsF metrics(font);
    const TextWidthTwips measure = textWidthMeasure(metrics);
    QStringList texts{QStringLiteral("0"),
                      QStringLiteral("11"),
                      QStringLiteral("2026-00000001"),
                      QStringLiteral("2024-03-05 12:30:00"),
                      QStringLiteral("1,234,567.89"),
                      QStringLiteral("-0.50"),
                      QStringLiteral("12/31"),
                      QStringLiteral("44031900000000000001"),
                      QStringLiteral("1 1 1"),
                      QStringLiteral("PL-00000001"),
                      QStringLiteral("票据 0001"),
                      QStringLiteral("")};
    // Every pair of the characters the short cut serves, in many orders.
    const QString alphabet = QStringLiteral("0123456789-.,:/ ");
    quint32 seed = 12345;
    for (int n = 0; n < 3000; ++n) {
        QString t;
        const int length = 1 + int(seed % 24);
        for (int k = 0; k < length; ++k) {
            seed = seed * 1103515245u + 12345u;
            t += alphabet.at(int((seed >> 16) % quint32(alphabet.size())));
        }
        texts << t;
    }
    for (const QString &t : texts)
        QCOMPARE(measure(t), metrics.horizontalAdvance(t) * kTwipsPerPixel);
}

// Addresses, names, order numbers and codes mix ideographs, Latin letters and digits: they are measured from the
// advances of their characters too, and must come out as shaping the whole text gives them.
void TstGridHelpers::listTextsMeasureAsShaped_data()
{
    numberTextsMeasureAsShaped_data();
}

void TstGridHelpers::listTextsMeasureAsShaped()
{
    QFETCH(QString, family);
    QFETCH(double, points);
    QFETCH(bool, bold);
    QFont font(family);
    font.setPointSizeF(points);
    font.setBold(bold);
    const QFontMetricsF metrics(font);
    const TextWidthTwips measure = textWidthMeasure(metrics);
    QStringList texts{QStringLiteral("阳光花园1栋101室"),
                      QStringLiteral("王伟"),
                      QStringLiteral("欧阳子涵"),
                      QStringLiteral("WX20241201000123"),
                      QStringLiteral("ZFB20241130000007"),
                      QStringLiteral("PJ01R24-00012"),
                      QStringLiteral("AVAWToTyLTYa"),
                      QStringLiteral("office fine ffi flow"),
                      QStringLiteral("（一）ＡＢ１２"),
                      QStringLiteral("已使用收款凭证未提交"),
                      QStringLiteral("物业管理费 202201-202212"),
                      QStringLiteral("a\tb"),
                      QStringLiteral("第一行\n第二行的字"),
                      QStringLiteral("…√"),
                      QStringLiteral("Ünïcödé")};
    // Many orders of letters, digits, signs and a few ideographs.
    const QString alphabet = QStringLiteral("AVWTYfilrtLkoxy0123456789-.,:/ ()#&阳光栋室王伟园（）");
    quint32 seed = 4242;
    for (int n = 0; n < 3000; ++n) {
        QString t;
        const int length = 1 + int(seed % 20);
        for (int k = 0; k < length; ++k) {
            seed = seed * 1103515245u + 12345u;
            t += alphabet.at(int((seed >> 16) % quint32(alphabet.size())));
        }
        texts << t;
    }
    for (const QString &t : texts) {
        double shaped = 0;
        for (const QString &line : t.split(QLatin1Char('\n')))
            shaped = std::max(shaped, metrics.horizontalAdvance(line));
        QVERIFY2(measure(t) == shaped * kTwipsPerPixel, qPrintable(t));
    }
}

// Columns grow to the widest text of the rows looked at plus the margin, never narrow, and keep a hidden column
// hidden when asked; empty texts ask for nothing unless told.
void TstGridHelpers::widening_data()
{
    QTest::addColumn<int>("firstRow");
    QTest::addColumn<bool>("skipEmpty");
    QTest::addColumn<bool>("keepHidden");
    QTest::addColumn<int>("rounding");
    QTest::addColumn<QList<int>>("widths");
    // Texts in the fake measure: 10 twips a character and 0.6. Columns start 100, 0 (hidden), 300, 40 wide.
    QTest::newRow("all rows") << 0 << true << false << 0 << QList<int>{201, 141, 300, 40};
    QTest::newRow("data rows") << 1 << true << false << 0 << QList<int>{161, 141, 300, 40};
    QTest::newRow("hidden stays") << 0 << true << true << 0 << QList<int>{201, 0, 300, 40};
    QTest::newRow("empty asks the margin") << 0 << false << false << 0 << QList<int>{201, 141, 300, 91};
    QTest::newRow("down") << 0 << true << false << int(GridWidening::Rounding::Down) << QList<int>{200, 140, 300, 40};
    QTest::newRow("up") << 0 << true << false << int(GridWidening::Rounding::Up) << QList<int>{201, 141, 300, 40};
}

void TstGridHelpers::widening()
{
    QFETCH(int, firstRow);
    QFETCH(bool, skipEmpty);
    QFETCH(bool, keepHidden);
    QFETCH(int, rounding);
    QFETCH(QList<int>, widths);
    FlexGridModel grid;
    grid.setCols(4);
    grid.setRows(4);
    const QStringList texts{QStringLiteral("header-text\tab\tshort\t"), QStringLiteral("1234567\tabcde\txx\t"),
                            QStringLiteral("12\tabcde\txx\t"), QStringLiteral("1234567\t\tyyyyyyyyy\t")};
    for (int r = 0; r < texts.size(); ++r) {
        const QStringList cells = texts.at(r).split(QLatin1Char('\t'));
        for (int c = 0; c < 4; ++c)
            grid.setTextMatrix(r, c, cells.at(c));
    }
    for (int c = 0; c < 4; ++c)
        grid.setColWidth(c, QList<int>{100, 0, 300, 40}.at(c));
    QStringList measured;
    const TextWidthTwips fake = [&measured](const QString &text) {
        measured << text;
        return text.size() * 10.0 + 0.6;
    };
    GridWidening how;
    how.firstRow = firstRow;
    how.skipEmpty = skipEmpty;
    how.keepHidden = keepHidden;
    how.rounding = GridWidening::Rounding(rounding);
    WidenGridColumnsToText(grid, fake, how);
    QList<int> got;
    for (int c = 0; c < 4; ++c)
        got << grid.ColWidth(c);
    QCOMPARE(got, widths);
    // Each distinct text of a column once.
    QCOMPARE(measured.count(QStringLiteral("1234567")), 1);
    QCOMPARE(measured.count(QStringLiteral("abcde")), keepHidden ? 0 : 1);
}

QTEST_MAIN(TstGridHelpers)
#include "tst_gridhelpers.moc"
