#pragma once
// A list's texts made while the reader reads it: each row's texts straight from the reader's current row, with
// nothing kept in between. The texts a window's list makes later from the rows it kept (ReadListRows) are held to
// these.

#include "GridFit.h"
#include "RowReader.h"

// makeRow(row, texts, state) writes the cols texts of the list's row row.row() (counted from 0), as the statement
// gives the row, with one State for the whole list. With widths, every text is measured once the list is read.
// Throws DbError as RowReader::next() does; a row whose texts cannot be made fails the list once the statement is
// read to its end.
template <typename State, typename MakeRow>
GridRows ReadGridRows(RowReader &q, int cols, MakeRow makeRow, int fixedRows = 1, ListWidths *widths = nullptr)
{
    GridRows out(cols, fixedRows);
    State state = State();
    // Read as a list of no columns of its own, each row looked at as it is read: the reader's current row.
    q.readDeferred(
        0, 0, [](const ListRow &, QString *) {}, [&](const ListRow &row) { makeRow(row, out.addRow(), state); });
    if (widths && cols > 0 && out.rows() > 0)
        widths->note(out.rowTexts(0), out.rows(), cols);
    return out;
}
