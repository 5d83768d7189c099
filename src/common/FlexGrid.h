#pragma once
// The flex grid every window of the program shows its lists in.
//
// FlexGridModel holds the whole grid: cell texts, fixed (header) rows and columns, column widths and row heights
// in twips, alignments, merging, row data, per-cell colours and fonts, and the current cell with its selection.
// It needs no window, so grid printing, the Excel export and the column fitting work from it alone, and tests
// drive it directly. FlexGridView (FlexGridView.h) shows a FlexGridModel.
//
// Row and column numbers count from 0 and include the fixed rows and columns, as TextMatrix does. Widths and
// heights are twips; the screen has 15 twips per pixel.

#include <QAbstractTableModel>
#include <QColor>
#include <QFont>
#include <QHash>
#include <QList>
#include <QRect>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>
#include <vector>

constexpr int kTwipsPerPixel = 15;
inline int twipsToPixels(double twips)
{
    return qRound(twips / kTwipsPerPixel);
}
inline int pixelsToTwips(double pixels)
{
    return qRound(pixels * kTwipsPerPixel);
}

// Cell alignments, numbered as the grid has always numbered them.
enum FlexAlign {
    flexAlignLeftTop = 0,
    flexAlignLeftCenter = 1,
    flexAlignLeftBottom = 2,
    flexAlignCenterTop = 3,
    flexAlignCenterCenter = 4,
    flexAlignCenterBottom = 5,
    flexAlignRightTop = 6,
    flexAlignRightCenter = 7,
    flexAlignRightBottom = 8,
    flexAlignGeneral = 9, // texts left, numbers right, both vertically centred
};

enum FlexMerge {
    flexMergeNever = 0,
    flexMergeFree = 1,
    flexMergeRestrictRows = 2,    // a row merges two cells only where the row above merges them too
    flexMergeRestrictColumns = 3, // a column merges two cells only where the column to the left merges them too
    flexMergeRestrictAll = 4,
};

// Whether the Cell... setters without a cell and setText() change the current cell or the whole selection.
enum FlexFillStyle { flexFillSingle = 0, flexFillRepeat = 1 };

enum FlexHighLight { flexHighlightNever = 0, flexHighlightAlways = 1, flexHighlightWithFocus = 2 };

// Converts an alignment constant to Qt's flags; general resolves by the text (a number goes right).
Qt::Alignment flexAlignmentToQt(int flexAlign, const QString &text);

// The texts of a run of a list's rows, made when one of the rows is first read: a list of thousands of rows makes the
// texts of the rows it paints, and the others only when something reads them (a sort, an export, a print).
class DeferredRowTexts {
public:
    virtual ~DeferredRowTexts() = default;
    // How many texts a row has.
    virtual int cols() const = 0;
    // Writes the texts of the run's row `row` (counted from its first row) into texts, empty before, cols() of them.
    // Must not throw: a text that cannot be made stays empty.
    virtual void make(int row, QString *texts) const = 0;
    // Writes them into `count` cells: texts past them dropped, missing ones left empty.
    void makeInto(int row, QString *cells, int count) const;
};

// A run of a list's rows whose texts are made when one of the row's cells is first read: a row takes no room for its
// texts before that, so that a list of a million rows holds texts only for the rows painted or read. The rows made
// are kept in blocks of rows, a block's room taken when its first row is made; a text stays where it was made while
// the run lives.
class DeferredRun {
public:
    // rows rows of cols texts each, made by texts (texts past cols dropped, missing ones empty); without texts, the
    // rows are empty.
    DeferredRun(int rows, int cols, std::shared_ptr<const DeferredRowTexts> texts);
    DeferredRun(DeferredRun &&) = default;
    DeferredRun &operator=(DeferredRun &&) = default;
    int rows() const { return m_rows; }
    // Whether some rows' texts are still to be made.
    bool hasUnmade() const { return m_left > 0; }
    // The cols texts of row i, made first where they are still to be made.
    QString *row(int i) const;
    // Keeps the first rows rows.
    void truncate(int rows);
    // Gives each row cols texts: the texts of the rows made already kept (those past cols dropped), the others to
    // be made.
    void setCols(int cols);
    // Moves every row's texts, made first where still to be made, into cells (rows() times cols of them, empty).
    void moveInto(QString *cells);

private:
    static constexpr int kBlockRows = 64;
    int m_rows;
    int m_cols;
    mutable qsizetype m_left; // rows still to be made
    std::shared_ptr<const DeferredRowTexts> m_texts;
    mutable std::vector<bool> m_made;
    mutable std::vector<std::unique_ptr<QString[]>> m_blocks;
};

class FlexGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kDefaultColWidth = 960; // twips, a column whose width was never set

    explicit FlexGridModel(QObject *parent = nullptr);
    ~FlexGridModel() override;

    // --- shape. A new grid has 2 rows, 2 columns, 1 fixed row and 1 fixed column.
    int Rows() const { return m_rows; }
    int Cols() const { return m_cols; }
    int FixedRows() const { return m_fixedRows; }
    int FixedCols() const { return m_fixedCols; }
    // New rows and columns are empty; removed ones take their texts and formats with them. Refused (false) for
    // a count below 0 or below the fixed count.
    bool setRows(int rows);
    bool setCols(int cols);
    // Refused for a count below 0 or above Rows / Cols.
    bool setFixedRows(int fixedRows);
    bool setFixedCols(int fixedCols);

    // --- texts. Out-of-range cells read as empty; writing one is refused (false) with a warning.
    QString TextMatrix(int row, int col) const;
    bool setTextMatrix(int row, int col, const QString &text);
    // The text of a cell that must be in range, without a copy: for loops over every cell.
    const QString &cellText(int row, int col) const
    {
        Q_ASSERT(validCell(row, col));
        if (m_run) [[unlikely]]
            return cellOfRun(row, col);
        return m_cells.at(qsizetype(row) * m_cols + col);
    }
    // The current cell's text; setText writes the whole selection with flexFillRepeat.
    QString Text() const { return TextMatrix(m_row, m_col); }
    void setText(const QString &text);

    // Sets columns from "<text|^text|>text": one column per '|'-separated field (the grid gains columns, it
    // never loses any), "<" left, "^" centred, ">" right (data and fixed cells; a field without one of these
    // is general), the field's text in row 0 without its trailing blanks, and the column width from the whole
    // field's text, blanks included, in the grid's font.
    void setFormatString(const QString &format);
    QString FormatString() const { return m_formatString; }

    // Empties every cell's text and cell format; the shape, widths, alignments and row data stay.
    void Clear();
    // Adds a row at index (the end when -1) with tab-separated texts from column 0. Refused past Rows.
    bool AddItem(const QString &item, int index = -1);
    // Removes a row. Refused for a fixed row, a row out of range and the last row below the fixed rows.
    bool RemoveItem(int row);

    // Replaces everything in one model reset: rows x cols texts, row-major. Fixed counts are kept as far as the
    // new shape allows; row data, row heights, row merging and cell formats start afresh; column settings stay
    // for the columns that remain.
    void setContents(int rows, int cols, QList<QString> rowMajorTexts);
    // The same, handing back the texts the grid held before outside a deferred run (so that their room can serve
    // again). With a run, the last run->rows() rows are its rows, whose texts it makes when one of their cells is
    // first read, and rowMajorTexts holds the rows before them. A row added or removed among the run's rows makes
    // them all first.
    QList<QString> replaceContents(int rows, int cols, QList<QString> rowMajorTexts,
                                   std::optional<DeferredRun> run = std::nullopt);
    // Whether some rows' texts are still to be made.
    bool hasDeferredRows() const { return m_run && m_run->hasUnmade(); }

    // While a BulkUpdate lives, changes send no per-change signals; its end resets the model once. Nestable.
    class BulkUpdate {
    public:
        explicit BulkUpdate(FlexGridModel &model);
        ~BulkUpdate();
        BulkUpdate(const BulkUpdate &) = delete;
        BulkUpdate &operator=(const BulkUpdate &) = delete;

    private:
        FlexGridModel &m_model;
    };

    // --- current cell and selection. The selection is the rectangle from (Row, Col) to (RowSel, ColSel).
    int Row() const { return m_row; }
    int Col() const { return m_col; }
    int RowSel() const { return m_rowSel; }
    int ColSel() const { return m_colSel; }
    // setRow also sets RowSel to the row, setCol ColSel to the column. Refused out of range.
    bool setRow(int row);
    bool setCol(int col);
    bool setRowSel(int row);
    bool setColSel(int col);
    QRect selectionRect() const; // normalised, x = columns, y = rows
    FlexFillStyle FillStyle() const { return m_fillStyle; }
    void setFillStyle(FlexFillStyle style) { m_fillStyle = style; }

    // --- columns
    int ColWidth(int col) const;          // twips; kDefaultColWidth when never set, 0 for a hidden column
    bool setColWidth(int col, int twips); // -1 returns to the default width
    int ColAlignment(int col) const;
    bool setColAlignment(int col, int flexAlign);
    int FixedAlignment(int col) const;
    bool setFixedAlignment(int col, int flexAlign);
    bool MergeCol(int col) const;
    bool setMergeCol(int col, bool merge);

    // --- rows
    int RowHeight(int row) const;          // twips: the set height or the font's default, at least RowHeightMin
    bool setRowHeight(int row, int twips); // -1 returns to the default height
    void setRowHeightMin(int twips);
    int defaultRowHeight() const; // twips, from the grid's font
    bool MergeRow(int row) const;
    bool setMergeRow(int row, bool merge);
    // The number a row carries besides its texts; 0 when never set.
    qint64 RowData(int row) const;
    QVariant RowDataValue(int row) const;
    bool setRowData(int row, qint64 value);
    bool setRowData(int row, const QVariant &value);

    int MergeCells() const { return m_mergeCells; }
    void setMergeCells(int mergeMode);

    // --- cell formats. An invalid QColor is the grid's default colour. CellAlignment reads the alignment that
    // applies to the cell (its own, else the fixed or column alignment).
    QColor CellBackColor(int row, int col) const;
    bool setCellBackColor(int row, int col, const QColor &color);
    QColor CellForeColor(int row, int col) const;
    bool setCellForeColor(int row, int col, const QColor &color);
    // The same for every cell from (row1, col1) to (row2, col2), corners in any order, as one change. Refused
    // (false, nothing changed) when a corner is outside the grid.
    bool setCellForeColor(int row1, int col1, int row2, int col2, const QColor &color);
    // Room for that many more cells with a format of their own (colours, bold, italic, alignment), before a long
    // list's cells get theirs one by one.
    void reserveCellFormats(qsizetype cells);
    bool CellFontBold(int row, int col) const;
    bool setCellFontBold(int row, int col, bool bold);
    bool CellFontItalic(int row, int col) const;
    bool setCellFontItalic(int row, int col, bool italic);
    int CellAlignment(int row, int col) const;
    bool setCellAlignment(int row, int col, int flexAlign);
    // The same for the current cell; the setters fill the selection with flexFillRepeat.
    QColor CellBackColor() const { return CellBackColor(m_row, m_col); }
    void setCellBackColor(const QColor &color);
    QColor CellForeColor() const { return CellForeColor(m_row, m_col); }
    void setCellForeColor(const QColor &color);
    bool CellFontBold() const { return CellFontBold(m_row, m_col); }
    void setCellFontBold(bool bold);
    bool CellFontItalic() const { return CellFontItalic(m_row, m_col); }
    void setCellFontItalic(bool italic);
    int CellAlignment() const { return CellAlignment(m_row, m_col); }
    void setCellAlignment(int flexAlign);

    // --- whole-grid appearance. Invalid colours follow the palette.
    QFont Font() const { return m_font; }
    void setFont(const QFont &font);
    QColor BackColor() const { return m_backColor; }
    void setBackColor(const QColor &c);
    QColor ForeColor() const { return m_foreColor; }
    QColor BackColorFixed() const { return m_backColorFixed; }
    void setBackColorFixed(const QColor &c);
    QColor ForeColorFixed() const { return m_foreColorFixed; }
    void setForeColorFixed(const QColor &c);
    QColor BackColorSel() const { return m_backColorSel; }
    QColor ForeColorSel() const { return m_foreColorSel; }
    QColor GridColor() const { return m_gridColor; }
    void setGridColor(const QColor &c);
    bool WordWrap() const { return m_wordWrap; }
    void setWordWrap(bool wrap);
    FlexHighLight HighLight() const { return m_highLight; }
    void setHighLight(FlexHighLight mode);

    // --- helpers for painting and for readers of the grid
    bool isFixedCell(int row, int col) const { return row < m_fixedRows || col < m_fixedCols; }
    // The alignment constant that applies to a cell (cell, else fixed alignment for fixed cells, else column).
    int effectiveAlignment(int row, int col) const;
    // The run of cells shown merged with (row, col), searched only inside rows rowLo..rowHi and columns
    // colLo..colHi; x = columns, y = rows. A single cell when nothing merges. Merging needs MergeCells on and
    // MergeCol / MergeRow set; equal non-empty texts merge, never across the edge of the fixed area, and a
    // vertical run wins over a horizontal one.
    QRect mergedRange(int row, int col, int rowLo, int rowHi, int colLo, int colHi) const;
    // Width of a text in twips in the grid's font.
    double textWidthTwips(const QString &text) const;

    // QAbstractTableModel
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

signals:
    void colGeometryChanged(int col); // width of one column, -1 for all
    void rowGeometryChanged(int row); // height of one row, -1 for all
    void fixedChanged();              // fixed row or column counts
    void appearanceChanged();         // colours, merging, alignment, fonts of cells: repaint
    void cursorChanged();             // current cell or selection
    void fontChanged();

private:
    friend class FlexGridView;
    struct RowInfo {
        int height = -1;
        bool mergeRow = false;
    };
    struct ColInfo {
        int width = -1;
        int align = flexAlignGeneral;
        int fixedAlign = flexAlignGeneral;
        bool merge = false;
    };
    struct CellFormat {
        QColor back;
        QColor fore;
        bool bold = false;
        bool italic = false;
        int align = -1;
        bool isDefault() const { return !back.isValid() && !fore.isValid() && !bold && !italic && align < 0; }
    };
    static quint64 cellKey(int row, int col) { return (quint64(quint32(row)) << 32) | quint32(col); }

    bool validCell(int row, int col) const { return row >= 0 && row < m_rows && col >= 0 && col < m_cols; }
    // A cell's text while the grid has a deferred run.
    const QString &cellOfRun(int row, int col) const;
    // Where a row outside the deferred run begins in m_cells.
    qsizetype cellsAt(int row) const
    {
        return qsizetype(m_run && row >= m_runFirst + m_run->rows() ? row - m_run->rows() : row) * m_cols;
    }
    // Before a row is added at row or the row removed: the deferred run's rows made and moved into m_cells when the
    // change falls among them.
    void moveRunIntoCells(int row, bool removing);
    // Notes whether the grid holds a large list now (NoteLargeList, KeptRoom.h).
    void noteListSize();
    bool checkCell(int row, int col, const char *what) const;
    bool inBulk() const { return m_bulkDepth > 0; }
    void beginBulk();
    void endBulk();
    void cellChanged(int row, int col) { cellsChanged(row, col, row, col); }
    void cellsChanged(int r0, int c0, int r1, int c1);
    void flushChanged();
    void clampCursor();
    void emitAppearance();
    template <typename F>
    void forEachTarget(F f);
    CellFormat *formatFor(int row, int col);
    template <typename T>
    T cellFormatValue(int row, int col, T CellFormat::*field) const;
    template <typename T>
    bool setCellFormatValue(int row, int col, const char *what, T CellFormat::*field, const T &value);
    void dropFormatIfDefault(int row, int col);
    void shiftFormatsForRows(int from, int delta); // rows >= from move by delta (rows removed are dropped)
    bool vertMerges(int row, int col) const;       // (row, col) and (row + 1, col) show as one cell
    bool horzMerges(int row, int col) const;       // (row, col) and (row, col + 1) show as one cell

    int m_rows = 2;
    int m_cols = 2;
    int m_fixedRows = 1;
    int m_fixedCols = 1;
    QList<QString> m_cells;           // row-major, every row outside the deferred run
    std::optional<DeferredRun> m_run; // rows from m_runFirst whose texts are made when read; none mostly
    int m_runFirst = 0;
    QList<RowInfo> m_rowInfo;
    // The rows' RowData, row by row once any row has one (a list of many rows that keeps none pays nothing for it).
    QList<QVariant> m_rowData;
    QList<ColInfo> m_colInfo;
    QHash<quint64, CellFormat> m_formats;
    QString m_formatString;

    int m_row = 1, m_col = 1, m_rowSel = 1, m_colSel = 1;
    FlexFillStyle m_fillStyle = flexFillSingle;
    int m_mergeCells = flexMergeNever;
    int m_rowHeightMin = 0;
    mutable int m_defaultRowHeight = -1; // cache, twips
    QFont m_font;
    QColor m_backColor, m_foreColor, m_backColorFixed, m_foreColorFixed, m_backColorSel, m_foreColorSel, m_gridColor;
    bool m_wordWrap = false;
    FlexHighLight m_highLight = flexHighlightAlways;

    int m_bulkDepth = 0;
    QRect m_dirty; // cells changed since the last dataChanged, x = columns, y = rows
    bool m_flushQueued = false;
    bool m_large = false; // holds a large list (noteListSize)
};
