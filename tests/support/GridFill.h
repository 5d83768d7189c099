#pragma once
// Filling a grid model for a test: rows of texts separated by a tab, row 0 and the rows up to fixedRows the
// header rows, no fixed column. Optional widths in twips, one per column.

#include "GridFit.h"

#include <QList>
#include <QStringList>

class FlexGridModel;

void FillGrid(FlexGridModel &grid, const QStringList &rows, int fixedRows, const QList<int> &widths = {});
// Gives `to` the shape, texts and column widths of `from` (texts read as `from` gives them, made when deferred).
void CopyGridTexts(const FlexGridModel &from, FlexGridModel &to);
// The oracle of a list whose widths are noted as it is read: the widths of `filled`'s columns had they been `before`
// wide and widened over its texts as WidenGridColumnsToText(grid, measure, how) widens them.
// The widths of `grid`'s columns, in twips.
QList<int> ColWidths(const FlexGridModel &grid);
// Makes `grid` one header row of `cols` columns, each 10 twips wide, and gives those widths: a list filled into it
// then shows the widths its own reading noted.
QList<int> NarrowGrid(FlexGridModel &grid, int cols);
QList<int> WidthsMeasuredOver(const FlexGridModel &filled, const QList<int> &before, const TextWidthTwips &measure,
                              const GridWidening &how);
// Every row's texts of a list on its way into a grid, row by row (made first where they are made when read).
QList<QStringList> GridRowsLists(const GridRows &rows);
