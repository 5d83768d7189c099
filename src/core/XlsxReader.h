#pragma once
// Reads an existing .xlsx workbook so that the Excel export can write it again with one sheet replaced or added.
//
// An .xlsx file is a zip archive of XML parts. XlsxPackage opens the archive (stored and deflated members, read
// through zlib); XlsxWorkbookReader reads the parts that the export carries over: the sheet list with names,
// order and visibility, the shared strings, the cell formats (fonts, fills, borders, alignment, number formats),
// and per sheet the column widths, row heights, merged ranges and cell values (formulas with their last values).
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
};

struct XlsxRowInfo {
    int row = 0;
    double height = -1; // points, only for a height the user set; -1: default
    bool hidden = false;
    int style = -1; // a format the whole row carries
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
};

struct XlsxSheetEntry {
    QString name;
    QString part;        // e.g. "xl/worksheets/sheet1.xml"
    bool hidden = false; // hidden or very hidden
    bool worksheet = true; // false for chart and dialog sheets, which the export cannot write again
};

class XlsxWorkbookReader {
public:
    bool open(const QString &path, QString *error);

    const QList<XlsxSheetEntry> &sheets() const { return m_sheets; }
    int activeSheet() const { return m_activeSheet; }
    const QList<XlsxCellStyle> &styles() const { return m_styles; }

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
    bool loadSheetXml(int index, QByteArray *xml, QString *error) const;
    bool readStyles(QString *error);
    bool readSharedStrings(QString *error);
    QList<XlsxColor> readTheme() const;

    XlsxPackage m_package;
    QList<XlsxSheetEntry> m_sheets;
    QStringList m_sharedStrings;
    QList<XlsxCellStyle> m_styles;
    int m_activeSheet = 0;
    mutable int m_cachedSheet = -1;
    mutable QByteArray m_cachedXml;
};

// "B3" -> row 2, column 1. False for a text that is no cell reference.
bool ParseCellReference(QStringView ref, int *row, int *col);
// "A1:C4" or "B2" -> 0-based inclusive range.
bool ParseRangeReference(QStringView ref, XlsxRange *range);
