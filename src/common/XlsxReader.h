#pragma once
// Reads an existing .xlsx workbook so that the Excel export can write it again with one sheet replaced or added.
//
// An .xlsx file is a zip archive of XML parts. XlsxPackage opens the archive (stored and deflated members, read
// through zlib); XlsxWorkbookReader reads the parts that the export carries over: the sheet list with names,
// order and visibility, the shared strings, the cell formats (fonts, fills, borders, alignment, number formats),
// the defined names, and per sheet the column widths, row heights, outline levels, merged ranges, cell values
// and formulas (with their last values; the cells of a shared formula get it moved to their own place, array
// formulas keep their range), frozen panes and other view settings, the tab colour and the page setup with
// margins, headers, footers, page breaks, print area and print titles.
// inspect() finds what else a workbook holds (comments, pictures, ...), which the export cannot write again.
// Sheets are read as a stream of columns, rows and cells, so a large sheet is never held in memory whole.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class XlsxPackage {
public:
    // Reads the archive's directory. False with a description when the file is missing or not a zip archive.
    bool open(const QString &path, QString *error);
    bool contains(const QString &member) const { return m_entries.contains(member); }
    QStringList members() const { return m_entries.keys(); }
    // The member's uncompressed bytes; an empty array with a description on failure.
    QByteArray read(const QString &member, QString *error) const;

private:
    struct Entry {
        quint16 method = 0;
        quint32 crc = 0;
        quint32 compressedSize = 0;
        quint32 size = 0;
        quint32 localOffset = 0;
    };
    QByteArray m_data;
    QHash<QString, Entry> m_entries;
};

// An RGB colour 0xRRGGBB, or -1 for the automatic (default) colour.
using XlsxColor = qint64;

// A cell format, with its values already in libxlsxwriter's numbering (alignments, patterns, border styles).
struct XlsxCellStyle {
    QString fontName;
    double fontSize = 0; // 0: the workbook's default
    bool bold = false;
    bool italic = false;
    bool strike = false;
    int underline = 0;
    int script = 0; // 1 superscript, 2 subscript
    XlsxColor fontColor = -1;

    int pattern = 0;
    XlsxColor fgColor = -1;
    XlsxColor bgColor = -1;

    int left = 0, right = 0, top = 0, bottom = 0, diagonal = 0;
    int diagonalType = 0; // 1 up, 2 down, 3 both
    XlsxColor leftColor = -1, rightColor = -1, topColor = -1, bottomColor = -1, diagonalColor = -1;

    int hAlign = 0;
    int vAlign = 0;
    bool wrap = false;
    bool shrink = false;
    int indent = 0;
    int rotation = 0;

    int numFmtId = 0;
    QString numFmt; // the format code of a custom number format (id 164 and up)

    bool locked = true;
    bool hidden = false;
};

struct XlsxRange {
    int firstRow = 0, firstCol = 0, lastRow = 0, lastCol = 0; // 0-based, inclusive
};

struct XlsxColumnInfo {
    int first = 0, last = 0; // 0-based, inclusive
    double width = -1;       // in characters as the user sees it (without the cell padding); -1: default
    bool hidden = false;
    int style = -1;
    int level = 0; // outline level
    bool collapsed = false;
};

struct XlsxRowInfo {
    int row = 0;
    double height = -1; // points, only for a height the user set; -1: default
    bool hidden = false;
    int style = -1; // a format the whole row carries
    int level = 0;  // outline level
    bool collapsed = false;
};

struct XlsxCell {
    enum Type { Blank, Number, String, Boolean, Error };
    int row = 0;
    int col = 0;
    Type type = Blank;
    double number = 0;
    QString text;    // String and Error cells; the last result of a text formula
    QString formula; // without the leading "="; empty for a plain value
    int style = 0;
    // An array formula fills the range from its cell; a dynamic one (Excel 365) spills into it.
    enum FormulaKind { SingleCell, Array, DynamicArray };
    FormulaKind formulaKind = SingleCell;
    XlsxRange formulaRange;
};

// What a worksheet holds besides its cells that the export carries over.
struct XlsxSheetSettings {
    // View.
    int frozenRows = 0, frozenCols = 0; // a frozen pane
    int topRow = 0, leftCol = 0;        // the first row and column shown beside the frozen pane
    bool gridlines = true;
    bool zeros = true;
    bool rightToLeft = false;
    int zoom = 100;
    bool pageLayoutView = false;
    XlsxColor tabColor = -1;
    // Outline.
    bool outlineSymbols = true, summaryBelow = true, summaryRight = true;
    // The height of rows without one of their own, when the user set it; rows without content hidden.
    double defaultRowHeight = -1;
    bool hideUnusedRows = false;
    // Printing.
    int orientation = 0; // 0 the printer's default, 1 portrait, 2 landscape
    int paperSize = 0;   // 0 the printer's default
    int scale = 100;
    bool fitToPage = false;
    int fitWidth = 1, fitHeight = 1; // pages; 0: as many as needed
    int firstPageNumber = -1;
    bool overThenDown = false;
    bool printGridlines = false, printHeadings = false, centerHorizontally = false, centerVertically = false;
    double marginLeft = -1, marginRight = -1, marginTop = -1, marginBottom = -1; // inches; -1: default
    double marginHeader = -1, marginFooter = -1;
    QString header, footer; // with Excel's & codes
    QList<int> rowBreaks, colBreaks; // manual page breaks, before these rows and columns (0-based)
    bool hasPrintArea = false;
    XlsxRange printArea;
    int repeatFirstRow = -1, repeatLastRow = -1, repeatFirstCol = -1, repeatLastCol = -1; // print titles
};

struct XlsxDefinedName {
    QString name;
    QString formula;
    int sheet = -1; // the index in sheets() of the sheet the name belongs to; -1 for the whole workbook
};

struct XlsxSheetEntry {
    QString name;
    QString part;        // e.g. "xl/worksheets/sheet1.xml"
    bool hidden = false; // hidden or very hidden
    bool worksheet = true; // false for chart and dialog sheets, which the export cannot write again
};

class XlsxWorkbookReader {
public:
    // False with a description for a file that is no workbook, and for a macro-enabled workbook, a template or
    // an add-in, which cannot be written again as a workbook under their names.
    bool open(const QString &path, QString *error);

    const QList<XlsxSheetEntry> &sheets() const { return m_sheets; }
    int activeSheet() const { return m_activeSheet; }
    const QList<XlsxCellStyle> &styles() const { return m_styles; }

    // Reads every worksheet's settings and finds what the workbook holds that the export cannot write again:
    // *unkept gets a short name for each kind of it ("批注", "超链接", ...), once each and in a fixed order,
    // and is empty when the whole workbook is carried over. Comes before sheetSettings and definedNames.
    // Not counted, as they are no content of the workbook: the view state (selection, scroll position, split
    // panes), the calculation settings and chain, the document properties, the theme, the printer's own
    // settings, phonetic settings, suppressed error markers and custom XML parts.
    bool inspect(QStringList *unkept, QString *error);
    const XlsxSheetSettings &sheetSettings(int index) const;
    // The names that are carried over; print areas and print titles are part of the sheet settings.
    const QList<XlsxDefinedName> &definedNames() const { return m_names; }

    struct SheetVisitor {
        std::function<void(const XlsxColumnInfo &)> column;
        std::function<void(const XlsxRowInfo &)> row; // before the row's cells
        std::function<void(const XlsxCell &)> cell;
    };
    // Streams one sheet's columns, rows and cells, in the order of the file (rows ascending); with columnsOnly
    // it stops before the rows.
    bool readSheet(int index, const SheetVisitor &visitor, QString *error, bool columnsOnly = false) const;
    // The sheet's merged ranges, the range its cells cover (its "used range"; *hasCells false for a sheet
    // without cells), and whether any row has a height or hidden flag of its own.
    bool readSheetLayout(int index, QList<XlsxRange> *merges, XlsxRange *used, bool *hasCells, bool *rowSettings,
                         QString *error) const;

private:
    struct RawName {
        QString name;
        QString formula;
        int sheet = -1;
        bool plain = true; // not hidden, and nothing but a name, a scope and a formula
    };

    bool loadSheetXml(int index, QByteArray *xml, QString *error) const;
    bool inspectSheet(int index, quint64 *unkept, QString *error);
    void inspectNames(quint64 *unkept);

    XlsxPackage m_package;
    QString m_path;
    QString m_baseDir; // the workbook part's folder, usually "xl"
    QStringList m_members;
    QList<XlsxColor> m_theme;
    quint64 m_bookUnkept = 0; // found while opening
    QList<RawName> m_rawNames;
    QList<XlsxDefinedName> m_names;
    QList<XlsxSheetSettings> m_settings;
    QList<XlsxSheetEntry> m_sheets;
    QStringList m_sharedStrings;
    QList<XlsxCellStyle> m_styles;
    int m_activeSheet = 0;
    mutable int m_cachedSheet = -1;
    mutable QByteArray m_cachedXml;
};

// A formula moved by rows and columns, as Excel moves a copied formula: relative references move, absolute ones
// ($A$1) stay, and a reference moved off the sheet becomes #REF!.
QString XlsxShiftFormula(QStringView formula, int rows, int cols);

// "B3" -> row 2, column 1. False for a text that is no cell reference.
bool ParseCellReference(QStringView ref, int *row, int *col);
// "A1:C4" or "B2" -> 0-based inclusive range.
bool ParseRangeReference(QStringView ref, XlsxRange *range);
