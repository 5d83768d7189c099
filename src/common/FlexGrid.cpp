/*
 * A grid model that keeps its texts row-major in m_cells, optionally with a DeferredRun (m_run,
 * starting at row m_runFirst) whose rows' texts are made only when first read, and per-cell
 * formats sparse in m_formats. It keeps per-row and per-column settings in m_rowInfo and
 * m_colInfo, and the current cell and selection in m_row, m_col, m_rowSel and m_colSel. Text and
 * format changes are gathered into one dirty rectangle and reported once per event-loop turn.
 * Shape changes go through Qt's begin/end insert and remove calls. Inside a BulkUpdate every
 * report is held back and the whole span becomes one model reset. noteListSize reports to
 * NoteLargeList when the grid crosses the large-list size.
 */
#include "FlexGrid.h"

#include "KeptRoom.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QTimer>
#include <QtDebug>

#include <algorithm>
#include <cmath>
#include <functional>

// ---------------------------------------------------------------------------------------------------------------
// Alignment

static bool looksNumeric(const QString &text)
{
    // Surrounding blanks are ignored. " 12.5 " counts as a number, while an empty or blank text
    // does not.
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    bool ok = false;
    t.toDouble(&ok);
    return ok;
}

Qt::Alignment flexAlignmentToQt(int flexAlign, const QString &text)
{
    switch (flexAlign) {
    case flexAlignLeftTop: return Qt::AlignLeft | Qt::AlignTop;
    case flexAlignLeftCenter: return Qt::AlignLeft | Qt::AlignVCenter;
    case flexAlignLeftBottom: return Qt::AlignLeft | Qt::AlignBottom;
    case flexAlignCenterTop: return Qt::AlignHCenter | Qt::AlignTop;
    case flexAlignCenterCenter: return Qt::AlignHCenter | Qt::AlignVCenter;
    case flexAlignCenterBottom: return Qt::AlignHCenter | Qt::AlignBottom;
    case flexAlignRightTop: return Qt::AlignRight | Qt::AlignTop;
    case flexAlignRightCenter: return Qt::AlignRight | Qt::AlignVCenter;
    case flexAlignRightBottom: return Qt::AlignRight | Qt::AlignBottom;
    default: break;
    }
    // Any value outside the nine fixed cases, flexAlignGeneral among them, aligns by content.
    // "3.14" goes right, "abc" goes left, and both are centred vertically.
    return (looksNumeric(text) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
}

static bool validAlign(int a)
{
    // Accepts the whole range from flexAlignLeftTop to flexAlignGeneral inclusive.
    return a >= flexAlignLeftTop && a <= flexAlignGeneral;
}

static bool haveGui()
{
    // Font metrics need a QGuiApplication. A QCoreApplication alone, or no application, gives
    // false.
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
}

// ---------------------------------------------------------------------------------------------------------------
// FlexGridModel: shape

FlexGridModel::FlexGridModel(QObject *parent) : QAbstractTableModel(parent)
{
    // The storage is sized from the member defaults of m_rows and m_cols.
    m_cells.resize(m_rows * m_cols);
    m_rowInfo.resize(m_rows);
    m_colInfo.resize(m_cols);
    // Without a GUI, m_font keeps its default value.
    if (haveGui())
        m_font = QGuiApplication::font();
}

FlexGridModel::~FlexGridModel()
{
    // Only a large list was reported to NoteLargeList(true), so only it reports its end here.
    if (m_large) {
        // The list goes before the kept rooms and the heap's free pages are handed back.
        m_cells = QList<QString>();
        m_run.reset();
        m_rowInfo = QList<RowInfo>();
        m_rowData = QList<QVariant>();
        m_formats = QHash<quint64, CellFormat>();
        NoteLargeList(false);
    }
}

void FlexGridModel::noteListSize()
{
    // A list stops being large at half the size it became large at, so that a row added and removed near the line
    // does not hand memory back at each step.
    constexpr qsizetype kLargeCells = 100000;
    // The grid becomes large at 100000 cells (1000 rows by 100 columns) and stops being large
    // below 50000. At 100 columns, 500 rows stay large and 499 do not.
    const qsizetype cells = qsizetype(m_rows) * m_cols;
    const bool large = m_large ? cells >= kLargeCells / 2 : cells >= kLargeCells;
    if (large == m_large)
        return;
    m_large = large;
    if (!large) {
        // The room the large list took (its own or one kept from a former list) goes with it, unless a large list is
        // back by the time the event loop runs again (a refill that empties the grid before filling it hands the room
        // on to the next list).
        const auto letRoomGo = [this] {
            // A large list that is back by now keeps the room.
            if (m_large)
                return;
            // squeeze hands back capacity the smaller lists no longer use.
            m_cells.squeeze();
            m_rowInfo.squeeze();
            m_rowData.squeeze();
        };
        // With no application instance there is no event loop to wait for, so the room is let go
        // at once.
        if (QCoreApplication::instance())
            QTimer::singleShot(0, this, letRoomGo);
        else
            letRoomGo();
    }
    NoteLargeList(large);
}

bool FlexGridModel::checkCell(int row, int col, const char *what) const
{
    if (validCell(row, col))
        return true;
    // The caller passes its own name in what, so the warning names the call that was refused.
    qWarning("FlexGridModel::%s: cell (%d, %d) outside a %d x %d grid", what, row, col, m_rows, m_cols);
    return false;
}

void FlexGridModel::beginBulk()
{
    // Only the outermost begin flushes reports still pending and starts the reset, so nested
    // BulkUpdates make one reset.
    if (m_bulkDepth++ == 0) {
        flushChanged();
        beginResetModel();
    }
}

void FlexGridModel::endBulk()
{
    if (--m_bulkDepth == 0) {
        // The cursor is brought inside the new shape before views hear of the reset.
        clampCursor();
        endResetModel();
    }
}

FlexGridModel::BulkUpdate::BulkUpdate(FlexGridModel &model) : m_model(model)
{
    m_model.beginBulk();
}

FlexGridModel::BulkUpdate::~BulkUpdate()
{
    m_model.endBulk();
}

void FlexGridModel::cellsChanged(int r0, int c0, int r1, int c1)
{
    // Inside a bulk update the reset that follows covers every change.
    if (inBulk())
        return;
    const QRect r(QPoint(c0, r0), QPoint(c1, r1));
    // Changes at (row 2, col 3) and (row 5, col 1) give rows 2..5 by columns 1..3. The single
    // report can take in cells in between that did not change.
    m_dirty = m_dirty.isNull() ? r : m_dirty.united(r);
    if (!m_flushQueued) {
        // Changes are reported once per turn of the event loop, so filling cell by cell stays cheap.
        m_flushQueued = true;
        QMetaObject::invokeMethod(this, &FlexGridModel::flushChanged, Qt::QueuedConnection);
    }
}

void FlexGridModel::flushChanged()
{
    // Shape changes call this directly before they act, so a pending report is made for the shape
    // it was recorded in. The clip to the current grid drops rows and columns that are gone.
    m_flushQueued = false;
    if (m_dirty.isNull())
        return;
    const QRect d = m_dirty.intersected(QRect(0, 0, m_cols, m_rows));
    m_dirty = QRect();
    if (d.isEmpty() || inBulk())
        return;
    emit dataChanged(index(d.top(), d.left()), index(d.bottom(), d.right()));
}

void FlexGridModel::clampCursor()
{
    // On an empty grid, every position goes to 0.
    const int maxRow = qMax(0, m_rows - 1);
    const int maxCol = qMax(0, m_cols - 1);
    m_row = qBound(0, m_row, maxRow);
    m_rowSel = qBound(0, m_rowSel, maxRow);
    m_col = qBound(0, m_col, maxCol);
    m_colSel = qBound(0, m_colSel, maxCol);
}

void FlexGridModel::emitAppearance()
{
    if (!inBulk())
        emit appearanceChanged();
}

bool FlexGridModel::setRows(int rows)
{
    // A grid can never hold fewer rows than its fixed rows.
    if (rows < 0 || rows < m_fixedRows) {
        qWarning("FlexGridModel::setRows: %d rows refused (%d fixed rows)", rows, m_fixedRows);
        return false;
    }
    if (rows == m_rows)
        return true;
    flushChanged();
    const int old = m_rows;
    if (rows > old) {
        // In bulk the insert is left unreported, because the reset covers it.
        if (!inBulk())
            beginInsertRows(QModelIndex(), old, rows - 1);
        m_rows = rows;
        m_cells.resize(cellsAt(rows));
        m_rowInfo.resize(rows);
        // m_rowData stays empty until some row is given data, so only a list in use follows the
        // row count.
        if (!m_rowData.isEmpty())
            m_rowData.resize(rows);
        if (!inBulk())
            endInsertRows();
    } else {
        if (!inBulk())
            beginRemoveRows(QModelIndex(), rows, old - 1);
        // When the run has, for example, m_runFirst = 10 and 20 rows, setRows(15) keeps its first
        // 5 rows.
        if (m_run && rows < m_runFirst + m_run->rows()) {
            // The rows cut off are never made.
            m_run->truncate(std::max(0, rows - m_runFirst));
            if (m_run->rows() == 0)
                m_run.reset();
        }
        m_rows = rows;
        m_cells.resize(cellsAt(rows));
        m_rowInfo.resize(rows);
        if (!m_rowData.isEmpty())
            m_rowData.resize(rows);
        // With a delta of 0 this only drops the formats of rows at or past the new m_rows.
        if (!m_formats.isEmpty())
            shiftFormatsForRows(rows, 0);
        clampCursor();
        if (!inBulk())
            endRemoveRows();
        if (!inBulk())
            emit cursorChanged();
    }
    noteListSize();
    return true;
}

bool FlexGridModel::setCols(int cols)
{
    if (cols < 0 || cols < m_fixedCols) {
        qWarning("FlexGridModel::setCols: %d columns refused (%d fixed columns)", cols, m_fixedCols);
        return false;
    }
    if (cols == m_cols)
        return true;
    flushChanged();
    const int old = m_cols;
    const bool growing = cols > old;
    if (!inBulk()) {
        if (growing)
            beginInsertColumns(QModelIndex(), old, cols - 1);
        else
            beginRemoveColumns(QModelIndex(), cols, old - 1);
    }
    // This is the number of rows held in m_cells. When there were no columns, m_cells is empty, so
    // it is counted as every row outside the run.
    const qsizetype stored = old > 0 ? m_cells.size() / old : m_rows - (m_run ? m_run->rows() : 0);
    // The list is rebuilt with the new row width and keeps the first min(old, cols) texts of each
    // row. For example, 3 columns to 2 drops each row's third text.
    QList<QString> cells(stored * cols);
    const int keep = qMin(old, cols);
    for (qsizetype r = 0; r < stored; ++r)
        for (int c = 0; c < keep; ++c)
            cells[r * cols + c] = std::move(m_cells[r * old + c]);
    m_cells = std::move(cells);
    if (m_run)
        m_run->setCols(cols);
    m_cols = cols;
    m_colInfo.resize(cols);
    if (!growing) {
        for (auto it = m_formats.begin(); it != m_formats.end();) {
            // The low 32 bits of a format key are its column. Formats of removed columns go.
            if (int(it.key() & 0xffffffffu) >= cols)
                it = m_formats.erase(it);
            else
                ++it;
        }
        clampCursor();
    }
    if (!inBulk()) {
        if (growing)
            endInsertColumns();
        else
            endRemoveColumns();
        if (!growing)
            emit cursorChanged();
    }
    noteListSize();
    return true;
}

bool FlexGridModel::setFixedRows(int fixedRows)
{
    // Fixed rows may not exceed the rows there are. setRows refuses the reverse.
    if (fixedRows < 0 || fixedRows > m_rows) {
        qWarning("FlexGridModel::setFixedRows: %d refused for %d rows", fixedRows, m_rows);
        return false;
    }
    if (fixedRows == m_fixedRows)
        return true;
    m_fixedRows = fixedRows;
    if (!inBulk()) {
        emit fixedChanged();
        emit appearanceChanged();
    }
    return true;
}

bool FlexGridModel::setFixedCols(int fixedCols)
{
    if (fixedCols < 0 || fixedCols > m_cols) {
        qWarning("FlexGridModel::setFixedCols: %d refused for %d columns", fixedCols, m_cols);
        return false;
    }
    if (fixedCols == m_fixedCols)
        return true;
    m_fixedCols = fixedCols;
    if (!inBulk()) {
        emit fixedChanged();
        emit appearanceChanged();
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------------------
// Texts

QString FlexGridModel::TextMatrix(int row, int col) const
{
    // Unlike setTextMatrix, an out-of-range cell gives an empty text without a warning.
    if (!validCell(row, col))
        return QString();
    return cellText(row, col);
}

bool FlexGridModel::setTextMatrix(int row, int col, const QString &text)
{
    if (!checkCell(row, col, "setTextMatrix"))
        return false;
    m_cells.detach();                                          // not written through to a list handed to setContents
    QString &cell = const_cast<QString &>(cellText(row, col)); // a deferred row's texts made first
    // An unchanged text reports no change.
    if (cell == text)
        return true;
    cell = text;
    cellChanged(row, col);
    return true;
}

template <typename F>
void FlexGridModel::forEachTarget(F f)
{
    // With no valid current cell, for example in a grid with no columns, nothing is done.
    if (!validCell(m_row, m_col))
        return;
    // flexFillRepeat applies to every cell of the selection; any other fill applies only to the
    // current cell.
    if (m_fillStyle == flexFillRepeat) {
        const QRect s = selectionRect();
        for (int r = s.top(); r <= s.bottom(); ++r)
            for (int c = s.left(); c <= s.right(); ++c)
                f(r, c);
    } else {
        f(m_row, m_col);
    }
}

void FlexGridModel::setText(const QString &text)
{
    forEachTarget([&](int r, int c) { setTextMatrix(r, c, text); });
}

// For example, "<Name|>Amount  " heads column 0 "Name" aligned left-centre and column 1 "Amount"
// aligned right-centre, and widens column 1 by its two trailing blanks. A field with no prefix
// keeps flexAlignGeneral. The grid only grows here, to at least one row and to as many columns as
// fields.
void FlexGridModel::setFormatString(const QString &format)
{
    m_formatString = format;
    const QStringList fields = format.split(QLatin1Char('|'));
    if (m_rows < 1)
        setRows(1);
    if (m_cols < fields.size())
        setCols(int(fields.size()));
    for (int c = 0; c < fields.size(); ++c) {
        QString text = fields.at(c);
        int align = flexAlignGeneral;
        if (!text.isEmpty()) {
            switch (text.at(0).unicode()) {
            case '<': align = flexAlignLeftCenter; break;
            case '^': align = flexAlignCenterCenter; break;
            case '>': align = flexAlignRightCenter; break;
            default: break;
            }
            if (align != flexAlignGeneral)
                text.remove(0, 1);
        }
        // The blanks after a heading only widen its column.
        QString heading = text;
        while (heading.endsWith(QLatin1Char(' ')))
            heading.chop(1);
        setTextMatrix(0, c, heading);
        m_colInfo[c].align = align;
        m_colInfo[c].fixedAlign = align;
        // Width in twips: the measured text plus 4 pixels on each side.
        m_colInfo[c].width = int(std::nearbyint(textWidthTwips(text))) + 2 * 4 * kTwipsPerPixel;
    }
    if (!inBulk()) {
        // -1 tells listeners that every column's geometry may have changed.
        emit colGeometryChanged(-1);
        emit appearanceChanged();
    }
}

void FlexGridModel::Clear()
{
    // Replaced by a run of the same size with no text maker, so its rows read empty and no row of
    // it is ever made.
    if (m_run) // its rows stay, empty, with no room taken for them
        m_run.emplace(m_run->rows(), m_cols, nullptr);
    // The texts are emptied, but the cell count stays.
    for (QString &s : m_cells)
        s.clear();
    m_formats.clear();
    if (!inBulk() && m_rows > 0 && m_cols > 0) {
        cellsChanged(0, 0, m_rows - 1, m_cols - 1);
        emit appearanceChanged();
    }
}

bool FlexGridModel::AddItem(const QString &item, int index)
{
    // A negative index appends.
    if (index < 0)
        index = m_rows;
    if (index > m_rows) {
        qWarning("FlexGridModel::AddItem: index %d past %d rows", index, m_rows);
        return false;
    }
    flushChanged();
    // An insertion strictly inside the run, after its first row, moves the run's rows into
    // m_cells. One at or before the run's first row only moves m_runFirst.
    moveRunIntoCells(index, false);
    if (!inBulk())
        beginInsertRows(QModelIndex(), index, index);
    // Tab-separated fields fill the columns from the left. On 2 columns, "a\tb\tc" keeps "a" and
    // "b", and fields that are missing stay empty.
    const QStringList fields = item.split(QLatin1Char('\t'));
    QList<QString> row(m_cols);
    for (int c = 0; c < m_cols && c < fields.size(); ++c)
        row[c] = fields.at(c);
    const qsizetype at = cellsAt(index);
    m_cells.insert(at, m_cols, QString());
    for (int c = 0; c < m_cols; ++c)
        m_cells[at + c] = std::move(row[c]);
    if (m_run && index <= m_runFirst)
        ++m_runFirst;
    m_rowInfo.insert(index, RowInfo());
    if (!m_rowData.isEmpty())
        m_rowData.insert(index, QVariant());
    ++m_rows;
    // Formats move down only when the row went in above existing rows.
    if (!m_formats.isEmpty() && index < m_rows - 1)
        shiftFormatsForRows(index, 1);
    if (!inBulk())
        endInsertRows();
    noteListSize();
    return true;
}

bool FlexGridModel::RemoveItem(int row)
{
    // A fixed row can never be removed.
    if (row < m_fixedRows || row >= m_rows) {
        qWarning("FlexGridModel::RemoveItem: row %d refused (%d rows, %d fixed)", row, m_rows, m_fixedRows);
        return false;
    }
    // At least one row below the fixed rows always remains.
    if (m_rows - m_fixedRows <= 1) {
        qWarning("FlexGridModel::RemoveItem: the last row below the fixed rows cannot be removed");
        return false;
    }
    flushChanged();
    // Removing any row of the run moves the whole run into m_cells first.
    moveRunIntoCells(row, true);
    if (!inBulk())
        beginRemoveRows(QModelIndex(), row, row);
    m_cells.remove(cellsAt(row), m_cols);
    // A row removed above the run moves the run up by one.
    if (m_run && row < m_runFirst)
        --m_runFirst;
    m_rowInfo.remove(row);
    if (!m_rowData.isEmpty())
        m_rowData.remove(row);
    --m_rows;
    if (!m_formats.isEmpty()) {
        // Drop the removed row's formats, then move the ones below up.
        for (int c = 0; c < m_cols; ++c)
            m_formats.remove(cellKey(row, c));
        shiftFormatsForRows(row + 1, -1);
    }
    clampCursor();
    if (!inBulk()) {
        endRemoveRows();
        emit cursorChanged();
    }
    noteListSize();
    return true;
}

// Rebuilds the format hash with each key's row (the high 32 bits) moved by delta from row from
// down. Keys that fall outside 0 .. m_rows-1, which must already hold the new count, are dropped.
void FlexGridModel::shiftFormatsForRows(int from, int delta)
{
    QHash<quint64, CellFormat> moved;
    moved.reserve(m_formats.size());
    for (auto it = m_formats.cbegin(); it != m_formats.cend(); ++it) {
        int r = int(it.key() >> 32);
        const int c = int(it.key() & 0xffffffffu);
        if (r >= from)
            r += delta;
        if (r < 0 || r >= m_rows)
            continue;
        moved.insert(cellKey(r, c), it.value());
    }
    m_formats = std::move(moved);
}

void FlexGridModel::setContents(int rows, int cols, QList<QString> rowMajorTexts)
{
    // The previous cell list that replaceContents returns is discarded here.
    replaceContents(rows, cols, std::move(rowMajorTexts));
}

// All of the replacement happens inside one BulkUpdate, so views see one reset. The run, if any,
// supplies the last rows. With rows = 1000 and a 900-row run, 100 rows by cols texts come from the
// list, and m_runFirst is 100. The list swapped out is returned.
QList<QString> FlexGridModel::replaceContents(int rows, int cols, QList<QString> rowMajorTexts,
                                              std::optional<DeferredRun> run)
{
    rows = qMax(0, rows);
    cols = qMax(0, cols);
    BulkUpdate bulk(*this);
    if (run && run->rows() > rows)
        run->truncate(rows);
    // A run with no rows or no columns left is dropped, and its rows then come from the list.
    if (run && run->rows() > 0 && cols > 0)
        run->setCols(cols);
    else
        run.reset();
    const int stored = rows - (run ? run->rows() : 0);
    if (rowMajorTexts.size() != qsizetype(stored) * cols) // resizing would copy a list shared with the caller
        rowMajorTexts.resize(qsizetype(stored) * cols);
    m_run = std::move(run);
    m_runFirst = stored;
    m_cells.swap(rowMajorTexts);
    m_rows = rows;
    m_cols = cols;
    m_rowInfo.fill(RowInfo(), rows); // in the room of the rows before: a long list's room is not faulted in afresh
    // Every row's data goes back to Null.
    m_rowData.clear();
    m_colInfo.resize(cols);
    m_formats.clear();
    // Fixed rows and columns shrink with the grid but do not grow.
    m_fixedRows = qMin(m_fixedRows, rows);
    m_fixedCols = qMin(m_fixedCols, cols);
    noteListSize();
    return rowMajorTexts;
}

// When the counts differ, the row is made at its own width and the first columns that fit are
// moved. With own = 5 and count = 3, columns 3 and 4 are dropped; with own = 3 and count = 5,
// cells 3 and 4 are left as they were.
void DeferredRowTexts::makeInto(int row, QString *cells, int count) const
{
    const int own = cols();
    if (own == count) {
        make(row, cells);
        return;
    }
    std::vector<QString> texts(size_t(std::max(0, own)));
    make(row, texts.data());
    for (int c = 0; c < count && c < own; ++c)
        cells[c] = std::move(texts[size_t(c)]);
}

// m_left counts the rows not yet made, and is 0 without a text maker. Blocks of kBlockRows rows
// are made only when one of their rows is first read.
DeferredRun::DeferredRun(int rows, int cols, std::shared_ptr<const DeferredRowTexts> texts)
    : m_rows(std::max(0, rows)),
      m_cols(std::max(0, cols)),
      m_left(texts ? m_rows : 0),
      m_texts(std::move(texts)),
      m_made(size_t(m_rows), false),
      m_blocks(size_t((m_rows + kBlockRows - 1) / kBlockRows))
{
}

QString *DeferredRun::row(int i) const
{
    // i is taken as within 0 .. rows()-1. The first touch of a block makes all of it, empty, at
    // the current width.
    std::unique_ptr<QString[]> &block = m_blocks[size_t(i / kBlockRows)];
    if (!block)
        block = std::make_unique<QString[]>(size_t(kBlockRows) * m_cols);
    QString *texts = block.get() + qsizetype(i % kBlockRows) * m_cols;
    // Each row is made once; rows of a run with no maker stay empty.
    if (!m_made[size_t(i)]) {
        m_made[size_t(i)] = true;
        if (m_texts) {
            m_texts->makeInto(i, texts, m_cols);
            --m_left;
        }
    }
    return texts;
}

void DeferredRun::truncate(int rows)
{
    rows = std::clamp(rows, 0, m_rows);
    // Rows cut off that were never made no longer count as left.
    if (m_texts)
        m_left -= std::count(m_made.cbegin() + rows, m_made.cend(), false);
    m_rows = rows;
    m_made.resize(size_t(rows));
    m_blocks.resize(size_t((rows + kBlockRows - 1) / kBlockRows));
}

void DeferredRun::setCols(int cols)
{
    cols = std::max(0, cols);
    if (cols == m_cols)
        return;
    // Only blocks already made are reshaped. Each row keeps its first min(old, new) texts.
    for (std::unique_ptr<QString[]> &block : m_blocks) {
        if (!block)
            continue;
        auto texts = std::make_unique<QString[]>(size_t(kBlockRows) * cols);
        for (int r = 0; r < kBlockRows; ++r)
            for (int c = 0; c < cols && c < m_cols; ++c)
                texts[size_t(r) * cols + c] = std::move(block[size_t(r) * m_cols + c]);
        block = std::move(texts);
    }
    m_cols = cols;
}

// cells must hold rows() by cols() texts. Made rows are moved out of their blocks and unmade rows
// are made straight into cells. Unmade rows of a run with no maker keep what cells held.
void DeferredRun::moveInto(QString *cells)
{
    for (int i = 0; i < m_rows; ++i) {
        QString *texts = cells + qsizetype(i) * m_cols;
        const std::unique_ptr<QString[]> &block = m_blocks[size_t(i / kBlockRows)];
        if (m_made[size_t(i)] && block)
            std::move(&block[size_t(i % kBlockRows) * m_cols], &block[size_t(i % kBlockRows + 1) * m_cols], texts);
        else if (!m_made[size_t(i)] && m_texts)
            m_texts->makeInto(i, texts, m_cols);
    }
}

const QString &FlexGridModel::cellOfRun(int row, int col) const
{
    // Rows inside the run are read from it, which makes them on first read. Every other row is
    // read from m_cells.
    const int i = row - m_runFirst;
    if (i >= 0 && i < m_run->rows())
        return m_run->row(i)[col];
    return m_cells.at(cellsAt(row) + col);
}

void FlexGridModel::moveRunIntoCells(int row, bool removing)
{
    // When removing, any row of the run qualifies; when inserting, any row after its first does.
    if (!m_run || row < m_runFirst + (removing ? 0 : 1) || row >= m_runFirst + m_run->rows())
        return;
    // The run's rows go in at the run's place, after the m_runFirst rows that come before it in
    // m_cells.
    const qsizetype at = qsizetype(m_runFirst) * m_cols;
    m_cells.insert(at, qsizetype(m_run->rows()) * m_cols, QString());
    m_run->moveInto(m_cells.data() + at);
    m_run.reset();
}

// ---------------------------------------------------------------------------------------------------------------
// Current cell and selection

bool FlexGridModel::setRow(int row)
{
    // Setting the row also collapses the selection onto it.
    if (row < 0 || row >= m_rows) {
        qWarning("FlexGridModel::setRow: row %d outside %d rows", row, m_rows);
        return false;
    }
    m_row = m_rowSel = row;
    if (!inBulk())
        emit cursorChanged();
    return true;
}

bool FlexGridModel::setCol(int col)
{
    if (col < 0 || col >= m_cols) {
        qWarning("FlexGridModel::setCol: column %d outside %d columns", col, m_cols);
        return false;
    }
    m_col = m_colSel = col;
    if (!inBulk())
        emit cursorChanged();
    return true;
}

bool FlexGridModel::setRowSel(int row)
{
    // Unlike setRow, this leaves m_row in place and refuses without a warning.
    if (row < 0 || row >= m_rows)
        return false;
    m_rowSel = row;
    if (!inBulk())
        emit cursorChanged();
    return true;
}

bool FlexGridModel::setColSel(int col)
{
    if (col < 0 || col >= m_cols)
        return false;
    m_colSel = col;
    if (!inBulk())
        emit cursorChanged();
    return true;
}

QRect FlexGridModel::selectionRect() const
{
    // Normalised corners: row 5 with rowSel 2 gives rows 2..5. In the QRect, x is the column and y
    // is the row.
    return QRect(QPoint(qMin(m_col, m_colSel), qMin(m_row, m_rowSel)),
                 QPoint(qMax(m_col, m_colSel), qMax(m_row, m_rowSel)));
}

// ---------------------------------------------------------------------------------------------------------------
// Columns and rows

int FlexGridModel::ColWidth(int col) const
{
    if (col < 0 || col >= m_cols)
        return 0;
    const int w = m_colInfo.at(col).width;
    // A stored width of -1 stands for the default width.
    return w < 0 ? kDefaultColWidth : w;
}

bool FlexGridModel::setColWidth(int col, int twips)
{
    if (col < 0 || col >= m_cols) {
        qWarning("FlexGridModel::setColWidth: column %d outside %d columns", col, m_cols);
        return false;
    }
    // Every negative width is stored as -1, the default.
    const int w = twips < 0 ? -1 : twips;
    if (m_colInfo[col].width == w)
        return true;
    m_colInfo[col].width = w;
    if (!inBulk())
        emit colGeometryChanged(col);
    return true;
}

int FlexGridModel::ColAlignment(int col) const
{
    return (col >= 0 && col < m_cols) ? m_colInfo.at(col).align : flexAlignGeneral;
}

bool FlexGridModel::setColAlignment(int col, int flexAlign)
{
    if (col < 0 || col >= m_cols || !validAlign(flexAlign))
        return false;
    m_colInfo[col].align = flexAlign;
    emitAppearance();
    return true;
}

int FlexGridModel::FixedAlignment(int col) const
{
    return (col >= 0 && col < m_cols) ? m_colInfo.at(col).fixedAlign : flexAlignGeneral;
}

bool FlexGridModel::setFixedAlignment(int col, int flexAlign)
{
    if (col < 0 || col >= m_cols || !validAlign(flexAlign))
        return false;
    m_colInfo[col].fixedAlign = flexAlign;
    emitAppearance();
    return true;
}

bool FlexGridModel::MergeCol(int col) const
{
    return col >= 0 && col < m_cols && m_colInfo.at(col).merge;
}

bool FlexGridModel::setMergeCol(int col, bool merge)
{
    if (col < 0 || col >= m_cols)
        return false;
    m_colInfo[col].merge = merge;
    emitAppearance();
    return true;
}

int FlexGridModel::defaultRowHeight() const
{
    // Cached until setFont clears it. The font's height is rounded up, plus 4 pixels; without a
    // GUI, 13 pixels gives 17. m_rowHeightMin is a floor for every row.
    if (m_defaultRowHeight < 0) {
        const double px = haveGui() ? QFontMetricsF(m_font).height() : 13.0;
        m_defaultRowHeight = pixelsToTwips(std::ceil(px) + 4);
    }
    return qMax(m_defaultRowHeight, m_rowHeightMin);
}

int FlexGridModel::RowHeight(int row) const
{
    if (row < 0 || row >= m_rows)
        return 0;
    const int h = m_rowInfo.at(row).height;
    // Set heights also obey the minimum height.
    return h < 0 ? defaultRowHeight() : qMax(h, m_rowHeightMin);
}

bool FlexGridModel::setRowHeight(int row, int twips)
{
    if (row < 0 || row >= m_rows) {
        qWarning("FlexGridModel::setRowHeight: row %d outside %d rows", row, m_rows);
        return false;
    }
    m_rowInfo[row].height = twips < 0 ? -1 : twips;
    if (!inBulk())
        emit rowGeometryChanged(row);
    return true;
}

void FlexGridModel::setRowHeightMin(int twips)
{
    m_rowHeightMin = qMax(0, twips);
    if (!inBulk())
        emit rowGeometryChanged(-1);
}

bool FlexGridModel::MergeRow(int row) const
{
    return row >= 0 && row < m_rows && m_rowInfo.at(row).mergeRow;
}

bool FlexGridModel::setMergeRow(int row, bool merge)
{
    if (row < 0 || row >= m_rows)
        return false;
    m_rowInfo[row].mergeRow = merge;
    emitAppearance();
    return true;
}

qint64 FlexGridModel::RowData(int row) const
{
    // While no row has data, every row reads 0.
    if (row < 0 || row >= m_rowData.size())
        return 0;
    return m_rowData.at(row).toLongLong();
}

QVariant FlexGridModel::RowDataValue(int row) const
{
    if (row < 0 || row >= m_rowData.size())
        return QVariant();
    return m_rowData.at(row);
}

bool FlexGridModel::setRowData(int row, qint64 value)
{
    return setRowData(row, QVariant(value));
}

bool FlexGridModel::setRowData(int row, const QVariant &value)
{
    if (row < 0 || row >= m_rows) {
        qWarning("FlexGridModel::setRowData: row %d outside %d rows", row, m_rows);
        return false;
    }
    // The list is made only for the first non-Null value.
    if (m_rowData.isEmpty()) {
        if (value.isNull())
            return true; // every row's is Null already
        m_rowData.resize(m_rows);
    }
    m_rowData[row] = value;
    return true;
}

void FlexGridModel::setMergeCells(int mergeMode)
{
    // Modes outside the range are clamped to the nearest end.
    m_mergeCells = qBound(int(flexMergeNever), mergeMode, int(flexMergeRestrictAll));
    emitAppearance();
}

// ---------------------------------------------------------------------------------------------------------------
// Cell formats

FlexGridModel::CellFormat *FlexGridModel::formatFor(int row, int col)
{
    // operator[] adds a default format when the cell has none. The setters then drop it again once
    // it is back to default.
    return &m_formats[cellKey(row, col)];
}

void FlexGridModel::dropFormatIfDefault(int row, int col)
{
    auto it = m_formats.find(cellKey(row, col));
    if (it != m_formats.end() && it->isDefault())
        m_formats.erase(it);
}

template <typename T>
T FlexGridModel::cellFormatValue(int row, int col, T CellFormat::*field) const
{
    auto it = m_formats.constFind(cellKey(row, col));
    // A cell with no format reads as T(): an invalid QColor or false.
    return it == m_formats.cend() ? T() : (*it).*field;
}

template <typename T>
bool FlexGridModel::setCellFormatValue(int row, int col, const char *what, T CellFormat::*field, const T &value)
{
    if (!checkCell(row, col, what))
        return false;
    formatFor(row, col)->*field = value;
    dropFormatIfDefault(row, col);
    cellChanged(row, col);
    return true;
}

void FlexGridModel::reserveCellFormats(qsizetype cells)
{
    if (cells > 0)
        m_formats.reserve(m_formats.size() + cells);
}

QColor FlexGridModel::CellBackColor(int row, int col) const
{
    return cellFormatValue(row, col, &CellFormat::back);
}

bool FlexGridModel::setCellBackColor(int row, int col, const QColor &color)
{
    return setCellFormatValue(row, col, "setCellBackColor", &CellFormat::back, color);
}

QColor FlexGridModel::CellForeColor(int row, int col) const
{
    return cellFormatValue(row, col, &CellFormat::fore);
}

bool FlexGridModel::setCellForeColor(int row, int col, const QColor &color)
{
    return setCellFormatValue(row, col, "setCellForeColor", &CellFormat::fore, color);
}

// An invalid color clears the foreground of cells that have formats and makes no new entries.
// Formats left at default go. The whole rectangle is reported once.
bool FlexGridModel::setCellForeColor(int row1, int col1, int row2, int col2, const QColor &color)
{
    if (!checkCell(row1, col1, "setCellForeColor") || !checkCell(row2, col2, "setCellForeColor"))
        return false;
    const auto [top, bottom] = std::minmax(row1, row2);
    const auto [left, right] = std::minmax(col1, col2);
    if (color.isValid()) // a whole column of a long list at once: room for its formats first
        m_formats.reserve(m_formats.size() + qsizetype(bottom - top + 1) * (right - left + 1));
    for (int r = top; r <= bottom; ++r) {
        for (int c = left; c <= right; ++c) {
            if (color.isValid()) {
                formatFor(r, c)->fore = color;
            } else if (auto it = m_formats.find(cellKey(r, c)); it != m_formats.end()) {
                it->fore = color;
                if (it->isDefault())
                    m_formats.erase(it);
            }
        }
    }
    cellsChanged(top, left, bottom, right);
    return true;
}

bool FlexGridModel::CellFontBold(int row, int col) const
{
    return cellFormatValue(row, col, &CellFormat::bold);
}

bool FlexGridModel::setCellFontBold(int row, int col, bool bold)
{
    return setCellFormatValue(row, col, "setCellFontBold", &CellFormat::bold, bold);
}

bool FlexGridModel::CellFontItalic(int row, int col) const
{
    return cellFormatValue(row, col, &CellFormat::italic);
}

bool FlexGridModel::setCellFontItalic(int row, int col, bool italic)
{
    return setCellFormatValue(row, col, "setCellFontItalic", &CellFormat::italic, italic);
}

int FlexGridModel::CellAlignment(int row, int col) const
{
    return effectiveAlignment(row, col);
}

bool FlexGridModel::setCellAlignment(int row, int col, int flexAlign)
{
    if (!checkCell(row, col, "setCellAlignment") || !validAlign(flexAlign))
        return false;
    formatFor(row, col)->align = flexAlign;
    cellChanged(row, col);
    return true;
}

void FlexGridModel::setCellBackColor(const QColor &color)
{
    forEachTarget([&](int r, int c) { setCellBackColor(r, c, color); });
}

void FlexGridModel::setCellForeColor(const QColor &color)
{
    forEachTarget([&](int r, int c) { setCellForeColor(r, c, color); });
}

void FlexGridModel::setCellFontBold(bool bold)
{
    forEachTarget([&](int r, int c) { setCellFontBold(r, c, bold); });
}

void FlexGridModel::setCellFontItalic(bool italic)
{
    forEachTarget([&](int r, int c) { setCellFontItalic(r, c, italic); });
}

void FlexGridModel::setCellAlignment(int flexAlign)
{
    forEachTarget([&](int r, int c) { setCellAlignment(r, c, flexAlign); });
}

int FlexGridModel::effectiveAlignment(int row, int col) const
{
    auto it = m_formats.constFind(cellKey(row, col));
    // A cell's own alignment counts only when it is not negative. Otherwise fixed cells take the
    // column's fixed alignment and all other cells take its column alignment.
    if (it != m_formats.cend() && it->align >= 0)
        return it->align;
    return isFixedCell(row, col) ? FixedAlignment(col) : ColAlignment(col);
}

// ---------------------------------------------------------------------------------------------------------------
// Appearance

void FlexGridModel::setFont(const QFont &font)
{
    if (font == m_font)
        return;
    m_font = font;
    // The cached default row height is measured again from the new font.
    m_defaultRowHeight = -1;
    if (!inBulk()) {
        emit fontChanged();
        emit rowGeometryChanged(-1);
    }
}

#define FLEX_COLOR_SETTER(setter, member)                                                                              \
    void FlexGridModel::setter(const QColor &c)                                                                        \
    {                                                                                                                  \
        member = c;                                                                                                    \
        emitAppearance();                                                                                              \
    }
FLEX_COLOR_SETTER(setBackColor, m_backColor)
FLEX_COLOR_SETTER(setBackColorFixed, m_backColorFixed)
FLEX_COLOR_SETTER(setForeColorFixed, m_foreColorFixed)
FLEX_COLOR_SETTER(setGridColor, m_gridColor)
#undef FLEX_COLOR_SETTER

void FlexGridModel::setWordWrap(bool wrap)
{
    m_wordWrap = wrap;
    emitAppearance();
}

void FlexGridModel::setHighLight(FlexHighLight mode)
{
    m_highLight = mode;
    emitAppearance();
}

double FlexGridModel::textWidthTwips(const QString &text) const
{
    if (!haveGui())
        return text.size() * 8.0 * kTwipsPerPixel; // no fonts without a GUI: a rough average
    return QFontMetricsF(m_font).horizontalAdvance(text) * kTwipsPerPixel;
}

// ---------------------------------------------------------------------------------------------------------------
// Merging

bool FlexGridModel::vertMerges(int row, int col) const
{
    // Rows row and row+1 merge in a column marked for merging when both lie on the same side of
    // the fixed rows and hold the same non-empty text. Under the restricting modes the cell to the
    // left must merge as well, checked back to column 0.
    if (row < 0 || row + 1 >= m_rows || col < 0 || col >= m_cols || !m_colInfo.at(col).merge)
        return false;
    if ((row < m_fixedRows) != (row + 1 < m_fixedRows))
        return false;
    const QString &a = cellText(row, col);
    if (a.isEmpty() || a != cellText(row + 1, col))
        return false;
    if (m_mergeCells == flexMergeRestrictColumns || m_mergeCells == flexMergeRestrictAll)
        return col == 0 || vertMerges(row, col - 1);
    return true;
}

bool FlexGridModel::horzMerges(int row, int col) const
{
    // This mirrors vertMerges across rows: the row must be marked, and under the restricting modes
    // the cell above must merge too.
    if (col < 0 || col + 1 >= m_cols || row < 0 || row >= m_rows || !m_rowInfo.at(row).mergeRow)
        return false;
    if ((col < m_fixedCols) != (col + 1 < m_fixedCols))
        return false;
    const QString &a = cellText(row, col);
    if (a.isEmpty() || a != cellText(row, col + 1))
        return false;
    if (m_mergeCells == flexMergeRestrictRows || m_mergeCells == flexMergeRestrictAll)
        return row == 0 || horzMerges(row - 1, col);
    return true;
}

QRect FlexGridModel::mergedRange(int row, int col, int rowLo, int rowHi, int colLo, int colHi) const
{
    // Vertical merging is tried first and wins over horizontal merging. Growth stays within
    // rowLo..rowHi and colLo..colHi.
    QRect single(col, row, 1, 1);
    if (m_mergeCells == flexMergeNever || !validCell(row, col))
        return single;
    if (m_colInfo.at(col).merge) {
        int top = row, bottom = row;
        while (top > rowLo && vertMerges(top - 1, col))
            --top;
        while (bottom < rowHi && vertMerges(bottom, col))
            ++bottom;
        if (top != bottom)
            return QRect(QPoint(col, top), QPoint(col, bottom));
    }
    if (m_rowInfo.at(row).mergeRow) {
        int left = col, right = col;
        while (left > colLo && horzMerges(row, left - 1))
            --left;
        while (right < colHi && horzMerges(row, right))
            ++right;
        if (left != right)
            return QRect(QPoint(left, row), QPoint(right, row));
    }
    return single;
}

// ---------------------------------------------------------------------------------------------------------------
// QAbstractTableModel

int FlexGridModel::rowCount(const QModelIndex &parent) const
{
    // A flat table: only the invisible root has rows and columns.
    return parent.isValid() ? 0 : m_rows;
}

int FlexGridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_cols;
}

QVariant FlexGridModel::data(const QModelIndex &index, int role) const
{
    // Roles with nothing set give a Null variant, so the view's defaults apply.
    if (!index.isValid() || !validCell(index.row(), index.column()))
        return QVariant();
    const int r = index.row(), c = index.column();
    switch (role) {
    case Qt::DisplayRole: return TextMatrix(r, c);
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(flexAlignmentToQt(effectiveAlignment(r, c), TextMatrix(r, c)));
    case Qt::BackgroundRole: {
        const QColor color = CellBackColor(r, c);
        return color.isValid() ? QVariant(color) : QVariant();
    }
    case Qt::ForegroundRole: {
        const QColor color = CellForeColor(r, c);
        return color.isValid() ? QVariant(color) : QVariant();
    }
    case Qt::FontRole: {
        // A font is returned only when the cell is bold or italic.
        if (!CellFontBold(r, c) && !CellFontItalic(r, c))
            return QVariant();
        QFont f = m_font;
        f.setBold(CellFontBold(r, c));
        f.setItalic(CellFontItalic(r, c));
        return f;
    }
    default: return QVariant();
    }
}

Qt::ItemFlags FlexGridModel::flags(const QModelIndex &index) const
{
    // Cells are enabled but neither selectable nor editable through the model.
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

QVariant FlexGridModel::headerData(int, Qt::Orientation, int) const
{
    // The grid's headings are its fixed cells; the view's headers draw those.
    return QVariant();
}
