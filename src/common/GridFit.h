#pragma once
// Fitting a grid's columns to its texts: the one path every list takes after it is filled, so that the cost of a
// list stays near the cost of its query. Each distinct text of a column is measured once, texts made of digits,
// Latin letters, ideographs and the usual signs by the advances of their characters (measured once per font),
// the rest by shaping.

#include "FlexGrid.h"

#include <QFont>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QFontMetricsF;

// The texts of a list's rows as its query reads them, row-major, on their way into a grid in one piece: room for the
// grid's fixed rows first, then each row as it is added.
class GridRows {
public:
    explicit GridRows(int cols, int fixedRows = 1);
    int cols() const { return m_cols; }
    // The rows added (the fixed rows not counted).
    int rows() const { return m_cols > 0 ? madeRows() + (m_deferred ? m_deferred->rows() : 0) : m_rows; }
    // Adds a row of empty texts and returns its first text (valid until the next row is added).
    QString *addRow();
    // Adds that many rows whose texts `texts` makes when they are first read, here or in the grid they fill (see
    // DeferredRun); texts' row 0 is the first of them. Once only, after the rows made at once.
    void addDeferredRows(int count, std::shared_ptr<const DeferredRowTexts> texts);
    // The first text of a row made at once (counted from the first added row), valid until a row is added.
    QString *rowTexts(int row) { return m_texts.data() + qsizetype(row + m_fixedRows) * m_cols; }
    // Row and column counted from the first added row.
    const QString &text(int row, int col) const
    {
        if (row >= madeRows())
            return m_deferred->row(row - madeRows())[col];
        return m_texts.at(qsizetype(row + m_fixedRows) * m_cols + col);
    }
    QStringList row(int row) const;

private:
    friend void FillGridRows(FlexGridModel &grid, GridRows &&rows);
    // Takes the room a grid's former texts left, before the first row.
    void takeSpareRoom();
    int madeRows() const { return m_cols > 0 ? int(m_texts.size() / m_cols) - m_fixedRows : 0; }
    int m_cols;
    int m_fixedRows;
    int m_rows = 0;                        // counted only without columns
    QList<QString> m_texts;                // the fixed rows and the rows made at once
    std::optional<DeferredRun> m_deferred; // the rows added deferred
};

// Replaces the grid's rows with its fixed rows (their texts kept) and these rows, in one model reset; the texts are
// moved, not copied. The current cell stays where it is when the grid still has it.
void FillGridRows(FlexGridModel &grid, GridRows &&rows);

// The text of a whole number, shared for the small positive ones a list shows in every row (its row numbers, counts):
// a list of thousands of rows does not make them anew at each refill.
QString SmallNumberText(qint64 n);

// Measures a text in twips, in the font of the window that measures; a text of several lines is as wide as its
// widest line.
using TextWidthTwips = std::function<double(const QString &)>;
TextWidthTwips textWidthMeasure(const QFontMetricsF &metrics);
// In a font on the screen; the measure is kept for the next list in the same font.
TextWidthTwips textWidthMeasure(const QFont &font);
// In the grid's own font (as FlexGridModel::textWidthTwips measures).
TextWidthTwips gridTextWidthMeasure(const FlexGridModel &grid);

// Sets each column's width to its widest text (fixed rows included) plus 90 twips. A column whose
// FixedAlignment is general becomes 0 wide; with no rows every column does. Each distinct text of a column is
// measured once. Texts are measured in the measuring window's font, whatever the grid's or the cells' fonts.
void FitGridColumnsToText(FlexGridModel &grid, const TextWidthTwips &textWidth);
// The same with 120 twips, and a column keeps its width where nothing was measured (general alignment, no rows).
void FitGridColumnsToTextKeepWidth(FlexGridModel &grid, const TextWidthTwips &textWidth);

// How a list's columns grow to its texts: the columns and rows looked at, the margin added to the widest text,
// and how a width in twips is made whole. Columns never narrow.
struct GridWidening {
    enum class Rounding { Nearest, Down, Up, NearestEven }; // Nearest: a half away from zero
    int firstCol = 0;
    int lastCol = -1; // -1: the last column
    int firstRow = 0;
    int lastRow = -1; // -1: the last row
    double margin = 90;
    Rounding rounding = Rounding::Nearest;
    bool skipEmpty = true;   // an empty text asks for no width (else it asks for the margin)
    bool keepHidden = false; // a column 0 wide stays hidden
};
// Widens each column of the range to its widest distinct text plus the margin where that is wider than the column.
void WidenGridColumnsToText(FlexGridModel &grid, const TextWidthTwips &textWidth, const GridWidening &how = {});

// The widest text of some of a list's columns, noted batch by batch as the list's texts are made, and later applied
// to the list's grid: the widening WidenGridColumnsToText(grid, measure, how) gives over the list's rows, without
// reading the grid again.
class ListWidths {
public:
    // The columns, margin, rounding and empty texts of how (its rows are those of the list), measured in that font.
    ListWidths(const QFont &font, const GridWidening &how);
    // The same measured as gridTextWidthMeasure(grid) measures (the grid is only asked to measure, without a GUI).
    ListWidths(const FlexGridModel &grid, const GridWidening &how);
    // The same measured by that measure.
    ListWidths(TextWidthTwips measure, const GridWidening &how);
    // Notes a batch of rows of texts (row-major, cols texts each), or a whole list's rows at once.
    void note(const QString *texts, int rows, int cols);
    // Notes one text of a column, row after row, for a list whose texts are not made as it is read (see
    // RowReader::readDeferred). A text shared with the one noted last in its column is not measured again.
    void noteText(int col, const QString &text);
    // The same for characters made for the measuring alone: measured each time.
    void noteChars(int col, QStringView text);
    // Notes the whole numbers from `from` to `to` as SmallNumberText writes them (a list's row numbers).
    void noteNumbers(int col, qint64 from, qint64 to);
    // Widens the grid's columns to the widest texts noted.
    void widen(FlexGridModel &grid) const;
    // Whether the column's texts are measured.
    bool measures(int col) const;

private:
    struct Noted {
        QString last; // the text noted last, kept
        bool any = false;
        QSet<QString> shaped; // the texts measured by shaping
    };
    Noted &noted(int col);

    QFont m_font;
    const FlexGridModel *m_roughly = nullptr; // without a GUI: the grid that measures
    GridWidening m_how;
    std::vector<double> m_widestOf;
    // Text by text (noteText, noteChars): the measure, its character model (when it has one) and each column's notes.
    TextWidthTwips m_measure;
    const void *m_model = nullptr;
    std::vector<Noted> m_noted;
};
