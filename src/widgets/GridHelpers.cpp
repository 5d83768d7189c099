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
// Column fitting (the fitting itself is GridFit's)

TextWidthTwips textWidthMeasure(const QWidget *measuringWindow)
{
    return textWidthMeasure(measuringWindow->font());
}

void FitGridColumnsToText(FlexGridModel &grid, const QWidget *measuringWindow)
{
    FitGridColumnsToText(grid, textWidthMeasure(measuringWindow));
}

void FitGridColumnsToTextKeepWidth(FlexGridModel &grid, const QWidget *measuringWindow)
{
    FitGridColumnsToTextKeepWidth(grid, textWidthMeasure(measuringWindow));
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
