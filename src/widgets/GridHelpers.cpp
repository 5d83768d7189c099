#include "GridHelpers.h"

#include "FlexGridView.h"
#include "Prompter.h"

#include <QFontMetricsF>
#include <QPointer>
#include <QScrollBar>
#include <QSet>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <vector>

// ---------------------------------------------------------------------------------------------------------------
// Column fitting

namespace {

// The width of a text as the measuring window's TextWidth gives it, in pixels: a text of several lines is as
// wide as its widest line.
double textWidthPixels(const QFontMetricsF &metrics, const QString &text)
{
    if (!text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return metrics.horizontalAdvance(text);
    QString lines = text;
    lines.remove(QLatin1Char('\r'));
    double widest = 0;
    for (const QStringView line : QStringView(lines).split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line.toString()));
    return widest;
}

// The distinct texts of each measured column, fixed rows included; none for a column that is not measured. A
// list of 100,000 rows holds a few thousand distinct texts besides its unique columns, and shaping a text costs
// some forty times as much as finding it in a hash. Rows are read in the order the cells lie in memory.
std::vector<std::vector<const QString *>> distinctTexts(const FlexGridModel &grid)
{
    const int rows = grid.Rows();
    const int cols = std::max(0, grid.Cols());
    std::vector<std::vector<const QString *>> perColumn(static_cast<size_t>(cols));
    std::vector<QSet<QStringView>> seen(static_cast<size_t>(cols));
    QList<int> measured;
    for (int c = 0; c < cols; ++c) {
        if (grid.FixedAlignment(c) != flexAlignGeneral)
            measured << c;
    }
    for (int r = 0; r < rows; ++r) {
        for (const int c : measured) {
            const QString &text = grid.cellText(r, c);
            if (r > 0 && text == grid.cellText(r - 1, c))
                continue; // the same as the row above, the commonest repeat
            QSet<QStringView> &set = seen[size_t(c)];
            const qsizetype before = set.size();
            set.insert(text);
            if (set.size() != before)
                perColumn[size_t(c)].push_back(&text);
        }
    }
    return perColumn;
}

void fitColumns(FlexGridModel &grid, const TextWidthTwips &textWidth, double margin, bool keepUnmeasured)
{
    const std::vector<std::vector<const QString *>> perColumn = distinctTexts(grid);
    for (int c = 0; c < grid.Cols(); ++c) {
        double w = 0;
        for (const QString *text : perColumn[size_t(c)]) {
            const double t = textWidth(*text) + margin;
            if (t > w)
                w = t;
        }
        if (keepUnmeasured && w == 0)
            continue;
        grid.setColWidth(c, int(std::nearbyint(w))); // to the nearest twip, a half to the even one
    }
}

} // namespace

namespace {

// Widths of texts made only of digits and the few signs that numbers, dates and book numbers carry, without
// shaping each text: such a text is as wide as the advances of its characters plus the kerning of each adjacent
// pair, all of which are measured once per font. Advances are whole 1/64 pixels, so the sums are exact. The model
// is checked against real measuring on the first texts it serves and is dropped for good at the first
// difference (a font that shapes digits in context), so it never changes a width.
class NumberWidths {
public:
    explicit NumberWidths(const QFontMetricsF &metrics) : m_metrics(metrics)
    {
        for (int i = 0; i < kCount; ++i)
            m_advance[i] = metrics.horizontalAdvance(QString(QChar(kAlphabet[i])));
        for (int a = 0; a < kCount; ++a)
            for (int b = 0; b < kCount; ++b) {
                const QString pair = QString(QChar(kAlphabet[a])) + QChar(kAlphabet[b]);
                m_kern[a][b] = metrics.horizontalAdvance(pair) - m_advance[a] - m_advance[b];
            }
    }

    // The width in pixels, or a negative value when the text is not one the model serves.
    double width(const QString &text)
    {
        if (m_dropped || text.isEmpty())
            return -1;
        double w = 0;
        int previous = -1;
        for (const QChar ch : text) {
            const int i = indexOf(ch.unicode());
            if (i < 0)
                return -1;
            w += m_advance[i];
            if (previous >= 0)
                w += m_kern[previous][i];
            previous = i;
        }
        if (m_checked < kChecks) {
            ++m_checked;
            if (m_metrics.horizontalAdvance(text) != w) {
                m_dropped = true;
                return -1;
            }
        }
        return w;
    }

private:
    static constexpr char16_t kAlphabet[] = u"0123456789-.,:/ ";
    static constexpr int kCount = int(std::size(kAlphabet)) - 1;
    static constexpr int kChecks = 64;
    static int indexOf(char16_t c)
    {
        if (c >= u'0' && c <= u'9')
            return c - u'0';
        switch (c) {
        case u'-': return 10;
        case u'.': return 11;
        case u',': return 12;
        case u':': return 13;
        case u'/': return 14;
        case u' ': return 15;
        default: return -1;
        }
    }

    QFontMetricsF m_metrics;
    double m_advance[kCount] = {};
    double m_kern[kCount][kCount] = {};
    int m_checked = 0;
    bool m_dropped = false;
};

} // namespace

TextWidthTwips textWidthMeasure(const QFontMetricsF &metrics)
{
    auto numbers = std::make_shared<NumberWidths>(metrics);
    return [metrics, numbers](const QString &text) {
        const double w = numbers->width(text);
        return (w >= 0 ? w : textWidthPixels(metrics, text)) * kTwipsPerPixel;
    };
}

TextWidthTwips textWidthMeasure(const QWidget *measuringWindow)
{
    return textWidthMeasure(QFontMetricsF(measuringWindow->font()));
}

void FitGridColumnsToText(FlexGridModel &grid, const TextWidthTwips &textWidth)
{
    fitColumns(grid, textWidth, 90, false);
}

void FitGridColumnsToText(FlexGridModel &grid, const QWidget *measuringWindow)
{
    fitColumns(grid, textWidthMeasure(measuringWindow), 90, false);
}

void FitGridColumnsToTextKeepWidth(FlexGridModel &grid, const TextWidthTwips &textWidth)
{
    fitColumns(grid, textWidth, 120, true);
}

void FitGridColumnsToTextKeepWidth(FlexGridModel &grid, const QWidget *measuringWindow)
{
    fitColumns(grid, textWidthMeasure(measuringWindow), 120, true);
}

// ---------------------------------------------------------------------------------------------------------------
// Mouse wheel

void GridWheelScroll(GridScrollTarget &grid, int delta)
{
    if (delta < 0) {
        const int last = grid.Rows() - 1;
        int i = grid.TopRow();
        for (; i <= last; ++i) {
            if (!grid.RowIsVisible(i)) {
                if (!grid.setTopRow(grid.TopRow() + 1))
                    return;
                // The first row out of view is the last one: one more row, so that it comes fully into view.
                if (i == grid.Rows() - 1)
                    grid.setTopRow(grid.TopRow() + 1);
                return;
            }
        }
        if (i == grid.Rows())
            grid.setTopRow(grid.TopRow() + 1);
    } else if (grid.TopRow() > 0) {
        grid.setTopRow(grid.TopRow() - 1);
    }
}

namespace {

QPointer<FlexGridView> g_target;
QPointer<FlexGridView> g_hooked;

class WheelHook : public QObject {
public:
    bool eventFilter(QObject *watched, QEvent *event) override { return GridWheelWndProc(watched, event); }
};

WheelHook *hook()
{
    static WheelHook *instance = new WheelHook; // lives as long as the process, like the hook it stands for
    return instance;
}

// Every wheel turn over the grid goes through the hook: over its cells and over its scroll bars alike.
void watchWheel(FlexGridView *grid, bool on)
{
    for (QObject *o : {static_cast<QObject *>(grid->viewport()), static_cast<QObject *>(grid->verticalScrollBar()),
                       static_cast<QObject *>(grid->horizontalScrollBar())}) {
        if (on)
            o->installEventFilter(hook());
        else
            o->removeEventFilter(hook());
    }
}

} // namespace

FlexGridView *WheelTargetGrid()
{
    return g_target;
}

void setWheelTargetGrid(FlexGridView *grid)
{
    g_target = grid;
}

FlexGridView *HookedWheelGrid()
{
    return g_hooked;
}

void HookMouseWheel(FlexGridView *grid)
{
    if (!grid || g_hooked == grid)
        return;
    if (g_hooked)
        watchWheel(g_hooked, false);
    g_hooked = grid;
    watchWheel(grid, true);
}

void UnhookMouseWheel(FlexGridView *grid)
{
    if (!grid || g_hooked != grid)
        return;
    watchWheel(grid, false);
    g_hooked = nullptr;
}

bool GridWheelWndProc(QObject *, QEvent *event)
{
    if (event->type() != QEvent::Wheel)
        return false;
    const auto *wheel = static_cast<QWheelEvent *>(event);
    const QPoint angle = wheel->angleDelta();
    if (angle.y() == 0 && angle.x() != 0)
        return false; // a sideways turn is not the vertical wheel
    if (!g_target)
        return false; // no grid to scroll: the grid scrolls itself as usual
    // A touchpad gesture opens and closes with events that carry no turn at all; they are not a turn upwards.
    if (angle.isNull() && (wheel->phase() == Qt::ScrollBegin || wheel->phase() == Qt::ScrollEnd))
        return true;
    GridWheelScroll(*g_target, angle.y());
    return true;
}

// ---------------------------------------------------------------------------------------------------------------

void ShowErrorNumber(int number, const QString &procedureName, const QString &objectName)
{
    Q_UNUSED(objectName);
    prompt(QString::number(number) + QLatin1Char(' ') + procedureName, PromptIcon::None, QString(), PromptButtons::Ok);
}
