/*
 * Test helpers that fill a grid model from rows of tab-separated texts, copy one model's shape,
 * texts and widths into another, and read column widths back. WidthsMeasuredOver does its work on
 * a fresh copy, so the filled grid keeps its own widths. It sets that copy's texts, font and
 * starting widths, then lets WidenGridColumnsToText widen them. NarrowGrid resets a grid to one
 * row of 10-twip columns.
 */
#include "GridFill.h"

#include "FlexGrid.h"
#include "GridFit.h"

void FillGrid(FlexGridModel &grid, const QStringList &rows, int fixedRows, const QList<int> &widths)
{
    // The first row alone sets the column count. An empty list still gives one column, since
    // splitting an empty string yields one empty part.
    const int cols = int(rows.value(0).split(QLatin1Char('\t')).size());
    grid.setFixedCols(0);
    grid.setCols(cols);
    grid.setRows(int(rows.size()));
    grid.setFixedRows(fixedRows);
    for (int r = 0; r < rows.size(); ++r) {
        const QStringList cells = rows[r].split(QLatin1Char('\t'));
        // Cells past the column count are dropped, and a shorter row leaves its remaining cells as
        // setRows left them.
        for (int c = 0; c < cells.size() && c < cols; ++c)
            grid.setTextMatrix(r, c, cells[c]);
    }
    // Widths past the column count are ignored, and columns without a width keep the grid's own.
    for (int c = 0; c < widths.size() && c < cols; ++c)
        grid.setColWidth(c, widths.at(c));
}

void CopyGridTexts(const FlexGridModel &from, FlexGridModel &to)
{
    to.setCols(from.Cols());
    to.setRows(from.Rows());
    for (int r = 0; r < from.Rows(); ++r)
        for (int c = 0; c < from.Cols(); ++c)
            to.setTextMatrix(r, c, from.TextMatrix(r, c));
    for (int c = 0; c < from.Cols(); ++c)
        to.setColWidth(c, from.ColWidth(c));
}

QList<int> WidthsMeasuredOver(const FlexGridModel &filled, const QList<int> &before, const TextWidthTwips &measure,
                              const GridWidening &how)
{
    FlexGridModel grid;
    CopyGridTexts(filled, grid);
    // CopyGridTexts does not carry the font, so it is set here before widening.
    grid.setFont(filled.Font());
    for (int c = 0; c < grid.Cols(); ++c)
        grid.setColWidth(c, before.value(c));
    WidenGridColumnsToText(grid, measure, how);
    QList<int> widths;
    for (int c = 0; c < grid.Cols(); ++c)
        widths << grid.ColWidth(c);
    return widths;
}

QList<int> ColWidths(const FlexGridModel &grid)
{
    QList<int> widths;
    for (int c = 0; c < grid.Cols(); ++c)
        widths << grid.ColWidth(c);
    return widths;
}

QList<int> NarrowGrid(FlexGridModel &grid, int cols)
{
    grid.setCols(cols);
    grid.setRows(1);
    for (int c = 0; c < cols; ++c)
        grid.setColWidth(c, 10);
    return ColWidths(grid);
}

QList<QStringList> GridRowsLists(const GridRows &rows)
{
    QList<QStringList> all;
    for (int r = 0; r < rows.rows(); ++r)
        all << rows.row(r);
    return all;
}
