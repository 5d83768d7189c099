#pragma once
// Filling a grid model for a test: rows of texts separated by a tab, row 0 and the rows up to fixedRows the
// header rows, no fixed column. Optional widths in twips, one per column.

#include <QList>
#include <QStringList>

class FlexGridModel;

void FillGrid(FlexGridModel &grid, const QStringList &rows, int fixedRows, const QList<int> &widths = {});
// Gives `to` the shape, texts and column widths of `from` (texts read as `from` gives them, made when deferred).
void CopyGridTexts(const FlexGridModel &from, FlexGridModel &to);
