#pragma once
// A list's rows kept as read by the reader, their texts made when first read by a routine of the test's own, and each
// row looked at as it is read: the reader's deferred reading (RowReader::readDeferred) driven directly.

#include "RowReader.h"

// makeRow(row, texts, state) writes a row's cols texts when they are first read, with one State for the whole list
// (made fresh; it must own what it uses). noteRow(row, notes) looks at each row as it is read, with one Notes for the
// whole list. Where the reader does not keep rows (not on the embedded database), the texts are made at once.
template <typename State, typename Notes, typename MakeRow, typename NoteRow>
GridRows ReadDeferredGridRows(RowReader &q, int cols, MakeRow makeRow, NoteRow noteRow, int fixedRows = 1)
{
    return q.readDeferred(
        cols, fixedRows,
        [makeRow = std::move(makeRow), state = State()](const ListRow &row, QString *texts) mutable {
            makeRow(row, texts, state);
        },
        [&noteRow, notes = Notes()](const ListRow &row) mutable { noteRow(row, notes); });
}
