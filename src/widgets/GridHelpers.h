#pragma once
// Helpers that many windows share for their grids: fitting column widths to the texts, scrolling a grid by one
// row per turn of the mouse wheel, and showing a failure's number.

#include "GridFit.h"

#include <QString>
#include <functional>

class FlexGridModel;
class FlexGridView;
class GridScrollTarget;
class QEvent;
class QFontMetricsF;
class QObject;
class QWidget;

// Measures in the measuring window's font (GridFit.h has the rest of the column fitting).
TextWidthTwips textWidthMeasure(const QWidget *measuringWindow);

// FitGridColumnsToText and FitGridColumnsToTextKeepWidth (GridFit.h) in the measuring window's font.
void FitGridColumnsToText(FlexGridModel &grid, const QWidget *measuringWindow);
void FitGridColumnsToTextKeepWidth(FlexGridModel &grid, const QWidget *measuringWindow);

// One turn of the wheel over a hooked grid: delta < 0 (towards the user) scrolls down by one row, by two where the
// first row not in view is the last row; otherwise up by one while the top row is above 0. A row the grid
// refuses as its top row ends the scroll.
void GridWheelScroll(GridScrollTarget &grid, int delta);

// The grid the hooked grid's wheel turns scroll. Windows set it each time they ask for the hook. It keeps the
// grid after an unhook and forgets it only when that grid is destroyed.
FlexGridView *WheelTargetGrid();
void setWheelTargetGrid(FlexGridView *grid);

// Puts the wheel handling on a grid. One grid is hooked at a time: hooking it again does nothing, hooking another
// one moves the hook there. Unhooking a grid that is not the hooked one does nothing.
void HookMouseWheel(FlexGridView *grid);
void UnhookMouseWheel(FlexGridView *grid);
FlexGridView *HookedWheelGrid();

// The hook's event handling for the hooked grid's viewport: a vertical wheel turn scrolls WheelTargetGrid and is
// consumed (true); every other event, and any wheel turn while no target grid is set, goes on to the grid. The
// empty events that open and close a touchpad gesture are consumed without scrolling.
bool GridWheelWndProc(QObject *watched, QEvent *event);

// Shows "<number> <procedureName>" with an OK button under the program's title. The object name is not shown.
void ShowErrorNumber(int number, const QString &procedureName, const QString &objectName);
