/*
 * Shows a FlexGridModel as a table whose fixed rows and columns stay in place: the horizontal
 * header paints every fixed row of each column, the vertical header paints every fixed column of
 * each row, and a corner widget paints the cells that are in both. The view's own paintEvent
 * paints the body cells through CellPainter. Fixed rows and fixed columns are hidden rows and
 * columns of the table, so the table view scrolls only the body. attach connects the model's
 * signals to sync methods, which copy twip sizes, hidden flags and the font into the table and its
 * headers. Mouse events from every area go through the cellMouse* methods, which move the model's
 * cursor or selection end and emit the mouse signals with positions in twips.
 */
#include "FlexGridView.h"
#include "CellPainter.h"
#include "GridStyle.h"

#include <QApplication>
#include <QFocusEvent>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVarLengthArray>

#include <algorithm>
#include <type_traits>
#include <utility>

namespace {

// Fixed rows are hidden rows of the table, so their pixel height comes from the model's twips and
// not from a header section.
int rowPx(const FlexGridModel *g, int row)
{
    return twipsToPixels(g->RowHeight(row));
}
// The same for columns: ColWidth twips converted to pixels.
int colPx(const FlexGridModel *g, int col)
{
    return twipsToPixels(g->ColWidth(col));
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// Body cells: the view paints them itself (see paintEvent); the delegate paints one the same way wherever the item
// view asks it to.

class FlexGridDelegate : public QStyledItemDelegate {
public:
    // The view is the delegate's QObject parent and owns it.
    explicit FlexGridDelegate(FlexGridView *view) : QStyledItemDelegate(view), m_view(view) {}

    // Uses the body geometry and the row and column range that the view's last paintEvent stored.
    // CellPainter therefore sees the same area here as it does when paintEvent paints the cell.
    void paint(QPainter *painter, const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        const FlexGridView *v = m_view;
        PaintArea area;
        area.rowPos = [v](int r) { return v->rowViewportPosition(r); };
        area.rowSize = [v](int r) { return v->rowHeight(r); };
        area.colPos = [v](int c) { return v->columnViewportPosition(c); };
        area.colSize = [v](int c) { return v->columnWidth(c); };
        area.rowLo = v->m_paintRowLo;
        area.rowHi = v->m_paintRowHi;
        area.colLo = v->m_paintColLo;
        area.colHi = v->m_paintColHi;
        CellPainter(painter, v, v->grid(), v->highlightOn()).paint(area, index.row(), index.column());
    }

private:
    FlexGridView *m_view;
};

// ---------------------------------------------------------------------------------------------------------------
// The fixed rows and columns are drawn by the item view's headers, each section's cells as the header paints it.

// A fixed area of the grid: a mouse action on it is one on the cell under the mouse.
template <typename Area>
class FlexFixedArea : public Area {
public:
    // Area's own constructor arguments come first and the view is appended as the parent.
    // QHeaderView therefore gets (orientation, view) and a plain QWidget gets (view).
    template <typename... Args>
    explicit FlexFixedArea(FlexGridView *view, Args... args) : Area(args..., view), m_view(view)
    {
    }

protected:
    // Each event goes to the view together with the cell under the mouse. Press, release and
    // double click also pass this widget, so the view can map the position into its own
    // coordinates.
    void mousePressEvent(QMouseEvent *e) override { m_view->cellMousePress(e, rowAt(e), colAt(e), this); }
    void mouseMoveEvent(QMouseEvent *e) override { m_view->cellMouseMove(e, rowAt(e), colAt(e)); }
    void mouseReleaseEvent(QMouseEvent *e) override { m_view->cellMouseRelease(e, rowAt(e), colAt(e), this); }
    void mouseDoubleClickEvent(QMouseEvent *e) override { m_view->cellMouseDoubleClick(e, rowAt(e), colAt(e), this); }
    // The fixed row and column under the mouse; along a header, the section under it.
    int rowAt(QMouseEvent *e) const { return at(Qt::Vertical, int(e->position().y()), &FlexGridView::fixedRowAt); }
    int colAt(QMouseEvent *e) const { return at(Qt::Horizontal, int(e->position().x()), &FlexGridView::fixedColAt); }
    // Along a header's own orientation, the section under the mouse is the body row or column.
    // Across it, and in both directions on the corner, which is no header, the position is looked
    // up among the fixed rows or columns, giving -1 past the last one. For example, on the
    // horizontal header x gives the column section and y the fixed row.
    int at(Qt::Orientation along, int pos, int (FlexGridView::*fixedAt)(int) const) const
    {
        if constexpr (std::is_base_of_v<QHeaderView, Area>)
            if (this->orientation() == along)
                return this->logicalIndexAt(pos);
        return (m_view->*fixedAt)(pos);
    }

    FlexGridView *m_view;
};

// Sizes are fixed and may be zero, so the widths and heights copied from the model are kept
// exactly. Clicks, highlighting and focus are off because FlexFixedArea hands the mouse to the
// view.
class FlexFixedHeader : public FlexFixedArea<QHeaderView> {
public:
    FlexFixedHeader(Qt::Orientation orientation, FlexGridView *view) : FlexFixedArea(view, orientation)
    {
        setSectionResizeMode(QHeaderView::Fixed);
        setMinimumSectionSize(0);
        setHighlightSections(false);
        setSectionsClickable(false);
        setFocusPolicy(Qt::NoFocus);
    }
};

// Fixed rows: the horizontal header draws every fixed row of each column, so they stay in place like headings.

class FlexFixedRowsHeader : public FlexFixedHeader {
public:
    explicit FlexFixedRowsHeader(FlexGridView *view) : FlexFixedHeader(Qt::Horizontal, view)
    {
        // Columns not yet synced from the model start at the model's default width.
        setDefaultSectionSize(twipsToPixels(FlexGridModel::kDefaultColWidth));
    }

    // The table view lays this header out from the hint, so its height is the sum of the fixed
    // rows' heights.
    QSize sizeHint() const override { return QSize(length(), m_view->fixedRowsHeight()); }

protected:
    // Stacks every fixed row of the section's column from fixedRowTop. The column range covers the
    // sections visible in the header, never starting before the first body column. When
    // logicalIndexAt finds nothing at an edge (-1), the range falls back to 0 or to the last
    // column.
    void paintSection(QPainter *painter, const QRect &, int logicalIndex) const override
    {
        const FlexGridView *v = m_view;
        const FlexGridModel *g = v->grid();
        PaintArea area;
        area.rowPos = [v](int r) { return v->fixedRowTop(r); };
        area.rowSize = [g](int r) { return rowPx(g, r); };
        area.colPos = [this](int c) { return sectionViewportPosition(c); };
        area.colSize = [this](int c) { return sectionSize(c); };
        area.rowLo = 0;
        area.rowHi = g->FixedRows() - 1;
        // Example: with 2 fixed columns, if the section at x 0 is column 5, colLo is 5; if it is
        // column 0 or 1, colLo becomes 2.
        const int first = logicalIndexAt(0);
        const int last = logicalIndexAt(viewport()->width() - 1);
        area.colLo = qMax(g->FixedCols(), first < 0 ? 0 : first);
        area.colHi = last < 0 ? g->Cols() - 1 : last;
        // Headers never show the highlighted range.
        CellPainter cells(painter, v, g, false);
        for (int r = 0; r < g->FixedRows(); ++r)
            cells.paint(area, r, logicalIndex);
    }
};

// Fixed columns: the vertical header draws every fixed column of each row; its sections are the row heights.

class FlexFixedColsHeader : public FlexFixedHeader {
public:
    explicit FlexFixedColsHeader(FlexGridView *view) : FlexFixedHeader(Qt::Vertical, view) {}

    QSize sizeHint() const override { return QSize(m_view->fixedColsWidth(), length()); }

protected:
    // The transpose of the rows header: each row section gets every fixed column, laid out left to
    // right from fixedColLeft.
    void paintSection(QPainter *painter, const QRect &, int logicalIndex) const override
    {
        const FlexGridView *v = m_view;
        const FlexGridModel *g = v->grid();
        PaintArea area;
        area.rowPos = [this](int r) { return sectionViewportPosition(r); };
        area.rowSize = [this](int r) { return sectionSize(r); };
        area.colPos = [v](int c) { return v->fixedColLeft(c); };
        area.colSize = [g](int c) { return colPx(g, c); };
        const int first = logicalIndexAt(0);
        const int last = logicalIndexAt(viewport()->height() - 1);
        // Example: with 1 fixed row and nothing under y 0, first is -1, so rowLo becomes qMax(1,
        // 0) = 1.
        area.rowLo = qMax(g->FixedRows(), first < 0 ? 0 : first);
        area.rowHi = last < 0 ? g->Rows() - 1 : last;
        area.colLo = 0;
        area.colHi = g->FixedCols() - 1;
        CellPainter cells(painter, v, g, false);
        for (int c = 0; c < g->FixedCols(); ++c)
            cells.paint(area, logicalIndex, c);
    }
};

// The cells that are in a fixed row and a fixed column at once.

class FlexFixedCorner : public FlexFixedArea<QWidget> {
public:
    explicit FlexFixedCorner(FlexGridView *view) : FlexFixedArea(view) {}

protected:
    // The background is filled first, then every cell that is in both a fixed row and a fixed
    // column is painted at its accumulated pixel position.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const FlexGridView *v = m_view;
        const FlexGridModel *g = v->grid();
        PaintArea area;
        area.rowPos = [v](int r) { return v->fixedRowTop(r); };
        area.rowSize = [g](int r) { return rowPx(g, r); };
        area.colPos = [v](int c) { return v->fixedColLeft(c); };
        area.colSize = [g](int c) { return colPx(g, c); };
        area.rowHi = g->FixedRows() - 1;
        area.colHi = g->FixedCols() - 1;
        p.fillRect(rect(), palette().color(QPalette::Button));
        CellPainter cells(&p, v, g, false);
        for (int r = 0; r < g->FixedRows(); ++r)
            for (int c = 0; c < g->FixedCols(); ++c)
                cells.paint(area, r, c);
    }
};

// ---------------------------------------------------------------------------------------------------------------
// FlexGridView

FlexGridView::FlexGridView(QWidget *parent) : QTableView(parent)
{
    // m_grid always points at the model in use; m_own is the fallback when no model is set.
    m_own = new FlexGridModel(this);
    m_grid = m_own;
    m_rowsHeader = new FlexFixedRowsHeader(this);
    m_colsHeader = new FlexFixedColsHeader(this);
    setHorizontalHeader(m_rowsHeader);
    setVerticalHeader(m_colsHeader);
    m_delegate = new FlexGridDelegate(this);
    setItemDelegate(m_delegate);
    // Stays hidden until updateGeometries finds both headers visible.
    m_corner = new FlexFixedCorner(this);
    m_corner->hide();
    // The table view's own selection, editing, grid lines, drag and autoscroll are off, because
    // the model's cursor and selection, moved by the mouse and key handlers here, take their
    // place. Scrolling per item is what lets setTopRow count rows by scroll value.
    setCornerButtonEnabled(false);
    setShowGrid(false);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setTabKeyNavigation(false);
    setDragEnabled(false);
    setAutoScroll(false);
    setFocusPolicy(Qt::StrongFocus);
    PaintInGridStyle(this);
    PaintInGridStyle(verticalScrollBar());   // a long list's bar is tall
    PaintInGridStyle(horizontalScrollBar()); // a wide list's bar is long
    // The own model starts with the view's font, so attach finds the two equal.
    m_own->setFont(font());
    attach(m_own);
}

// The model may be one set from outside, so its connections are cut before the view's parts are
// torn down.
FlexGridView::~FlexGridView()
{
    for (const auto &c : std::as_const(m_connections))
        disconnect(c);
}

// Null returns the view to its own model.
void FlexGridView::setGridModel(FlexGridModel *model)
{
    attach(model ? model : m_own);
}

// Drops the old model's connections first, so the previous model can no longer reach the view
// after the switch.
void FlexGridView::attach(FlexGridModel *model)
{
    for (const auto &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    m_grid = model;
    setModel(model); // the headers' sections start afresh
    // The sections are back at their default size, so no row is sized any more.
    m_sizedRows.clear();
    // Connected after setModel, so these run after the view's own handling of the same signals.
    m_connections << connect(model, &QAbstractItemModel::modelReset, this, &FlexGridView::syncAll);
    m_connections << connect(
        model, &QAbstractItemModel::rowsRemoved, this,
        [this](const QModelIndex &, int first, int last) { shiftSizedRows(first, first - last - 1); });
    m_connections << connect(model, &QAbstractItemModel::rowsInserted, this,
                             [this](const QModelIndex &, int first, int last) {
                                 shiftSizedRows(first, last - first + 1);
                                 // Hidden flags move with inserted rows; the rows at the top must again be hidden
                                 // exactly when fixed.
                                 // New rows come with the default height, which their header sections already have.
                                 if (first <= m_grid->FixedRows())
                                     for (int r = 0; r <= qMin(last + 1, m_grid->Rows() - 1); ++r)
                                         setRowHidden(r, r < m_grid->FixedRows());
                             });
    m_connections << connect(model, &QAbstractItemModel::columnsInserted, this, [this] { syncColumns(); });
    m_connections << connect(model, &QAbstractItemModel::columnsRemoved, this, [this] { syncColumns(); });
    m_connections << connect(model, &FlexGridModel::colGeometryChanged, this, [this](int col) {
        // -1 or a fixed column changes the width of the fixed columns header, so every column is
        // resynced; otherwise only the one column is.
        if (col < 0 || col < m_grid->FixedCols())
            syncColumns();
        else
            syncColumn(col);
    });
    m_connections << connect(model, &FlexGridModel::rowGeometryChanged, this, &FlexGridView::syncRows);
    m_connections << connect(model, &FlexGridModel::fixedChanged, this, &FlexGridView::syncFixed);
    m_connections << connect(model, &FlexGridModel::appearanceChanged, this, &FlexGridView::repaintAll);
    m_connections << connect(model, &FlexGridModel::cursorChanged, this, &FlexGridView::repaintAll);
    m_connections << connect(model, &FlexGridModel::fontChanged, this, [this] {
        if (font() == m_grid->Font())
            return;
        // m_syncingFont keeps changeEvent from writing the font straight back to the model.
        m_syncingFont = true;
        setFont(m_grid->Font());
        m_syncingFont = false;
    });
    if (font() != model->Font()) {
        m_syncingFont = true;
        setFont(model->Font());
        m_syncingFont = false;
    }
    syncAll();
}

// syncFixed runs first, so rows are hidden or shown before syncRows sets their heights.
void FlexGridView::syncAll()
{
    syncFixed();
    syncRows(-1);
    repaintAll();
}

// Fixed columns and zero-width columns are hidden in the table. Others get their pixel width. Each
// setter runs only on a real change, so the header does not lay itself out again for nothing.
void FlexGridView::syncColumn(int col)
{
    if (col < 0 || col >= m_grid->Cols())
        return;
    const int twips = m_grid->ColWidth(col);
    if (col < m_grid->FixedCols() || twips == 0) {
        if (!isColumnHidden(col))
            setColumnHidden(col, true);
        return;
    }
    if (isColumnHidden(col))
        setColumnHidden(col, false);
    const int px = twipsToPixels(twips);
    if (columnWidth(col) != px)
        setColumnWidth(col, px);
}

void FlexGridView::syncColumns()
{
    for (int c = 0; c < m_grid->Cols(); ++c)
        syncColumn(c);
    // Example: a single fixed column of width 0 hides the header even though FixedCols is 1.
    m_colsHeader->setVisible(m_grid->FixedCols() > 0 && fixedColsWidth() > 0);
    // Lays out the headers and the corner for the new widths.
    updateGeometries();
    repaintAll();
}

// Sets the row's section height and keeps m_sizedRows listing exactly the rows whose height
// differs from the header default. Example: with a default of 20 px, a row set to 30 px is
// appended once; set back to 20 px, it is removed.
void FlexGridView::setSectionHeight(int row)
{
    const int px = twipsToPixels(m_grid->RowHeight(row));
    if (rowHeight(row) != px)
        setRowHeight(row, px);
    const qsizetype at = m_sizedRows.indexOf(row);
    if (px != m_colsHeader->defaultSectionSize()) {
        if (at < 0)
            m_sizedRows.append(row);
    } else if (at >= 0) {
        m_sizedRows.removeAt(at);
    }
}

// Walks backwards so removeAt does not skip the next entry. Example: with sized rows {3, 8},
// removing rows 2..4 (first 2, count -3) drops 3 and moves 8 to 5.
void FlexGridView::shiftSizedRows(int first, int count)
{
    // Rows inserted (count > 0) or removed (count < 0) at first: the header's sections moved with them.
    for (qsizetype i = m_sizedRows.size() - 1; i >= 0; --i) {
        int &r = m_sizedRows[i];
        if (count < 0 && r >= first && r < first - count)
            m_sizedRows.removeAt(i);
        else if (r >= first)
            r += count;
    }
}

// A row of -1 means every row. A fixed row's height changes fixedRowsHeight, so the headers are
// laid out again instead of a section being resized.
void FlexGridView::syncRows(int row)
{
    const int fixedRows = m_grid->FixedRows();
    if (row >= 0) {
        if (row >= m_grid->Rows())
            return;
        if (row < fixedRows) {
            updateGeometries();
            repaintAll();
        } else {
            setSectionHeight(row);
        }
        return;
    }
    // Every row of the header has its default size but the rows this view gave another one (m_sizedRows), which
    // a reset leaves as they were: those go back to theirs, and the model's rows with heights of their own take
    // them. So a refill costs no work for each row here (asking the header for each row's size would cost a list of
    // a million rows hundreds of instructions a row).
    const int defaultPx = twipsToPixels(m_grid->defaultRowHeight());
    // Changing the default resizes every section that was not given its own size, without a loop
    // here.
    if (m_colsHeader->defaultSectionSize() != defaultPx)
        m_colsHeader->setDefaultSectionSize(defaultPx);
    // The list is emptied; setSectionHeight in the loop below adds back the rows that still
    // differ.
    const QList<int> sized = std::exchange(m_sizedRows, {});
    const int rows = m_grid->Rows();
    // A model height below 0 means the row has no height of its own, so it goes back to the
    // default. Rows with their own height are handled by the next loop.
    for (const int r : sized)
        if (r >= fixedRows && r < rows && rowHeight(r) != defaultPx && m_grid->m_rowInfo.at(r).height < 0)
            setRowHeight(r, defaultPx);
    const auto &info = m_grid->m_rowInfo;
    const FlexGridModel::RowInfo *own = info.constData();
    // Reads the model's row array directly and touches only rows that carry their own height.
    for (qsizetype r = fixedRows; r < info.size(); ++r)
        if (own[r].height >= 0)
            setSectionHeight(int(r));
    // The rows' places are worked out here, with the rows, rather than at the first paint.
    updateGeometries();
    repaintAll();
}

void FlexGridView::syncFixed()
{
    const int fixedRows = m_grid->FixedRows();
    // Rows that were fixed before may follow the fixed ones; a reset clears every hidden flag anyway.
    for (int r = 0; r < m_grid->Rows(); ++r) {
        const bool hide = r < fixedRows;
        if (isRowHidden(r) != hide) {
            setRowHidden(r, hide);
            if (!hide) // shown again at its height of before: it may have changed meanwhile
                setSectionHeight(r);
        } else if (r >= fixedRows && !hide) {
            break;
        }
    }
    m_rowsHeader->setVisible(fixedRows > 0);
    // Fixed columns also move the column hiding and the headers' layout, and syncColumns repaints.
    syncColumns();
}

void FlexGridView::repaintAll()
{
    viewport()->update();
    m_rowsHeader->viewport()->update();
    m_colsHeader->viewport()->update();
    m_corner->update();
}

// The base constructor's calls come before the corner exists, hence the null check. The corner
// covers the crossing of the two headers: the column header's x and width, and the row header's y
// and height. It is raised above them.
void FlexGridView::updateGeometries()
{
    QTableView::updateGeometries();
    if (!m_corner)
        return;
    if (!m_rowsHeader->isHidden() && !m_colsHeader->isHidden()) {
        m_corner->setGeometry(m_colsHeader->x(), m_rowsHeader->y(), m_colsHeader->width(), m_rowsHeader->height());
        m_corner->show();
        m_corner->raise();
    } else {
        m_corner->hide();
    }
}

int FlexGridView::fixedRowsHeight() const
{
    return fixedRowTop(m_grid->FixedRows());
}

int FlexGridView::fixedColsWidth() const
{
    return fixedColLeft(m_grid->FixedCols());
}

// Sums the fixed rows' pixel heights above row. Example: heights of 20 and 25 px give
// fixedRowTop(2) = 45, which is also fixedRowsHeight for 2 fixed rows.
int FlexGridView::fixedRowTop(int row) const
{
    int y = 0;
    for (int r = 0; r < row; ++r)
        y += rowPx(m_grid, r);
    return y;
}

int FlexGridView::fixedColLeft(int col) const
{
    int x = 0;
    for (int c = 0; c < col; ++c)
        x += colPx(m_grid, c);
    return x;
}

// Linear search over the fixed rows. Returns -1 for y above 0 or below the last fixed row.
int FlexGridView::fixedRowAt(int y) const
{
    int top = 0;
    for (int r = 0; r < m_grid->FixedRows(); ++r) {
        const int h = rowPx(m_grid, r);
        if (y >= top && y < top + h)
            return r;
        top += h;
    }
    return -1;
}

int FlexGridView::fixedColAt(int x) const
{
    int left = 0;
    for (int c = 0; c < m_grid->FixedCols(); ++c) {
        const int w = colPx(m_grid, c);
        if (x >= left && x < left + w)
            return c;
        left += w;
    }
    return -1;
}

// The model's merge setting overrides its highlight setting. With flexHighlightWithFocus, the
// result depends on focus, which is why the focus handlers repaint.
bool FlexGridView::highlightOn() const
{
    if (m_grid->MergeCells() != flexMergeNever)
        return false; // merged cells and a highlighted range do not mix
    switch (m_grid->HighLight()) {
    case flexHighlightNever: return false;
    case flexHighlightWithFocus: return hasFocus();
    case flexHighlightAlways: break;
    }
    return true;
}

// --- scrolling

int FlexGridView::TopRow() const
{
    // rowAt gives -1 when no row is at the top; the first body row is then reported.
    const int r = rowAt(0);
    return r < 0 ? m_grid->FixedRows() : r;
}

bool FlexGridView::setTopRow(int row)
{
    // Returns false for a fixed row or one beyond the last.
    if (row < m_grid->FixedRows() || row >= m_grid->Rows())
        return false;
    // Scrolling is by whole rows, and only the fixed rows are hidden, so the scroll value counts the rows
    // below the fixed ones; the scroll bar stops where the last row is in view.
    verticalScrollBar()->setValue(row - m_grid->FixedRows());
    return true;
}

// Fixed rows always count as visible because the header draws them. A body row counts when any
// part of it is inside the viewport. Example: a row at y -5 with height 20 counts.
bool FlexGridView::RowIsVisible(int row) const
{
    if (row < 0 || row >= m_grid->Rows())
        return false;
    if (row < m_grid->FixedRows())
        return true;
    const int y = rowViewportPosition(row);
    return y + rowHeight(row) > 0 && y < viewport()->height();
}

void FlexGridView::scrollToCurrent()
{
    // Scrolls to the selection end, which drags and shifted keys move. A fixed cell or one out of
    // range leaves the scroll as it is.
    const int r = m_grid->RowSel(), c = m_grid->ColSel();
    if (r < m_grid->FixedRows() || c < m_grid->FixedCols() || r >= m_grid->Rows() || c >= m_grid->Cols())
        return;
    scrollTo(m_grid->index(r, c));
}

// Returns the cursor cell (Row, Col) in the view's coordinates, or an empty rect when it is out of
// range. Fixed parts are measured from their header's position, body parts from the viewport.
QRect FlexGridView::cellRect() const
{
    const int r = m_grid->Row(), c = m_grid->Col();
    if (r < 0 || r >= m_grid->Rows() || c < 0 || c >= m_grid->Cols())
        return QRect();
    int x, w, y, h;
    if (c < m_grid->FixedCols()) {
        x = m_colsHeader->x() + fixedColLeft(c);
        w = colPx(m_grid, c);
    } else {
        x = viewport()->x() + columnViewportPosition(c);
        w = columnWidth(c);
    }
    if (r < m_grid->FixedRows()) {
        y = m_rowsHeader->y() + fixedRowTop(r);
        h = rowPx(m_grid, r);
    } else {
        y = viewport()->y() + rowViewportPosition(r);
        h = rowHeight(r);
    }
    return QRect(x, y, w, h);
}

void FlexGridView::setRedraw(bool redraw)
{
    m_redraw = redraw;
    setUpdatesEnabled(redraw);
    // Repaints everything on re-enabling, so changes made while drawing was off show.
    if (redraw)
        repaintAll();
}

// Scales both coordinates by kTwipsPerPixel, with no offset.
QPointF FlexGridView::twipsAt(const QPoint &widgetPos) const
{
    return QPointF(widgetPos.x() * double(kTwipsPerPixel), widgetPos.y() * double(kTwipsPerPixel));
}

// --- painting

void FlexGridView::paintEvent(QPaintEvent *event)
{
    // rowAt and columnAt give -1 past the last row or column. The ranges then run to the last one,
    // and they always start after the fixed ones, which are hidden here.
    const int top = rowAt(0), bottom = rowAt(viewport()->height() - 1);
    const int left = columnAt(0), right = columnAt(viewport()->width() - 1);
    m_paintRowLo = qMax(m_grid->FixedRows(), top < 0 ? 0 : top);
    m_paintRowHi = bottom < 0 ? m_grid->Rows() - 1 : bottom;
    m_paintColLo = qMax(m_grid->FixedCols(), left < 0 ? 0 : left);
    m_paintColHi = right < 0 ? m_grid->Cols() - 1 : right;
    // The body's cells are painted here rather than by the table view through the delegate: the view makes a
    // style option for each cell and has the style paint a row panel under it, which costs more than many cells.
    QPainter painter(viewport());
    PaintArea area;
    area.rowPos = [this](int r) { return rowViewportPosition(r); };
    area.rowSize = [this](int r) { return rowHeight(r); };
    area.colPos = [this](int c) { return columnViewportPosition(c); };
    area.colSize = [this](int c) { return columnWidth(c); };
    area.rowLo = m_paintRowLo;
    area.rowHi = m_paintRowHi;
    area.colLo = m_paintColLo;
    area.colHi = m_paintColHi;
    // Nothing is painted when every body row or column is out of view.
    if (area.rowLo > area.rowHi || area.colLo > area.colHi)
        return;
    area.measure();
    // Only the rows and columns in the part to be painted.
    const QRect dirty = event->region().boundingRect();
    QVarLengthArray<int, 64> rows, cols;
    for (int r = area.rowLo; r <= area.rowHi; ++r) {
        const int y = area.top(r), h = area.height(r);
        if (h > 0 && y <= dirty.bottom() && y + h > dirty.top())
            rows.append(r);
    }
    for (int c = area.colLo; c <= area.colHi; ++c) {
        const int x = area.left(c), w = area.width(c);
        if (w > 0 && x <= dirty.right() && x + w > dirty.left())
            cols.append(c);
    }
    CellPainter cells(&painter, this, m_grid, highlightOn());
    // The texts that come again in their column: the pictures of their cells are kept at their first paint,
    // and the cells below put in place from them.
    QVarLengthArray<bool, 1024> repeated(rows.size() * cols.size(), false);
    if (m_keepsCellPictures) {
        QHash<QStringView, qsizetype> first;
        first.reserve(rows.size());
        for (qsizetype j = 0; j < cols.size(); ++j) {
            first.clear();
            for (qsizetype i = 0; i < rows.size(); ++i) {
                const QString &text = m_grid->cellText(rows[i], cols[j]);
                if (text.isEmpty())
                    continue;
                // Flat index row-major, the same layout the paint loop reads.
                const qsizetype at = i * cols.size() + j;
                const auto seen = first.constFind(text);
                if (seen == first.cend()) {
                    first.insert(text, at);
                } else {
                    repeated[*seen] = true;
                    repeated[at] = true;
                }
            }
        }
    }
    for (qsizetype i = 0; i < rows.size(); ++i)
        for (qsizetype j = 0; j < cols.size(); ++j)
            cells.paint(area, rows[i], cols[j], repeated[i * cols.size() + j]);
}

// Drops the pictures that CellPainter keeps and the kept bar pictures; the view holds neither
// itself.
void FlexGridView::forgetKeptPictures()
{
    CellPainter::forgetKeptPictures();
    ForgetKeptBarPictures();
}

void FlexGridView::setKeepsCellPictures(bool keep)
{
    m_keepsCellPictures = keep;
    repaintAll();
}

// Fixed cells are drawn by the headers and the corner, so those repaint whenever the change starts
// in a fixed row or column.
void FlexGridView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles)
{
    if (m_grid->MergeCells() != flexMergeNever)
        viewport()->update(); // a changed text can join or split the runs around it
    else
        QTableView::dataChanged(topLeft, bottomRight, roles);
    if (topLeft.row() < m_grid->FixedRows() || topLeft.column() < m_grid->FixedCols()) {
        m_rowsHeader->viewport()->update();
        m_colsHeader->viewport()->update();
        m_corner->update();
    }
}

void FlexGridView::changeEvent(QEvent *event)
{
    QTableView::changeEvent(event);
    // A font set on the view from outside is pushed into the model. m_syncingFont skips the echo
    // of a font that just came from the model.
    if (event->type() == QEvent::FontChange && !m_syncingFont && m_grid && m_grid->Font() != font())
        m_grid->setFont(font());
}

// --- mouse and keyboard

static int vbButton(Qt::MouseButton b)
{
    // Maps buttons to 1, 2 and 4; any other button gives 0.
    switch (b) {
    case Qt::LeftButton: return 1;
    case Qt::RightButton: return 2;
    case Qt::MiddleButton: return 4;
    default: return 0;
    }
}

static int vbShift(Qt::KeyboardModifiers m)
{
    // Bit flags: Shift 1, Control 2, Alt 4. Example: Shift+Control gives 3.
    return (m & Qt::ShiftModifier ? 1 : 0) | (m & Qt::ControlModifier ? 2 : 0) | (m & Qt::AltModifier ? 4 : 0);
}

// Viewport coordinates; -1 past the last row.
int FlexGridView::bodyRowAt(int y) const
{
    return rowAt(y);
}
int FlexGridView::bodyColAt(int x) const
{
    return columnAt(x);
}

void FlexGridView::mousePressEvent(QMouseEvent *e)
{
    // Mouse events reach this view with viewport coordinates, so the viewport is the widget the
    // position is mapped from.
    cellMousePress(e, bodyRowAt(int(e->position().y())), bodyColAt(int(e->position().x())), viewport());
}

void FlexGridView::mouseMoveEvent(QMouseEvent *e)
{
    cellMouseMove(e, bodyRowAt(int(e->position().y())), bodyColAt(int(e->position().x())));
}

void FlexGridView::mouseReleaseEvent(QMouseEvent *e)
{
    cellMouseRelease(e, bodyRowAt(int(e->position().y())), bodyColAt(int(e->position().x())), viewport());
}

void FlexGridView::mouseDoubleClickEvent(QMouseEvent *e)
{
    cellMouseDoubleClick(e, bodyRowAt(int(e->position().y())), bodyColAt(int(e->position().x())), viewport());
}

// A left press on a body cell moves the selection end when Shift is held, otherwise the cursor,
// and starts a drag. Fixed cells and other buttons only move focus and report MouseDown. The
// position is mapped into the view's coordinates and then converted to twips.
void FlexGridView::cellMousePress(QMouseEvent *e, int row, int col, QWidget *source)
{
    m_mouseRow = row;
    m_mouseCol = col;
    if (focusPolicy() & Qt::ClickFocus)
        setFocus(Qt::MouseFocusReason);
    const bool onBodyCell = row >= 0 && col >= 0 && !m_grid->isFixedCell(row, col);
    if (e->button() == Qt::LeftButton && onBodyCell) {
        if (e->modifiers() & Qt::ShiftModifier) {
            m_grid->setRowSel(row);
            m_grid->setColSel(col);
        } else {
            m_grid->setRow(row);
            m_grid->setCol(col);
        }
        m_dragging = true;
        scrollToCurrent();
    }
    const QPointF t = twipsAt(source->mapTo(this, e->position().toPoint()));
    emit MouseDown(vbButton(e->button()), vbShift(e->modifiers()), t.x(), t.y());
}

void FlexGridView::cellMouseMove(QMouseEvent *e, int row, int col)
{
    // Only a drag begun by a left press on a body cell follows the mouse.
    if (!m_dragging || !(e->buttons() & Qt::LeftButton))
        return;
    if (row >= 0 && col >= 0 && !m_grid->isFixedCell(row, col)
        && (row != m_grid->RowSel() || col != m_grid->ColSel())) {
        m_mouseRow = row;
        m_mouseCol = col;
        m_grid->setRowSel(row);
        m_grid->setColSel(col);
    }
}

void FlexGridView::cellMouseRelease(QMouseEvent *e, int, int, QWidget *source)
{
    m_dragging = false;
    const QPointF t = twipsAt(source->mapTo(this, e->position().toPoint()));
    emit MouseUp(vbButton(e->button()), vbShift(e->modifiers()), t.x(), t.y());
    if (e->button() == Qt::LeftButton && !m_afterDoubleClick)
        emit Click();
    m_afterDoubleClick = false;
}

void FlexGridView::cellMouseDoubleClick(QMouseEvent *e, int row, int col, QWidget *)
{
    // The first press of a double click was already a click; this one only reports the double click.
    m_mouseRow = row;
    // Qt sends press, release, double click and release; the first release already emitted Click.
    m_mouseCol = col;
    if (e->button() == Qt::LeftButton) {
        m_afterDoubleClick = true;
        emit DblClick();
    }
}

void FlexGridView::keyPressEvent(QKeyEvent *e)
{
    const int firstRow = m_grid->FixedRows(), lastRow = m_grid->Rows() - 1;
    const int firstCol = m_grid->FixedCols(), lastCol = m_grid->Cols() - 1;
    // With no body row or column, the key is ignored so the parent can handle it.
    if (firstRow > lastRow || firstCol > lastCol) {
        e->ignore();
        return;
    }
    const bool extend = e->modifiers() & Qt::ShiftModifier;
    // Shift moves the selection end and leaves the cursor, extending the range.
    int r = extend ? m_grid->RowSel() : m_grid->Row();
    int c = extend ? m_grid->ColSel() : m_grid->Col();
    // The number of default-height rows that fit the viewport, minus one, and at least 1. Example:
    // a 400 px viewport with 20 px rows gives 19.
    const int page = qMax(1, viewport()->height() / qMax(1, twipsToPixels(m_grid->defaultRowHeight())) - 1);
    auto stepCol = [&](int from, int step) {
        // Hidden (zero-width) columns are passed over.
        for (int x = from + step; x >= firstCol && x <= lastCol; x += step)
            if (m_grid->ColWidth(x) > 0)
                return x;
        // With no visible column in that direction, the column stays where it was.
        return from;
    };
    switch (e->key()) {
    case Qt::Key_Up: --r; break;
    case Qt::Key_Down: ++r; break;
    case Qt::Key_Left: c = stepCol(c, -1); break;
    case Qt::Key_Right: c = stepCol(c, 1); break;
    case Qt::Key_PageUp: r -= page; break;
    case Qt::Key_PageDown: r += page; break;
    case Qt::Key_Home:
        if (e->modifiers() & Qt::ControlModifier)
            r = firstRow;
        // Starting one before the first body column finds the first visible one; End mirrors this
        // from one past the last.
        c = stepCol(firstCol - 1, 1);
        break;
    case Qt::Key_End:
        if (e->modifiers() & Qt::ControlModifier)
            r = lastRow;
        c = stepCol(lastCol + 1, -1);
        break;
    default: e->ignore(); return;
    }
    // Keeps moves inside the body, so Up on the first body row stays there.
    r = qBound(firstRow, r, lastRow);
    c = qBound(firstCol, c, lastCol);
    if (extend) {
        m_grid->setRowSel(r);
        m_grid->setColSel(c);
    } else {
        m_grid->setRow(r);
        m_grid->setCol(c);
    }
    scrollToCurrent();
    e->accept();
}

void FlexGridView::focusInEvent(QFocusEvent *e)
{
    // Calls the scroll area's handler directly, skipping the item view's. The repaint redraws a
    // highlight that depends on focus.
    QAbstractScrollArea::focusInEvent(e);
    repaintAll();
    emit GotFocus();
}

void FlexGridView::focusOutEvent(QFocusEvent *e)
{
    QAbstractScrollArea::focusOutEvent(e);
    repaintAll();
    emit LostFocus();
}
