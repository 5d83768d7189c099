#include "FlexGrid.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QtDebug>

#include <algorithm>
#include <functional>
#include <cmath>

// ---------------------------------------------------------------------------------------------------------------
// Alignment

static bool looksNumeric(const QString &text)
{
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
    return (looksNumeric(text) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
}

static bool validAlign(int a) { return a >= flexAlignLeftTop && a <= flexAlignGeneral; }

static bool haveGui() { return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr; }

// ---------------------------------------------------------------------------------------------------------------
// FlexGridModel: shape

FlexGridModel::FlexGridModel(QObject *parent)
    : QAbstractTableModel(parent)
{
    m_cells.resize(m_rows * m_cols);
    m_rowInfo.resize(m_rows);
    m_colInfo.resize(m_cols);
    if (haveGui())
        m_font = QGuiApplication::font();
}

FlexGridModel::~FlexGridModel() = default;

bool FlexGridModel::checkCell(int row, int col, const char *what) const
{
    if (validCell(row, col))
        return true;
    qWarning("FlexGridModel::%s: cell (%d, %d) outside a %d x %d grid", what, row, col, m_rows, m_cols);
    return false;
}

void FlexGridModel::beginBulk()
{
    if (m_bulkDepth++ == 0) {
        flushChanged();
        beginResetModel();
    }
}

void FlexGridModel::endBulk()
{
    if (--m_bulkDepth == 0) {
        clampCursor();
        endResetModel();
    }
}

FlexGridModel::BulkUpdate::BulkUpdate(FlexGridModel &model)
    : m_model(model)
{
    m_model.beginBulk();
}

FlexGridModel::BulkUpdate::~BulkUpdate() { m_model.endBulk(); }

void FlexGridModel::cellsChanged(int r0, int c0, int r1, int c1)
{
    if (inBulk())
        return;
    const QRect r(QPoint(c0, r0), QPoint(c1, r1));
    m_dirty = m_dirty.isNull() ? r : m_dirty.united(r);
    if (!m_flushQueued) {
        // Changes are reported once per turn of the event loop, so filling cell by cell stays cheap.
        m_flushQueued = true;
        QMetaObject::invokeMethod(this, &FlexGridModel::flushChanged, Qt::QueuedConnection);
    }
}

void FlexGridModel::flushChanged()
{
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
    if (rows < 0 || rows < m_fixedRows) {
        qWarning("FlexGridModel::setRows: %d rows refused (%d fixed rows)", rows, m_fixedRows);
        return false;
    }
    if (rows == m_rows)
        return true;
    flushChanged();
    const int old = m_rows;
    if (rows > old) {
        if (!inBulk())
            beginInsertRows(QModelIndex(), old, rows - 1);
        m_rows = rows;
        m_cells.resize(qsizetype(rows) * m_cols);
        m_rowInfo.resize(rows);
        if (!inBulk())
            endInsertRows();
    } else {
        if (!inBulk())
            beginRemoveRows(QModelIndex(), rows, old - 1);
        m_rows = rows;
        m_cells.resize(qsizetype(rows) * m_cols);
        m_rowInfo.resize(rows);
        if (!m_formats.isEmpty())
            shiftFormatsForRows(rows, 0);
        clampCursor();
        if (!inBulk())
            endRemoveRows();
        if (!inBulk())
            emit cursorChanged();
    }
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
    QList<QString> cells(qsizetype(m_rows) * cols);
    const int keep = qMin(old, cols);
    for (int r = 0; r < m_rows; ++r)
        for (int c = 0; c < keep; ++c)
            cells[qsizetype(r) * cols + c] = std::move(m_cells[qsizetype(r) * old + c]);
    m_cells = std::move(cells);
    m_cols = cols;
    m_colInfo.resize(cols);
    if (!growing) {
        for (auto it = m_formats.begin(); it != m_formats.end();) {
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
    return true;
}

bool FlexGridModel::setFixedRows(int fixedRows)
{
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
    if (!validCell(row, col))
        return QString();
    return m_cells.at(qsizetype(row) * m_cols + col);
}

bool FlexGridModel::setTextMatrix(int row, int col, const QString &text)
{
    if (!checkCell(row, col, "setTextMatrix"))
        return false;
    QString &cell = m_cells[qsizetype(row) * m_cols + col];
    if (cell == text)
        return true;
    cell = text;
    cellChanged(row, col);
    return true;
}

template <typename F> void FlexGridModel::forEachTarget(F f)
{
    if (!validCell(m_row, m_col))
        return;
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
        m_colInfo[c].width = int(std::nearbyint(textWidthTwips(text))) + 2 * 4 * kTwipsPerPixel;
    }
    if (!inBulk()) {
        emit colGeometryChanged(-1);
        emit appearanceChanged();
    }
}

void FlexGridModel::Clear()
{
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
    if (index < 0)
        index = m_rows;
    if (index > m_rows) {
        qWarning("FlexGridModel::AddItem: index %d past %d rows", index, m_rows);
        return false;
    }
    flushChanged();
    if (!inBulk())
        beginInsertRows(QModelIndex(), index, index);
    const QStringList fields = item.split(QLatin1Char('\t'));
    QList<QString> row(m_cols);
    for (int c = 0; c < m_cols && c < fields.size(); ++c)
        row[c] = fields.at(c);
    m_cells.insert(qsizetype(index) * m_cols, m_cols, QString());
    for (int c = 0; c < m_cols; ++c)
        m_cells[qsizetype(index) * m_cols + c] = std::move(row[c]);
    m_rowInfo.insert(index, RowInfo());
    ++m_rows;
    if (!m_formats.isEmpty() && index < m_rows - 1)
        shiftFormatsForRows(index, 1);
    if (!inBulk())
        endInsertRows();
    return true;
}

bool FlexGridModel::RemoveItem(int row)
{
    if (row < m_fixedRows || row >= m_rows) {
        qWarning("FlexGridModel::RemoveItem: row %d refused (%d rows, %d fixed)", row, m_rows, m_fixedRows);
        return false;
    }
    if (m_rows - m_fixedRows <= 1) {
        qWarning("FlexGridModel::RemoveItem: the last row below the fixed rows cannot be removed");
        return false;
    }
    flushChanged();
    if (!inBulk())
        beginRemoveRows(QModelIndex(), row, row);
    m_cells.remove(qsizetype(row) * m_cols, m_cols);
    m_rowInfo.remove(row);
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
    return true;
}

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
    rows = qMax(0, rows);
    cols = qMax(0, cols);
    BulkUpdate bulk(*this);
    if (rowMajorTexts.size() != qsizetype(rows) * cols) // resizing would copy a list shared with the caller
        rowMajorTexts.resize(qsizetype(rows) * cols);
    m_cells = std::move(rowMajorTexts);
    m_rows = rows;
    m_cols = cols;
    m_rowInfo = QList<RowInfo>(rows);
    m_colInfo.resize(cols);
    m_formats.clear();
    m_fixedRows = qMin(m_fixedRows, rows);
    m_fixedCols = qMin(m_fixedCols, cols);
}

// ---------------------------------------------------------------------------------------------------------------
// Current cell and selection

bool FlexGridModel::setRow(int row)
{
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
    return w < 0 ? kDefaultColWidth : w;
}

bool FlexGridModel::setColWidth(int col, int twips)
{
    if (col < 0 || col >= m_cols) {
        qWarning("FlexGridModel::setColWidth: column %d outside %d columns", col, m_cols);
        return false;
    }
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

bool FlexGridModel::MergeCol(int col) const { return col >= 0 && col < m_cols && m_colInfo.at(col).merge; }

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

bool FlexGridModel::MergeRow(int row) const { return row >= 0 && row < m_rows && m_rowInfo.at(row).mergeRow; }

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
    if (row < 0 || row >= m_rows)
        return 0;
    return m_rowInfo.at(row).data.toLongLong();
}

QVariant FlexGridModel::RowDataValue(int row) const
{
    if (row < 0 || row >= m_rows)
        return QVariant();
    return m_rowInfo.at(row).data;
}

bool FlexGridModel::setRowData(int row, qint64 value) { return setRowData(row, QVariant(value)); }

bool FlexGridModel::setRowData(int row, const QVariant &value)
{
    if (row < 0 || row >= m_rows) {
        qWarning("FlexGridModel::setRowData: row %d outside %d rows", row, m_rows);
        return false;
    }
    m_rowInfo[row].data = value;
    return true;
}

void FlexGridModel::setMergeCells(int mergeMode)
{
    m_mergeCells = qBound(int(flexMergeNever), mergeMode, int(flexMergeRestrictAll));
    emitAppearance();
}

// ---------------------------------------------------------------------------------------------------------------
// Cell formats

FlexGridModel::CellFormat *FlexGridModel::formatFor(int row, int col) { return &m_formats[cellKey(row, col)]; }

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

QColor FlexGridModel::CellBackColor(int row, int col) const { return cellFormatValue(row, col, &CellFormat::back); }

bool FlexGridModel::setCellBackColor(int row, int col, const QColor &color)
{
    return setCellFormatValue(row, col, "setCellBackColor", &CellFormat::back, color);
}

QColor FlexGridModel::CellForeColor(int row, int col) const { return cellFormatValue(row, col, &CellFormat::fore); }

bool FlexGridModel::setCellForeColor(int row, int col, const QColor &color)
{
    return setCellFormatValue(row, col, "setCellForeColor", &CellFormat::fore, color);
}

bool FlexGridModel::CellFontBold(int row, int col) const { return cellFormatValue(row, col, &CellFormat::bold); }

bool FlexGridModel::setCellFontBold(int row, int col, bool bold)
{
    return setCellFormatValue(row, col, "setCellFontBold", &CellFormat::bold, bold);
}

bool FlexGridModel::CellFontItalic(int row, int col) const { return cellFormatValue(row, col, &CellFormat::italic); }

bool FlexGridModel::setCellFontItalic(int row, int col, bool italic)
{
    return setCellFormatValue(row, col, "setCellFontItalic", &CellFormat::italic, italic);
}

int FlexGridModel::CellAlignment(int row, int col) const { return effectiveAlignment(row, col); }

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
FLEX_COLOR_SETTER(setForeColor, m_foreColor)
FLEX_COLOR_SETTER(setBackColorFixed, m_backColorFixed)
FLEX_COLOR_SETTER(setForeColorFixed, m_foreColorFixed)
FLEX_COLOR_SETTER(setBackColorSel, m_backColorSel)
FLEX_COLOR_SETTER(setForeColorSel, m_foreColorSel)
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
    if (row < 0 || row + 1 >= m_rows || col < 0 || col >= m_cols || !m_colInfo.at(col).merge)
        return false;
    if ((row < m_fixedRows) != (row + 1 < m_fixedRows))
        return false;
    const QString &a = m_cells.at(qsizetype(row) * m_cols + col);
    if (a.isEmpty() || a != m_cells.at(qsizetype(row + 1) * m_cols + col))
        return false;
    if (m_mergeCells == flexMergeRestrictColumns || m_mergeCells == flexMergeRestrictAll)
        return col == 0 || vertMerges(row, col - 1);
    return true;
}

bool FlexGridModel::horzMerges(int row, int col) const
{
    if (col < 0 || col + 1 >= m_cols || row < 0 || row >= m_rows || !m_rowInfo.at(row).mergeRow)
        return false;
    if ((col < m_fixedCols) != (col + 1 < m_fixedCols))
        return false;
    const QString &a = m_cells.at(qsizetype(row) * m_cols + col);
    if (a.isEmpty() || a != m_cells.at(qsizetype(row) * m_cols + col + 1))
        return false;
    if (m_mergeCells == flexMergeRestrictRows || m_mergeCells == flexMergeRestrictAll)
        return row == 0 || horzMerges(row - 1, col);
    return true;
}

QRect FlexGridModel::mergedRange(int row, int col, int rowLo, int rowHi, int colLo, int colHi) const
{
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

int FlexGridModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_rows; }

int FlexGridModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_cols; }

QVariant FlexGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !validCell(index.row(), index.column()))
        return QVariant();
    const int r = index.row(), c = index.column();
    switch (role) {
    case Qt::DisplayRole:
        return TextMatrix(r, c);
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
        if (!CellFontBold(r, c) && !CellFontItalic(r, c))
            return QVariant();
        QFont f = m_font;
        f.setBold(CellFontBold(r, c));
        f.setItalic(CellFontItalic(r, c));
        return f;
    }
    default:
        return QVariant();
    }
}

Qt::ItemFlags FlexGridModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

QVariant FlexGridModel::headerData(int, Qt::Orientation, int) const
{
    // The grid's headings are its fixed cells; the view's headers draw those.
    return QVariant();
}

// ---------------------------------------------------------------------------------------------------------------
// Painting shared by the body, the fixed rows, the fixed columns and the corner. Each area tells where its rows
// and columns lie in its own pixels and which of them can be seen, so merged runs are looked for only there.

namespace {

struct PaintArea {
    std::function<int(int)> rowPos, rowSize, colPos, colSize;
    int rowLo = 0, rowHi = -1, colLo = 0, colHi = -1;
};

int rowPx(const FlexGridModel *g, int row) { return twipsToPixels(g->RowHeight(row)); }
int colPx(const FlexGridModel *g, int col) { return twipsToPixels(g->ColWidth(col)); }

QColor orDefault(const QColor &c, const QColor &fallback) { return c.isValid() ? c : fallback; }

} // namespace

static void paintFlexCell(QPainter *p, const FlexGridView *view, const FlexGridModel *g, const PaintArea &area,
                          int row, int col, bool highlightOn)
{
    const QRect cell(area.colPos(col), area.rowPos(row), area.colSize(col), area.rowSize(row));
    if (cell.width() <= 0 || cell.height() <= 0)
        return;
    const QRect run = g->mergedRange(row, col, area.rowLo, area.rowHi, area.colLo, area.colHi);
    const QRect runRect(QPoint(area.colPos(run.left()), area.rowPos(run.top())),
                        QPoint(area.colPos(run.right()) + area.colSize(run.right()) - 1,
                               area.rowPos(run.bottom()) + area.rowSize(run.bottom()) - 1));
    const bool fixed = g->isFixedCell(row, col);
    const bool current = row == g->Row() && col == g->Col();
    const bool selected = !fixed && highlightOn && !current && g->selectionRect().contains(col, row);
    const QPalette &pal = view->palette();

    QColor back, fore;
    if (selected) {
        back = orDefault(g->BackColorSel(), pal.color(QPalette::Highlight));
        fore = orDefault(g->ForeColorSel(), pal.color(QPalette::HighlightedText));
    } else {
        back = g->CellBackColor(row, col);
        if (!back.isValid())
            back = fixed ? orDefault(g->BackColorFixed(), pal.color(QPalette::Button))
                         : orDefault(g->BackColor(), pal.color(QPalette::Base));
        fore = g->CellForeColor(row, col);
        if (!fore.isValid())
            fore = fixed ? orDefault(g->ForeColorFixed(), pal.color(QPalette::ButtonText))
                         : orDefault(g->ForeColor(), pal.color(QPalette::Text));
    }

    p->save();
    p->setClipRect(cell);
    p->fillRect(cell, back);
    const QString text = g->TextMatrix(run.top(), run.left());
    if (!text.isEmpty()) {
        QFont f = g->Font();
        f.setBold(g->CellFontBold(row, col));
        f.setItalic(g->CellFontItalic(row, col));
        p->setFont(f);
        p->setPen(fore);
        int flags = int(flexAlignmentToQt(g->effectiveAlignment(row, col), text));
        flags |= g->WordWrap() ? Qt::TextWordWrap : Qt::TextSingleLine;
        p->drawText(runRect.adjusted(3, 1, -3, -1), flags, text);
    }
    const QColor line = fixed ? pal.color(QPalette::Mid) : orDefault(g->GridColor(), QColor(0xC0, 0xC0, 0xC0));
    p->setPen(line);
    if (run.right() == col)
        p->drawLine(cell.right(), cell.top(), cell.right(), cell.bottom());
    if (run.bottom() == row)
        p->drawLine(cell.left(), cell.bottom(), cell.right(), cell.bottom());
    if (current && !fixed && view->hasFocus()) {
        QPen pen(pal.color(QPalette::Text));
        pen.setStyle(Qt::DotLine);
        p->setPen(pen);
        p->drawRect(cell.adjusted(1, 1, -2, -2));
    }
    p->restore();
}

// ---------------------------------------------------------------------------------------------------------------
// Body cells

class FlexGridDelegate : public QStyledItemDelegate {
public:
    explicit FlexGridDelegate(FlexGridView *view)
        : QStyledItemDelegate(view)
        , m_view(view)
    {
    }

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
        paintFlexCell(painter, v, v->grid(), area, index.row(), index.column(), v->highlightOn());
    }

private:
    FlexGridView *m_view;
};

// ---------------------------------------------------------------------------------------------------------------
// Fixed rows: the horizontal header draws every fixed row of each column, so they stay in place like headings.

class FlexFixedRowsHeader : public QHeaderView {
public:
    explicit FlexFixedRowsHeader(FlexGridView *view)
        : QHeaderView(Qt::Horizontal, view)
        , m_view(view)
    {
        setSectionResizeMode(QHeaderView::Fixed);
        setMinimumSectionSize(0);
        setDefaultSectionSize(twipsToPixels(FlexGridModel::kDefaultColWidth));
        setHighlightSections(false);
        setSectionsClickable(false);
        setFocusPolicy(Qt::NoFocus);
    }

    QSize sizeHint() const override { return QSize(length(), m_view->fixedRowsHeight()); }

protected:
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
        const int first = logicalIndexAt(0);
        const int last = logicalIndexAt(viewport()->width() - 1);
        area.colLo = qMax(g->FixedCols(), first < 0 ? 0 : first);
        area.colHi = last < 0 ? g->Cols() - 1 : last;
        for (int r = 0; r < g->FixedRows(); ++r)
            paintFlexCell(painter, v, g, area, r, logicalIndex, false);
    }

    void mousePressEvent(QMouseEvent *e) override { m_view->cellMousePress(e, rowAt(e), colAt(e), this); }
    void mouseMoveEvent(QMouseEvent *e) override { m_view->cellMouseMove(e, rowAt(e), colAt(e)); }
    void mouseReleaseEvent(QMouseEvent *e) override { m_view->cellMouseRelease(e, rowAt(e), colAt(e), this); }
    void mouseDoubleClickEvent(QMouseEvent *e) override
    {
        m_view->cellMouseDoubleClick(e, rowAt(e), colAt(e), this);
    }

private:
    int rowAt(QMouseEvent *e) const { return m_view->fixedRowAt(int(e->position().y())); }
    int colAt(QMouseEvent *e) const { return logicalIndexAt(int(e->position().x())); }

    FlexGridView *m_view;
};

// Fixed columns: the vertical header draws every fixed column of each row; its sections are the row heights.

class FlexFixedColsHeader : public QHeaderView {
public:
    explicit FlexFixedColsHeader(FlexGridView *view)
        : QHeaderView(Qt::Vertical, view)
        , m_view(view)
    {
        setSectionResizeMode(QHeaderView::Fixed);
        setMinimumSectionSize(0);
        setHighlightSections(false);
        setSectionsClickable(false);
        setFocusPolicy(Qt::NoFocus);
    }

    QSize sizeHint() const override { return QSize(m_view->fixedColsWidth(), length()); }

protected:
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
        area.rowLo = qMax(g->FixedRows(), first < 0 ? 0 : first);
        area.rowHi = last < 0 ? g->Rows() - 1 : last;
        area.colLo = 0;
        area.colHi = g->FixedCols() - 1;
        for (int c = 0; c < g->FixedCols(); ++c)
            paintFlexCell(painter, v, g, area, logicalIndex, c, false);
    }

    void mousePressEvent(QMouseEvent *e) override { m_view->cellMousePress(e, rowAt(e), colAt(e), this); }
    void mouseMoveEvent(QMouseEvent *e) override { m_view->cellMouseMove(e, rowAt(e), colAt(e)); }
    void mouseReleaseEvent(QMouseEvent *e) override { m_view->cellMouseRelease(e, rowAt(e), colAt(e), this); }
    void mouseDoubleClickEvent(QMouseEvent *e) override
    {
        m_view->cellMouseDoubleClick(e, rowAt(e), colAt(e), this);
    }

private:
    int rowAt(QMouseEvent *e) const { return logicalIndexAt(int(e->position().y())); }
    int colAt(QMouseEvent *e) const { return m_view->fixedColAt(int(e->position().x())); }

    FlexGridView *m_view;
};

// The cells that are in a fixed row and a fixed column at once.

class FlexFixedCorner : public QWidget {
public:
    explicit FlexFixedCorner(FlexGridView *view)
        : QWidget(view)
        , m_view(view)
    {
    }

protected:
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
        for (int r = 0; r < g->FixedRows(); ++r)
            for (int c = 0; c < g->FixedCols(); ++c)
                paintFlexCell(&p, v, g, area, r, c, false);
    }

    void mousePressEvent(QMouseEvent *e) override { m_view->cellMousePress(e, rowAt(e), colAt(e), this); }
    void mouseMoveEvent(QMouseEvent *e) override { m_view->cellMouseMove(e, rowAt(e), colAt(e)); }
    void mouseReleaseEvent(QMouseEvent *e) override { m_view->cellMouseRelease(e, rowAt(e), colAt(e), this); }
    void mouseDoubleClickEvent(QMouseEvent *e) override
    {
        m_view->cellMouseDoubleClick(e, rowAt(e), colAt(e), this);
    }

private:
    int rowAt(QMouseEvent *e) const { return m_view->fixedRowAt(int(e->position().y())); }
    int colAt(QMouseEvent *e) const { return m_view->fixedColAt(int(e->position().x())); }

    FlexGridView *m_view;
};

// ---------------------------------------------------------------------------------------------------------------
// FlexGridView

FlexGridView::FlexGridView(QWidget *parent)
    : QTableView(parent)
{
    m_own = new FlexGridModel(this);
    m_grid = m_own;
    m_rowsHeader = new FlexFixedRowsHeader(this);
    m_colsHeader = new FlexFixedColsHeader(this);
    setHorizontalHeader(m_rowsHeader);
    setVerticalHeader(m_colsHeader);
    m_delegate = new FlexGridDelegate(this);
    setItemDelegate(m_delegate);
    m_corner = new FlexFixedCorner(this);
    m_corner->hide();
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
    m_own->setFont(font());
    attach(m_own);
}

FlexGridView::~FlexGridView()
{
    for (const auto &c : std::as_const(m_connections))
        disconnect(c);
}

void FlexGridView::setGridModel(FlexGridModel *model) { attach(model ? model : m_own); }

void FlexGridView::attach(FlexGridModel *model)
{
    for (const auto &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    m_grid = model;
    setModel(model);
    // Connected after setModel, so these run after the view's own handling of the same signals.
    m_connections << connect(model, &QAbstractItemModel::modelReset, this, &FlexGridView::syncAll);
    m_connections << connect(model, &QAbstractItemModel::rowsInserted, this,
                             [this](const QModelIndex &, int first, int last) {
        // Hidden flags move with inserted rows; the rows at the top must again be hidden exactly when fixed.
        // New rows come with the default height, which their header sections already have.
        if (first <= m_grid->FixedRows())
            for (int r = 0; r <= qMin(last + 1, m_grid->Rows() - 1); ++r)
                setRowHidden(r, r < m_grid->FixedRows());
    });
    m_connections << connect(model, &QAbstractItemModel::columnsInserted, this, [this] { syncColumns(); });
    m_connections << connect(model, &QAbstractItemModel::columnsRemoved, this, [this] { syncColumns(); });
    m_connections << connect(model, &FlexGridModel::colGeometryChanged, this, [this](int col) {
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

void FlexGridView::syncAll()
{
    syncFixed();
    syncRows(-1);
    repaintAll();
}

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
    m_colsHeader->setVisible(m_grid->FixedCols() > 0 && fixedColsWidth() > 0);
    updateGeometries();
    repaintAll();
}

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
            setRowHeight(row, twipsToPixels(m_grid->RowHeight(row)));
        }
        return;
    }
    const int defaultPx = twipsToPixels(m_grid->defaultRowHeight());
    if (m_colsHeader->defaultSectionSize() != defaultPx)
        m_colsHeader->setDefaultSectionSize(defaultPx);
    const auto &info = m_grid->m_rowInfo;
    for (int r = fixedRows; r < info.size(); ++r) {
        const int px = info.at(r).height >= 0 ? twipsToPixels(m_grid->RowHeight(r)) : defaultPx;
        if (info.at(r).height >= 0 || rowHeight(r) != defaultPx)
            setRowHeight(r, px);
    }
    updateGeometries();
    repaintAll();
}

void FlexGridView::syncFixed()
{
    const int fixedRows = m_grid->FixedRows();
    // Rows that were fixed before may follow the fixed ones; a reset clears every hidden flag anyway.
    for (int r = 0; r < m_grid->Rows(); ++r) {
        const bool hide = r < fixedRows;
        if (isRowHidden(r) != hide)
            setRowHidden(r, hide);
        else if (r >= fixedRows && !hide)
            break;
    }
    m_rowsHeader->setVisible(fixedRows > 0);
    syncColumns();
}

void FlexGridView::repaintAll()
{
    viewport()->update();
    m_rowsHeader->viewport()->update();
    m_colsHeader->viewport()->update();
    m_corner->update();
}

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
    int h = 0;
    for (int r = 0; r < m_grid->FixedRows(); ++r)
        h += rowPx(m_grid, r);
    return h;
}

int FlexGridView::fixedColsWidth() const
{
    int w = 0;
    for (int c = 0; c < m_grid->FixedCols(); ++c)
        w += colPx(m_grid, c);
    return w;
}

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
    const int r = rowAt(0);
    return r < 0 ? m_grid->FixedRows() : r;
}

bool FlexGridView::setTopRow(int row)
{
    if (row < m_grid->FixedRows() || row >= m_grid->Rows())
        return false;
    // Scrolling is by whole rows, and only the fixed rows are hidden, so the scroll value counts the rows
    // below the fixed ones; the scroll bar stops where the last row is in view.
    verticalScrollBar()->setValue(row - m_grid->FixedRows());
    return true;
}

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
    const int r = m_grid->RowSel(), c = m_grid->ColSel();
    if (r < m_grid->FixedRows() || c < m_grid->FixedCols() || r >= m_grid->Rows() || c >= m_grid->Cols())
        return;
    scrollTo(m_grid->index(r, c));
}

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
    if (redraw)
        repaintAll();
}

QPointF FlexGridView::twipsAt(const QPoint &widgetPos) const
{
    return QPointF(widgetPos.x() * double(kTwipsPerPixel), widgetPos.y() * double(kTwipsPerPixel));
}

// --- painting

void FlexGridView::paintEvent(QPaintEvent *event)
{
    const int top = rowAt(0), bottom = rowAt(viewport()->height() - 1);
    const int left = columnAt(0), right = columnAt(viewport()->width() - 1);
    m_paintRowLo = qMax(m_grid->FixedRows(), top < 0 ? 0 : top);
    m_paintRowHi = bottom < 0 ? m_grid->Rows() - 1 : bottom;
    m_paintColLo = qMax(m_grid->FixedCols(), left < 0 ? 0 : left);
    m_paintColHi = right < 0 ? m_grid->Cols() - 1 : right;
    QTableView::paintEvent(event);
}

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
    if (event->type() == QEvent::FontChange && !m_syncingFont && m_grid && m_grid->Font() != font())
        m_grid->setFont(font());
}

// --- mouse and keyboard

static int vbButton(Qt::MouseButton b)
{
    switch (b) {
    case Qt::LeftButton: return 1;
    case Qt::RightButton: return 2;
    case Qt::MiddleButton: return 4;
    default: return 0;
    }
}

static int vbShift(Qt::KeyboardModifiers m)
{
    return (m & Qt::ShiftModifier ? 1 : 0) | (m & Qt::ControlModifier ? 2 : 0) | (m & Qt::AltModifier ? 4 : 0);
}

int FlexGridView::bodyRowAt(int y) const { return rowAt(y); }
int FlexGridView::bodyColAt(int x) const { return columnAt(x); }

void FlexGridView::mousePressEvent(QMouseEvent *e)
{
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
    if (firstRow > lastRow || firstCol > lastCol) {
        e->ignore();
        return;
    }
    const bool extend = e->modifiers() & Qt::ShiftModifier;
    int r = extend ? m_grid->RowSel() : m_grid->Row();
    int c = extend ? m_grid->ColSel() : m_grid->Col();
    const int page = qMax(1, viewport()->height() / qMax(1, twipsToPixels(m_grid->defaultRowHeight())) - 1);
    auto stepCol = [&](int from, int step) {
        // Hidden (zero-width) columns are passed over.
        for (int x = from + step; x >= firstCol && x <= lastCol; x += step)
            if (m_grid->ColWidth(x) > 0)
                return x;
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
        c = stepCol(firstCol - 1, 1);
        break;
    case Qt::Key_End:
        if (e->modifiers() & Qt::ControlModifier)
            r = lastRow;
        c = stepCol(lastCol + 1, -1);
        break;
    default:
        e->ignore();
        return;
    }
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
